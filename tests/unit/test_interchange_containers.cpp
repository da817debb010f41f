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
    CsvReader reader(data, 64);
    CsvRow row;
    std::vector<std::vector<std::string>> out;
    while (reader.next(row)) {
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
        const QByteArray zip = zipArchive({{qs("part_0.csv"), zeros, true, declared}});
        ZipReader reader(zip, 10, 1 << 20);
        EXPECT_THROW(reader.read(reader.entries()[0]), ReadLimitExceeded);
    }
    // Many entries each under the limit, together past it.
    QList<ZipSource> parts;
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
            readImportFile(zipArchive({{qs("part_0.csv"), "title,url,time_added\n"}, {qs(name), "x"}}));
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& error) {
            EXPECT_TRUE(error.message().contains(qs("안전하지 않은 경로"))) << error.message().toStdString();
        }
    }
    QList<ZipSource> many;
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
    for (const qsizetype keep : {qsizetype(4), qsizetype(30), zip.size() / 2, zip.size() - 1})
        EXPECT_THROW(readImportFile(zip.left(keep)), FormatException) << keep;
}

} // namespace
