/*
 * Tests the encrypted blob format from both sides: what EncryptionService writes must open again
 * with its content unchanged, and damaged, foreign or unusable blobs must fail with the expected
 * error. Decoded from base64, a blob is 28 bytes of salt and nonce, the ciphertext, and a 16-byte
 * tag. Calls that should succeed go through encrypt and decrypt, while calls that should fail go
 * through failureOf, which turns the exception into a value. RawSealer builds authentic blobs
 * around content that the service would not write, and the last fixture exchanges blobs with a
 * Node script.
 */
#include "core/errors.h"
#include "services/encryption_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <vector>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using kepto::EncryptionService;
using Json = nlohmann::ordered_json;

namespace {

// A wrong password, a changed byte and authentic but unusable content all give this same text, so
// it does not tell which check refused the blob.
const QString kWrongPasswordText
    = QStringLiteral("EncryptionException: Wrong password or tampered data");

// What a task threw, if anything. (A task cannot give an exception_ptr itself: QCoro keeps
// its own exception in the same slot.)
struct Failure {
    // Null when the task ended without throwing.
    std::exception_ptr error;
};

// QCoro::waitFor never returns when the awaited task throws, so failures are caught in here.
template<typename T>
QCoro::Task<Failure> failureOf(QCoro::Task<T> task)
{
    // The task was taken by value, so it lives in this coroutine's frame for as long as it is
    // awaited.
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure {std::current_exception()};
    }
    co_return Failure {};
}

// Only for calls that are expected to succeed, like decrypt below: a throwing task would leave
// waitFor waiting forever instead of failing the test.
QString encrypt(const QString& password, const Json& content)
{
    return QCoro::waitFor(EncryptionService::encrypt(password, content));
}

Json decrypt(const QString& blob, const QString& password)
{
    return QCoro::waitFor(EncryptionService::decrypt(blob, password));
}

std::exception_ptr decryptError(const QString& blob, const QString& password)
{
    return QCoro::waitFor(failureOf(EncryptionService::decrypt(blob, password))).error;
}

// The placeholder for a null error lets a table row state "opens without failure" as an ordinary
// expected text.
QString textOf(const std::exception_ptr& error)
{
    return error ? kepto::errorText(error) : QStringLiteral("(no failure)");
}

QString decryptFailure(const QString& blob, const QString& password)
{
    return textOf(decryptError(blob, password));
}

// fromBase64 skips foreign characters in its default mode, so this suits blobs known to be well
// formed and says nothing about their validity.
QByteArray decoded(const QString& blob) { return QByteArray::fromBase64(blob.toLatin1()); }

// The offset counts decoded bytes, not characters, and must lie inside the blob. Encoding the
// bytes again keeps the text valid base64, so a refusal comes from the tag check and not from the
// format check.
QString flipped(const QString& blob, qsizetype offset)
{
    QByteArray bytes = decoded(blob);
    bytes[offset] = char(bytes[offset] ^ 0x01);
    return QString::fromLatin1(bytes.toBase64());
}

// Seals arbitrary bytes in the blob layout, so the checks after the tag can be reached.
class RawSealer {
public:
    // Derives the key once, with the service's own iteration count, so that many blobs can be
    // sealed without repeating the slow step. The salt travels in each blob, which lets the
    // service arrive at the same key from the password.
    explicit RawSealer(const QByteArray& password)
        : m_salt(EncryptionService::kSaltLength, '\x5a')
        , m_key(EncryptionService::kKeyLength, '\0')
    {
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(m_salt.constData()),
                          int(m_salt.size()), EncryptionService::kIterations, EVP_sha256(),
                          int(m_key.size()), reinterpret_cast<unsigned char*>(m_key.data()));
    }

    QString seal(const QByteArray& plain) const
    {
        // All blobs of one sealer share a key, and GCM needs a different nonce for each message
        // under the same key.
        QByteArray nonce(EncryptionService::kNonceLength, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(nonce.size()));
        // GCM ciphertext is as long as the plain text, so the tag's place is known beforehand:
        // right after plain.size() bytes.
        QByteArray out(plain.size() + EncryptionService::kTagLength, '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(m_key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData()));
        EVP_EncryptUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size()));
        // Adds no bytes in GCM, but it completes the tag, which can be read only after this call.
        EVP_EncryptFinal_ex(ctx, o + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, EncryptionService::kTagLength,
                            o + plain.size());
        EVP_CIPHER_CTX_free(ctx);
        return QString::fromLatin1((m_salt + nonce + out).toBase64());
    }

private:
    QByteArray m_salt;
    QByteArray m_key;
};

// ordered_json keeps insertion order, so the text has title, note and highlights in this order.
// Passing nullptr gives a JSON null.
Json itemContent(Json title, Json note, Json highlights)
{
    Json content = Json::object();
    content["title"] = std::move(title);
    content["note"] = std::move(note);
    content["highlights"] = std::move(highlights);
    return content;
}

} // namespace

TEST(EncryptionService, RoundTripKeepsContentAsWritten)
{
    struct Row {
        const char* name;
        QString password;
        Json content;
    };
    const std::vector<Row> rows = {
        {"korean text and a line break", QStringLiteral("비밀번호 123"),
         itemContent("한국어 제목 🔒", "첫 줄\n둘째 줄", Json::array({"강조 하나", "second"}))},
        {"null title and note, no highlights", QStringLiteral("pw"),
         itemContent(nullptr, nullptr, Json::array())},
        {"empty password", QString(), itemContent("빈 비밀번호", nullptr, Json::array())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString blob = encrypt(row.password, row.content);
        // Compact UTF-8 JSON, non-ASCII unescaped: the ciphertext is exactly as long as that text.
        EXPECT_EQ(decoded(blob).size(), 44 + qsizetype(row.content.dump().size()));
        const Json back = decrypt(blob, row.password);
        EXPECT_EQ(back, row.content);
        EXPECT_EQ(back.dump(), row.content.dump()); // key order kept
    }
}

TEST(EncryptionService, SameContentTwiceGivesDifferentBlobsThatBothOpen)
{
    const Json content = itemContent("같은 내용", nullptr, Json::array());
    const QString first = encrypt(QStringLiteral("pw"), content);
    const QString second = encrypt(QStringLiteral("pw"), content);
    EXPECT_NE(first, second);
    EXPECT_NE(decoded(first).left(28), decoded(second).left(28)); // fresh salt and nonce
    EXPECT_EQ(decrypt(first, QStringLiteral("pw")), content);
    EXPECT_EQ(decrypt(second, QStringLiteral("pw")), content);
}

// The JSON text has 42 bytes, and 42 + 44 = 86. Base64 turns 86 bytes into 29 groups of four
// characters, the last one padded, which makes 116.
TEST(EncryptionService, EmptyItemGivesAnEightySixByteBlob)
{
    const Json content = itemContent(nullptr, nullptr, Json::array());
    ASSERT_EQ(content.dump(), R"({"title":null,"note":null,"highlights":[]})");
    const QString blob = encrypt(QStringLiteral("pw"), content);
    EXPECT_EQ(blob.size(), 116);
    const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
    EXPECT_TRUE(base64.match(blob).hasMatch()) << blob.toStdString();
    EXPECT_EQ(decoded(blob).size(), 86);
}

TEST(EncryptionService, WrongPasswordOrAnyChangedByteIsRejected)
{
    const QString blob = encrypt(QStringLiteral("pw"), itemContent("제목", "메모", Json::array()));
    // The tag closes the blob, so the last byte belongs to it. Of the other offsets below, 3 lies
    // in the salt, 16 is the first nonce byte and 28 the first ciphertext byte.
    const qsizetype last = decoded(blob).size() - 1;
    struct Row {
        const char* name;
        QString blob;
        QString password;
    };
    const std::vector<Row> rows = {
        {"another password", blob, QStringLiteral("pW")},
        {"same password with a trailing space", blob, QStringLiteral("pw ")},
        {"same password with a leading space", blob, QStringLiteral(" pw")},
        {"salt byte", flipped(blob, 3), QStringLiteral("pw")},
        {"nonce byte", flipped(blob, 16), QStringLiteral("pw")},
        {"ciphertext byte", flipped(blob, 28), QStringLiteral("pw")},
        {"tag byte", flipped(blob, last), QStringLiteral("pw")},
    };
    // Started together: several operations may run at once.
    std::vector<QCoro::Task<Failure>> running;
    for (const Row& row : rows)
        running.push_back(failureOf(EncryptionService::decrypt(row.blob, row.password)));
    // Waiting for one task runs the event loop, so the others progress meanwhile; the order of
    // waiting only matches errors to rows.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::exception_ptr error = QCoro::waitFor(running[i]).error;
        ASSERT_TRUE(error);
        EXPECT_EQ(kepto::errorText(error), kWrongPasswordText);
    }
}

TEST(EncryptionService, BlobLengthBoundaries)
{
    const auto base64OfLength = [](int n) {
        return QString::fromLatin1(QByteArray(n, '\x07').toBase64());
    };
    const QString malformed = QStringLiteral("EncryptionException: Encrypted blob malformed");
    // Empty text is valid base64 for zero bytes, so it fails for its length and not as a format
    // error.
    EXPECT_EQ(decryptFailure(QString(), QStringLiteral("pw")), malformed);
    // One byte short of salt, nonce and tag, which need 28 + 16 = 44.
    EXPECT_EQ(decryptFailure(base64OfLength(43), QStringLiteral("pw")), malformed);
    // Empty ciphertext: the blob is long enough and only the tag check refuses it.
    EXPECT_EQ(decryptFailure(base64OfLength(44), QStringLiteral("pw")), kWrongPasswordText);
}

TEST(EncryptionService, TextThatIsNotBase64IsAFormatError)
{
    // The last text has eight characters, a proper base64 length, so only the star can make it
    // fail. A lenient decoder would skip the star and report a malformed blob instead.
    for (const QString& text :
         {QStringLiteral("not base64!"), QStringLiteral("잠긴 항목"), QStringLiteral("AAAA*AAA")}) {
        SCOPED_TRACE(text.toStdString());
        const std::exception_ptr error = decryptError(text, QStringLiteral("pw"));
        // Must stop the test here, because rethrowing a null exception_ptr is undefined.
        ASSERT_TRUE(error);
        EXPECT_THROW(std::rethrow_exception(error), kepto::FormatException);
        EXPECT_TRUE(kepto::errorText(error).startsWith(QStringLiteral("FormatException: ")));
    }
}

TEST(EncryptionService, AuthenticDataThatIsNotAUtf8JsonObjectIsRejected)
{
    // Has to be the password used for decrypting below; otherwise the tag check would refuse the
    // rows before their content is looked at.
    const RawSealer sealer("pw");
    struct Row {
        const char* name;
        QByteArray plain;
        QString expected;
    };
    // The control row gives the others their meaning: a mistake in the sealer's key or layout
    // would produce the same error text as bad content, but it would make this row fail too.
    const std::vector<Row> rows = {
        {"a JSON object (control row)", R"({"a":"é"})", QStringLiteral("(no failure)")},
        {"invalid UTF-8 byte", "{\"a\":\"\xff\"}", kWrongPasswordText},
        {"UTF-8 encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", kWrongPasswordText},
        {"not JSON", R"({"a":)", kWrongPasswordText},
        {"a JSON list", "[]", kWrongPasswordText},
        {"a JSON text", R"("title")", kWrongPasswordText},
        // Opened, edited and sealed again, it would overflow the stack.
        {"nested 100,000 levels", "{\"a\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}",
         kWrongPasswordText},
    };
    std::vector<QCoro::Task<Failure>> running;
    for (const Row& row : rows)
        running.push_back(
            failureOf(EncryptionService::decrypt(sealer.seal(row.plain), QStringLiteral("pw"))));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::exception_ptr error = QCoro::waitFor(running[i]).error;
        EXPECT_EQ(textOf(error), rows[i].expected);
    }
}

TEST(EncryptionService, ContentMustBeAnObject)
{
    // The call itself must not throw: the error is expected inside the task, where failureOf picks
    // it up.
    auto encrypting = EncryptionService::encrypt(QStringLiteral("pw"), Json::array());
    const std::exception_ptr error = QCoro::waitFor(failureOf(std::move(encrypting))).error;
    EXPECT_THROW(std::rethrow_exception(error), std::invalid_argument);
}

// The timer can fire only while this thread's event loop runs. A key derivation on this thread
// would block the loop and leave the count near zero.
TEST(EncryptionService, EventLoopKeepsRunningDuringKeyDerivation)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    const QString blob
        = encrypt(QStringLiteral("pw"), itemContent(nullptr, nullptr, Json::array()));
    timer.stop();
    EXPECT_FALSE(blob.isEmpty());
    // Three ticks at 10 ms also require the operation to last about 30 ms, so a much cheaper
    // derivation would fail here as well.
    EXPECT_GE(ticks, 3);
}

// Blobs must open across installations, so they are checked against an independent
// implementation on Node's Web Crypto.
class WebCryptoInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
        // Skipping or failing in SetUp keeps the test body from running, so run can rely on both
        // paths being set.
        if (m_node.isEmpty())
            GTEST_SKIP() << "node is not on PATH";
        m_script = scriptPath();
        ASSERT_FALSE(m_script.isEmpty()) << "tests/support/webcrypto_blob.mjs not found";
    }

    // The arguments reach Node without a shell, so spaces and quotes arrive unchanged. The output
    // is returned untrimmed because one test compares it exactly; a line break added by the script
    // would show up as a difference. A failed process is recorded, but the function still returns
    // what was printed.
    QString run(const QString& mode, const QString& password, const QString& input)
    {
        QProcess node;
        node.start(m_node, {m_script, mode, password, input});
        EXPECT_TRUE(node.waitForFinished(60000));
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        return QString::fromUtf8(node.readAllStandardOutput());
    }

    // __FILE__ is absolute, or relative to the build directory (an ancestor of the test's own).
    static QString scriptPath()
    {
        const QString self = QStringLiteral(__FILE__);
        QStringList candidates {self};
        // Tries the path against the program's folder and each folder above it, until cdUp fails
        // at the root. With the program in /b/tests and a path of ../src/x.cpp, the candidates
        // include /b/tests/../src/x.cpp and then /b/../src/x.cpp.
        for (QDir dir(QCoreApplication::applicationDirPath());;) {
            candidates << dir.filePath(self);
            if (!dir.cdUp())
                break;
        }
        for (const QString& candidate : candidates) {
            const QFileInfo source(candidate);
            // A relative path is passed over even if it exists, so the result does not depend on
            // the current directory.
            if (source.isAbsolute() && source.exists())
                return source.dir().absoluteFilePath(
                    QStringLiteral("../support/webcrypto_blob.mjs"));
        }
        return {};
    }

    // Written exactly as dump() prints it, without spaces and in the same key order, because both
    // tests compare whole texts. In this raw string `\n` is a JSON escape of two characters, not a
    // line break.
    static constexpr const char* kJson
        = R"({"title":"웹 암호 🔐 제목","note":"첫 줄\n둘째 줄","highlights":["강조"]})";
    // The spaces at both ends would expose a side that trims the password, and the Korean letters
    // one that encodes it differently.
    const QString m_password = QStringLiteral(" 비밀 번호 ");

private:
    QString m_node;
    QString m_script;
};

TEST_F(WebCryptoInterop, BlobFromWebCryptoOpens)
{
    const QString blob = run(QStringLiteral("encrypt"), m_password, QString::fromUtf8(kJson));
    const Json content = decrypt(blob, m_password);
    EXPECT_EQ(content.dump(), kJson);
    // Here `\n` is a real line break, so this shows that the escape was decoded and not carried
    // along as text.
    EXPECT_EQ(content["note"], "첫 줄\n둘째 줄");
}

// The opposite direction: the service parses the text and writes it out anew, so the match also
// proves that its JSON form is the same to the byte.
TEST_F(WebCryptoInterop, BlobOpensInWebCrypto)
{
    const QString blob = encrypt(m_password, Json::parse(kJson));
    EXPECT_EQ(run(QStringLiteral("decrypt"), m_password, blob), QString::fromUtf8(kJson));
}
