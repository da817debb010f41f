/*
 * Covers the path from the text of an environment file to a usable backend configuration: parsing,
 * the check for both keys, loading from disk with its size limit, and finding the file through
 * KEPTO_ENV_FILE. Parsing cases are rows of a parameterized suite, while the tests that need a
 * file write one into a temporary folder of their own. The tests that change the environment
 * variable put the earlier value back, because it belongs to the whole process.
 */
#include "core/config.h"
#include "core/errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kepto::EnvFile;

namespace {

const QString kMissingKeys = QStringLiteral("SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을 확인하세요.");

// Replaces an existing file, so one test can call it repeatedly. The file is closed when the
// function returns, which puts the content on disk before the caller loads it. An empty path means
// it could not be opened.
QString writeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral(".env"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

} // namespace

struct EnvCase {
    // Becomes the last part of the test's name, so it must be unique in the list and contain no
    // spaces or punctuation.
    const char* name;
    QByteArray text;
    EnvFile::Values expected;
};

class EnvParsing : public testing::TestWithParam<EnvCase> {};

TEST_P(EnvParsing, ReadsKeysAndValues)
{
    const EnvFile::Values values = EnvFile::parse(GetParam().text);
    EXPECT_EQ(values, GetParam().expected);
    // Names the key whose value differs. It walks the parsed keys only, so an expected key that is
    // absent shows up in the comparison above.
    for (auto it = values.begin(); it != values.end(); ++it)
        EXPECT_EQ(it.value(), GetParam().expected.value(it.key())) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Config, EnvParsing,
    testing::Values(
        EnvCase{"Plain", "SUPABASE_URL=https://x.supabase.co\nSUPABASE_ANON_KEY=eyJ.a.b\n",
                {{"SUPABASE_URL", "https://x.supabase.co"}, {"SUPABASE_ANON_KEY", "eyJ.a.b"}}},
        EnvCase{"CommentsBlankLinesAndCrLf", "# backend\r\n\r\n   # indented comment\r\nA=1\r\n\r\n", {{"A", "1"}}},
        EnvCase{"WhitespaceAroundKeyAndValue", "  A  =   spaced value  \n\tB\t=\t2\t\n",
                {{"A", "spaced value"}, {"B", "2"}}},
        EnvCase{"ExportPrefix", "export A=1\nexport\tB = 2\nexported=3\n", {{"A", "1"}, {"B", "2"}, {"exported", "3"}}},
        EnvCase{"DoubleQuotesWithEscapes", R"(A="a \"quoted\" \\ line\nnext"  # trailing)" "\nB=\"  kept  \"\n",
                {{"A", "a \"quoted\" \\ line\nnext"}, {"B", "  kept  "}}},
        EnvCase{"SingleQuotesAreLiteral", R"(A='x\ny #z' # note)", {{"A", R"(x\ny #z)"}}},
        EnvCase{"InlineCommentOnlyAfterSpace", "A=https://x.co/#frag # note\nB=#not-a-comment\nC= # only a comment\n",
                {{"A", "https://x.co/#frag"}, {"B", "#not-a-comment"}, {"C", ""}}},
        EnvCase{"ValueMayContainEquals", "KEY=abc==\n", {{"KEY", "abc=="}}},
        EnvCase{"EmptyValues", "A=\nB=\"\"\nC=''\n", {{"A", ""}, {"B", ""}, {"C", ""}}},
        EnvCase{"UnclosedQuoteKeptAsWritten", "A=\"open\n", {{"A", "\"open"}}},
        EnvCase{"LaterDuplicateWins", "A=1\nA=2\n", {{"A", "2"}}},
        EnvCase{"MalformedLinesSkipped", "no equals sign\n=value\nbad key=1\nGOOD=yes\n", {{"GOOD", "yes"}}},
        EnvCase{"Utf8AndBom", "\xEF\xBB\xBF" "NAME=키프토\n", {{"NAME", QStringLiteral("키프토")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Config, BackendConfigNeedsBothKeys)
{
    const auto config = kepto::readBackendConfig(
        EnvFile::parse("SUPABASE_URL=https://x.supabase.co\nSUPABASE_ANON_KEY='public-key'\nOTHER=1\n"));
    EXPECT_EQ(config.supabaseUrl, "https://x.supabase.co");
    EXPECT_EQ(config.supabaseAnonKey, "public-key");

    // Quoted spaces survive parsing, so the row with the blank URL shows that the key check itself
    // treats blank as missing. The lower-case row shows that key names are case-sensitive.
    const QByteArray incomplete[] = {
        "SUPABASE_URL=https://x.supabase.co\nSUPABASE_ANON_KEY=\n",
        "SUPABASE_URL=https://x.supabase.co\n",
        "SUPABASE_ANON_KEY=k\n",
        "SUPABASE_URL=\"   \"\nSUPABASE_ANON_KEY=k\n",
        "# SUPABASE_URL=https://x.supabase.co\nSUPABASE_ANON_KEY=k\n",
        "supabase_url=https://x.supabase.co\nSUPABASE_ANON_KEY=k\n",
        "",
    };
    for (const QByteArray& text : incomplete) {
        try {
            kepto::readBackendConfig(EnvFile::parse(text));
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const kepto::StateError& e) {
            EXPECT_EQ(e.message(), kMissingKeys);
            EXPECT_EQ(kepto::errorText(e), QStringLiteral("Bad state: ") + kMissingKeys);
        }
    }
}

TEST(Config, LoadReadsTheFile)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "SUPABASE_URL=http://127.0.0.1:54321\nSUPABASE_ANON_KEY=anon\n");
    const auto values = EnvFile::load(path);
    EXPECT_EQ(values.value("SUPABASE_URL"), "http://127.0.0.1:54321");
    EXPECT_EQ(values.value("SUPABASE_ANON_KEY"), "anon");
}

TEST(Config, MissingOrEmptyFileIsAnError)
{
    QTemporaryDir dir;
    EXPECT_THROW(EnvFile::load(dir.filePath(QStringLiteral("absent.env"))), kepto::StateError);
    // A file that exists but holds only white space is refused as well, and so is a folder given
    // as the path.
    EXPECT_THROW(EnvFile::load(writeFile(dir, "  \n\n")), kepto::StateError);
    EXPECT_THROW(EnvFile::load(dir.path()), kepto::StateError);
}

TEST(Config, OversizedFileIsAnErrorNotARead)
{
    QTemporaryDir dir;
    const QByteArray line = "SUPABASE_ANON_KEY=anon\n";
    // The 3 stands for "# " and the line break after the padding. The key line has 23 bytes, so
    // the sum is 2 + (kMaxBytes - 26) + 1 + 23 = kMaxBytes. The key comes last, so reading it
    // proves that the whole file was read.
    QByteArray atLimit = "# " + QByteArray(EnvFile::kMaxBytes - line.size() - 3, 'x') + "\n" + line;
    ASSERT_EQ(atLimit.size(), EnvFile::kMaxBytes);
    EXPECT_EQ(EnvFile::load(writeFile(dir, atLimit)).value("SUPABASE_ANON_KEY"), "anon");
    try {
        // One more byte, a harmless empty line, is enough to cross the limit.
        EnvFile::load(writeFile(dir, atLimit + "\n"));
        FAIL() << "a file over the limit was read";
    } catch (const kepto::StateError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("너무 큽니다")));
    }
}

TEST(Config, EnvFilePathFollowsTheOverride)
{
    const QByteArray saved = qgetenv("KEPTO_ENV_FILE");
    qputenv("KEPTO_ENV_FILE", "/tmp/kepto-test/.env");
    EXPECT_EQ(kepto::envFilePath(), "/tmp/kepto-test/.env");
    qunsetenv("KEPTO_ENV_FILE");
    EXPECT_TRUE(kepto::envFilePath().endsWith(QStringLiteral("/.env")));
    // The override used above also ends in "/.env", so the suffix alone would not show that it is
    // no longer in effect.
    EXPECT_NE(kepto::envFilePath(), "/tmp/kepto-test/.env");
    // A null value means the variable was not set before, and then it stays unset; an empty but
    // set one is restored.
    if (!saved.isNull())
        qputenv("KEPTO_ENV_FILE", saved);
}

TEST(Config, LoadBackendConfigUsesTheEnvFile)
{
    QTemporaryDir dir;
    // The key is present but empty, so the file loads and the refusal has to be the one about
    // missing keys.
    const QString path = writeFile(dir, "SUPABASE_URL=http://127.0.0.1:1\nSUPABASE_ANON_KEY=\n");
    const QByteArray saved = qgetenv("KEPTO_ENV_FILE");
    qputenv("KEPTO_ENV_FILE", path.toUtf8());
    try {
        kepto::loadBackendConfig();
        ADD_FAILURE() << "empty key accepted";
    } catch (const kepto::StateError& e) {
        EXPECT_EQ(e.message(), kMissingKeys);
    }
    if (saved.isNull())
        qunsetenv("KEPTO_ENV_FILE");
    else
        qputenv("KEPTO_ENV_FILE", saved);
}
