/*
 * Checks the containers an import can arrive in, CSV text and ZIP archives, and the list that
 * holds the records read from them. CSV cases go through rows(), which drains a CsvReader and
 * splits its output into good rows and error lines. ZIP cases build archives in memory and either
 * open them with ZipReader, to test its limits, or pass them to readImportFile, to see which
 * faults refuse the whole file and which become a reported problem. The last test appends records
 * to ImportRecords and compares what comes back.
 */
#include "core/errors.h"
#include "interchange/csv_reader.h"
#include "interchange/import_file.h"
#include "interchange/zip_reader.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>

namespace {

using namespace kepto::interchange;
using kepto::FormatException;
using kepto::test::ZipSource;
using kepto::test::zipArchive;

QString qs(const char* text) { return QString::fromUtf8(text); }

std::vector<std::vector<std::string>> rows(const QByteArray& data, std::vector<std::string>* errors = nullptr)
{
    // The limit of 64 fits the short rows of the table below and is exceeded by the 100-byte line
    // in the broken-row test.
    CsvReader reader(data, 64);
    CsvRow row;
    std::vector<std::vector<std::string>> out;
    while (reader.next(row)) {
        // next() returns true for a broken row too, so the row is skipped here and reading goes
        // on; its error is kept as "line: message".
        if (!row.error.isEmpty()) {
            if (errors)
                errors->push_back(std::to_string(row.line) + ": " + row.error.toStdString());
            continue;
        }
        std::vector<std::string> fields;
        for (const QByteArray& f : row.fields)
            fields.push_back(f.toStdString());
        out.push_back(fields);
    }
    return out;
}

TEST(CsvReader, ReadsRfc4180)
{
    using Rows = std::vector<std::vector<std::string>>;
    // The byte order mark is a literal of its own because a hex escape runs on through hex digits
    // and would swallow the "a" after it. Text after a closing quote joins the field, so "q"tail
    // gives qtail.
    const std::pair<QByteArray, Rows> table[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"\xEF\xBB\xBF" "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
        {"\"two\nlines\",z\n", {{"two\nlines", "z"}}},
        {",,\n", {{"", "", ""}}},
        {"\"\"\n", {{""}}},
        {"\"q\"tail,b\n", {{"qtail", "b"}}},
    };
    for (const auto& [data, expected] : table)
        EXPECT_EQ(rows(data), expected) << data.toStdString();
}

TEST(CsvReader, ABrokenRowIsReportedAndReadingGoesOn)
{
    std::vector<std::string> errors;
    const auto read = rows("a\n\"open,b\nc\n" + QByteArray(100, 'x') + "\nd\n", &errors);
    EXPECT_EQ(read, (std::vector<std::vector<std::string>>{{"a"}, {"c"}, {"d"}}));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].substr(0, 2), "2:");
    EXPECT_EQ(errors[1].substr(0, 2), "4:");
}

TEST(ZipReader, ReadsStoredAndDeflatedEntries)
{
    const QByteArray big(100000, 'k');
    const QByteArray zip = zipArchive({{qs("stored.txt"), "plain", false}, {qs("dir/packed.txt"), big, true}});
    // Room for 10 entries and 1048576 expanded bytes, well above the 100000 of the larger entry.
    ZipReader reader(zip, 10, 1 << 20);
    ASSERT_EQ(reader.entries().size(), 2);
    EXPECT_EQ(reader.entries()[1].name, qs("dir/packed.txt"));
    EXPECT_EQ(reader.read(reader.entries()[0]), QByteArray("plain"));
    EXPECT_EQ(reader.read(reader.entries()[1]), big);
}

TEST(ZipReader, StopsInflatingAtTheLimitWhateverTheHeadersSay)
{
    const QByteArray zeros(4 << 20, '\0');
    for (const qint64 declared : {qint64(-1), qint64(10)}) {
        SCOPED_TRACE(declared);
        // In the second round the entry declares 10 bytes but inflates to 4194304, so a reader
        // that trusted the declared size would miss the limit of 1048576.
        const QByteArray zip = zipArchive({{qs("part_0.csv"), zeros, true, declared}});
        ZipReader reader(zip, 10, 1 << 20);
        // The limit strikes while the entry is read; the constructor stands outside EXPECT_THROW
        // and has to succeed.
        EXPECT_THROW(reader.read(reader.entries()[0]), ReadLimitExceeded);
    }
    // Many entries each under the limit, together past it.
    QList<ZipSource> parts;
    // Each part holds 307200 bytes: three make 921600, and the fourth brings the sum to 1228800,
    // past the limit of 1048576.
    for (int i = 0; i < 5; ++i)
        parts.append({qs("part_%1.csv").arg(i), QByteArray(300 << 10, 'a')});
    ReadLimits limits;
    limits.maxExpandedBytes = 1 << 20;
    EXPECT_THROW(readImportFile(zipArchive(parts), limits), FormatException);
}

TEST(ZipReader, RefusesUnsafeNamesAndTooManyEntries)
{
    for (const char* name : {"../evil.csv", "a/../../evil.csv", "/etc/passwd.csv", "C:\\x.csv", "a\\..\\b.csv"}) {
        SCOPED_TRACE(name);
        try {
            // A well-formed part comes first, so the test shows that one bad name refuses the
            // whole archive instead of being listed as a problem.
            readImportFile(zipArchive({{qs("part_0.csv"), "title,url,time_added\n"}, {qs(name), "x"}}));
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& error) {
            EXPECT_TRUE(error.message().contains(qs("안전하지 않은 경로"))) << error.message().toStdString();
        }
    }
    QList<ZipSource> many;
    // Eleven entries against a limit of ten; the constructor itself throws, before any entry is
    // read.
    for (int i = 0; i < 11; ++i)
        many.append({qs("part_%1.csv").arg(i), "x", false});
    EXPECT_THROW(ZipReader(zipArchive(many), 10, 1 << 20), ReadLimitExceeded);
}

TEST(ZipReader, ABrokenEntryIsReportedAndTheOthersRead)
{
    QByteArray zip = zipArchive({{qs("part_0.csv"), "title,url,time_added\nA,https://a.example/,1\n", false},
                                 {qs("part_1.csv"), "title,url,time_added\nB,https://b.example/,2\n", false}});
    zip[zip.indexOf("https://a") + 8] = 'X';  // the stored checksum no longer matches
    const ImportFile file = readImportFile(zip);
    ASSERT_EQ(file.records.size(), 1);
    EXPECT_EQ(file.records[0].url, qs("https://b.example/"));
    ASSERT_EQ(file.problems.size(), 1);
    EXPECT_TRUE(file.problems[0].reason.contains(qs("part_0.csv")));
}

TEST(ZipReader, TruncatedArchivesAreRefused)
{
    const QByteArray zip = zipArchive({{qs("part_0.csv"), QByteArray(5000, 'a')}});
    // The cuts run from the bare 4-byte signature to a single missing byte at the end, where a ZIP
    // keeps its directory. The casts give the braced list one element type.
    for (const qsizetype keep : {qsizetype(4), qsizetype(30), zip.size() / 2, zip.size() - 1})
        EXPECT_THROW(readImportFile(zip.left(keep)), FormatException) << keep;
}

} // namespace

TEST(ImportRecords, GiveBackEveryFieldAsStoredAcrossBlocks)
{
    ImportRecord plain;
    plain.line = 3;
    plain.url = qs("https://a.example/é");
    plain.title = qs("제목 \n 그대로");
    plain.tags = {qs("태그"), qs("a,b"), QString(QChar(0x1F600))};
    plain.collection = 2;

    ImportRecord dated = plain;
    // The 123 milliseconds would be lost if times were kept in whole seconds.
    dated.createdAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'123, Qt::UTC);
    dated.tags.clear();

    ImportRecord own;  // our export's fields, kept aside
    own.url = qs("https://b.example/");
    own.description = qs("설명");
    own.thumbnailUrl = qs("https://b.example/t.png");
    own.siteName = qs("B");
    own.highlights = nlohmann::ordered_json::array({{{"text", "강조"}}});
    own.isLocked = true;
    own.encryptedBlob = qs("blob");
    own.encryptionSalt = qs("salt");
    own.position = 7;

    ImportRecord huge;  // more text than one block holds: a block of its own, and the next one after it
    huge.url = qs("https://c.example/");
    // 700000 characters take 1.4 MB as UTF-16 and 2.1 MB as UTF-8.
    huge.note = QString(700'000, QChar(u'가'));

    const ImportRecord cases[] = {plain, dated, own, huge, plain};
    ImportRecords records;
    for (const ImportRecord& record : cases)
        records.append(record);
    // The loop indexes cases by the size of records, so a mismatch has to stop the test here.
    ASSERT_EQ(records.size(), std::size(cases));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ImportRecord got = records[i];
        const ImportRecord& want = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.line, want.line);
        EXPECT_EQ(got.url, want.url);
        // url(i) and collection(i) read one field without the whole record and must agree with it.
        EXPECT_EQ(records.url(i), want.url);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.note, want.note);
        EXPECT_EQ(got.tags, want.tags);
        EXPECT_EQ(got.createdAt, want.createdAt);
        EXPECT_EQ(got.collection, want.collection);
        EXPECT_EQ(records.collection(i), want.collection);
        EXPECT_EQ(got.description, want.description);
        EXPECT_EQ(got.thumbnailUrl, want.thumbnailUrl);
        EXPECT_EQ(got.siteName, want.siteName);
        EXPECT_EQ(got.highlights, want.highlights);
        EXPECT_EQ(got.isLocked, want.isLocked);
        EXPECT_EQ(got.encryptedBlob, want.encryptedBlob);
        EXPECT_EQ(got.encryptionSalt, want.encryptionSalt);
        EXPECT_EQ(got.position, want.position);
    }
    // A copy shares the data and stays as it was when the original grows.
    const ImportRecords copy = records;
    records.append(own);
    EXPECT_EQ(copy.size(), std::size(cases));
    EXPECT_EQ(copy.last().url, plain.url);
    // An index past the end yields an empty record instead of failing.
    EXPECT_EQ(records.value(99).url, QString());
}
