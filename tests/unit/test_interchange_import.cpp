/*
 * Feeds readImportFile with files from other services and with damaged, oversized or deeply nested
 * input. The main test runs a table of format cases: actual() flattens the records into Expected
 * values and problemLines() reduces the problems to their numbers, so that a whole file is
 * compared at once. The later tests fix the line between two outcomes: a bad row or entry is
 * reported while the rest is still read, but a file that cannot be used as a whole throws a
 * FormatException with a message for the user. Input comes from fixture() files or is built in
 * place.
 */
#include "core/errors.h"
#include "interchange/import_file.h"
#include "support/zip_writer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace kepto::interchange;
using kepto::FormatException;
using kepto::test::ZipSource;
using kepto::test::zipArchive;

// KEPTO_FIXTURES_DIR has to be a string literal, because it is joined to "/import/" at compile
// time.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(KEPTO_FIXTURES_DIR "/import/") + QLatin1String(name));
    // ADD_FAILURE marks the test as failed but does not stop it; reading the unopened file then
    // gives empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

// One record as the tests compare it: every field a reader fills, times as UNIX seconds.
struct Expected {
    QString url;
    QString title;
    QString note;
    QStringList tags;
    qint64 created = -1;  // -1: none
    QString collection;   // empty: no folder
    // Comes last so that table rows without a description can leave it out.
    QString description = {};

    // GoogleTest finds this operator and uses it to print both sides when a comparison of record
    // lists fails.
    friend std::ostream& operator<<(std::ostream& os, const Expected& e)
    {
        return os << "{" << e.url.toStdString() << " | " << e.title.toStdString() << " | note=" << e.note.toStdString()
                  << " | tags=" << e.tags.join(u';').toStdString() << " | " << e.created << " | "
                  << e.collection.toStdString() << " | " << e.description.toStdString() << "}";
    }
    // Compares member by member, so a field added here takes part in the comparison without
    // further code.
    bool operator==(const Expected&) const = default;
};

std::vector<Expected> actual(const ImportFile& file)
{
    std::vector<Expected> out;
    for (const ImportRecord& r : file.records) {
        // Maps a missing time to -1 and a negative collection index to an empty name, the same
        // marks the expected rows use.
        out.push_back({r.url, r.title, r.note, r.tags, r.createdAt ? r.createdAt->toSecsSinceEpoch() : -1,
                       r.collection >= 0 ? file.collections.at(r.collection).name : QString(), r.description});
    }
    return out;
}

// The number counts lines in text formats but entries in JSON lists: the Omnivore entry without an
// address starts on the fifth line of its text and is expected as 2.
std::vector<int> problemLines(const ImportFile& file)
{
    std::vector<int> lines;
    for (const ImportProblem& p : file.problems)
        lines.push_back(p.line);
    return lines;
}

QString qs(const char* text) { return QString::fromUtf8(text); }

// As Windows tools write it: little-endian with a byte order mark.
QByteArray utf16(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE");
    // Writes the low byte of each UTF-16 unit first: U+D55C becomes 5C D5. Characters beyond 16
    // bits are already two units in the QString and need no special step.
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

struct FormatCase {
    const char* name;
    QByteArray bytes;
    ImportFormat format;
    // The expected records in file order; order and count matter, since the whole lists are
    // compared.
    std::vector<Expected> records;
    // Numbers of the rows or entries that must be reported; empty means that the file reads
    // without a complaint.
    std::vector<int> problems;
};

std::vector<FormatCase> formatCases()
{
    // Labels appear both as plain strings and as objects with a name, and both must end up as
    // tags. The time 2024-01-02T03:04:05Z is 1704164645 in UNIX seconds. The second entry has no
    // address and must become a problem, not a record.
    const QByteArray omnivore = R"([
        {"id":"1","url":"https://o1.example/","title":"Omni one","description":"Page summary",
         "labels":["read later",{"name":"deep","color":"#fff"}],"savedAt":"2024-01-02T03:04:05.000Z",
         "thumbnail":"https://o1.example/t.png"},
        {"id":"2","title":"no address"}])";
    // Nested bookmark folders are joined with " / ", so Qt inside the first folder gets both
    // names. The javascript: link is kept as a record, because reading does not judge whether an
    // address can be saved. In the archives, readme.txt and content/1.html yield neither a record
    // nor a problem, and the two Pocket parts are read one after the other. The UTF-16 case
    // expects the same records as the UTF-8 file it is made from.
    return {
        {"bookmark html", fixture("bookmarks.html"), ImportFormat::BookmarkHtml,
         {{qs("https://top.example/"), qs("Top level"), {}, {}, 1700000000, {}},
          {qs("https://a.example/x?a=1&b=2"), qs("A & B <tag> 한글"), qs("first line\nsecond line \"quoted\""),
           {qs("c++"), qs("qt")}, 1700000100, qs("개발")},
          {qs("https://qt.example/"), qs("Qt docs"), {}, {qs("ui")}, 1700000200, qs("개발 / Qt")},
          {qs("javascript:alert(1)"), qs("A script"), {}, {}, -1, qs("개발 / Qt")},
          {qs("https://b.example/"), qs("B"), {}, {}, -1, qs("개발")},
          {qs("https://c.example/"), qs("Same folder name again"), {}, {}, -1, qs("개발")},
          {qs("https://d.example/"), qs("D"), {}, {}, -1, qs("Docs")}},
         {}},
        {"pocket csv", fixture("pocket.csv"), ImportFormat::PocketCsv,
         {{qs("https://p1.example/a"), qs("First article"), {}, {qs("reading"), qs("tech")}, 1650000000, {}},
          {qs("https://p2.example/b"), qs("Comma, \"quoted\" title"), {}, {}, 1650000100, {}},
          {qs("https://p3.example/c"), qs("No time"), {}, {qs("single")}, -1, {}}},
         {}},
        {"pocket zip", zipArchive({{qs("part_000000.csv"), fixture("pocket.csv")},
                                   {qs("readme.txt"), "not read", false},
                                   {qs("part_000001.csv"), "title,url,time_added,tags,status\nZ,https://p4.example/,1,,unread\n", false}}),
         ImportFormat::PocketZip,
         {{qs("https://p1.example/a"), qs("First article"), {}, {qs("reading"), qs("tech")}, 1650000000, {}},
          {qs("https://p2.example/b"), qs("Comma, \"quoted\" title"), {}, {}, 1650000100, {}},
          {qs("https://p3.example/c"), qs("No time"), {}, {qs("single")}, -1, {}},
          {qs("https://p4.example/"), qs("Z"), {}, {}, 1, {}}},
         {}},
        {"pocket old html", fixture("pocket_old.html"), ImportFormat::PocketHtml,
         {{qs("https://old1.example/"), qs("Old one"), {}, {qs("news"), qs("long read")}, 1500000000, {}},
          {qs("https://old2.example/"), qs("Old two"), {}, {}, 1500000100, {}},
          {qs("https://old3.example/"), qs("Old three"), {}, {qs("done")}, 1500000200, {}}},
         {}},
        {"raindrop csv", fixture("raindrop.csv"), ImportFormat::RaindropCsv,
         {{qs("https://r1.example/"), qs("Rain one"), qs("My note"), {qs("alpha"), qs("beta")}, 1682935200,
           qs("Work / Projects"), qs("Page summary")},
          {qs("https://r2.example/"), qs("Rain two"), {}, {}, 1682994600, {}},
          {qs("https://r3.example/"), qs("Rain three"), {}, {qs("gamma")}, -1, qs("Work")}},
         {}},
        {"instapaper csv", fixture("instapaper.csv"), ImportFormat::InstapaperCsv,
         {{qs("https://i1.example/"), qs("Insta one"), {}, {qs("x"), qs("y")}, 1600000000, {}, qs("Selected text")},
          {qs("https://i2.example/"), qs("Insta two"), {}, {}, 1600000100, {}},
          {qs("https://i3.example/"), qs("Insta three"), {}, {}, 1600000200, qs("Recipes")},
          {qs("https://i4.example/"), qs("Insta four"), {}, {}, -1, {}}},
         {}},
        {"pinboard json", fixture("pinboard.json"), ImportFormat::PinboardJson,
         {{qs("https://pb1.example/"), qs("Pin one"), qs("Pin note"), {qs("one"), qs("two")}, 1551675967, {}},
          {qs("https://pb2.example/"), qs("Pin two"), {}, {}, -1, {}}},
         {3}},
        {"omnivore zip", zipArchive({{qs("metadata_0_to_1.json"), omnivore}, {qs("content/1.html"), "<p>x</p>"}}),
         ImportFormat::OmnivoreZip,
         {{qs("https://o1.example/"), qs("Omni one"), {}, {qs("read later"), qs("deep")}, 1704164645, {},
           qs("Page summary")}},
         {2}},
        {"utf-16 csv", utf16(fixture("pocket.csv")), ImportFormat::PocketCsv,
         {{qs("https://p1.example/a"), qs("First article"), {}, {qs("reading"), qs("tech")}, 1650000000, {}},
          {qs("https://p2.example/b"), qs("Comma, \"quoted\" title"), {}, {}, 1650000100, {}},
          {qs("https://p3.example/c"), qs("No time"), {}, {qs("single")}, -1, {}}},
         {}},
        {"plain text", fixture("plain.txt"), ImportFormat::PlainText,
         {{qs("https://t1.example/"), {}, {}, {}, -1, {}},
          {qs("https://t2.example/path"), {}, {}, {}, -1, {}},
          {qs("www.t3.example"), {}, {}, {}, -1, {}},
          {qs("mailto:someone@example.com"), {}, {}, {}, -1, {}}},
         {}},
    };
}

TEST(ImportFile, ReadsEveryFormatIntoTheSameRecords)
{
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.name);
        const ImportFile file = readImportFile(c.bytes);
        EXPECT_EQ(file.format, c.format);
        EXPECT_EQ(actual(file), c.records);
        EXPECT_EQ(problemLines(file), c.problems);
    }
}

TEST(ImportFile, BookmarkFoldersOfTheSameNameAreOneCollection)
{
    const ImportFile file = readImportFile(fixture("bookmarks.html"));
    QStringList names;
    for (const ImportCollection& c : file.collections)
        names.append(c.name);
    // The names come in order of first appearance. The first folder occurs again later in the
    // file, as the "Same folder name again" record shows, and adds no fourth name.
    EXPECT_EQ(names, (QStringList{qs("개발"), qs("개발 / Qt"), qs("Docs")}));
}

TEST(ImportFile, ABrokenCsvRowIsReportedAndTheRestIsRead)
{
    const ImportFile file = readImportFile(fixture("unbalanced_quotes.csv"));
    QStringList urls;
    for (const ImportRecord& r : file.records)
        urls.append(r.url);
    EXPECT_EQ(urls, (QStringList{qs("https://q1.example/"), qs("https://q3.example/"), qs("https://q4.example/")}));
    EXPECT_EQ(problemLines(file), std::vector<int>{3});
}

TEST(ImportFile, AQuoteLeftOpenToTheEndLosesOnlyItsRow)
{
    const QByteArray csv = "title,url,time_added,tags,status\n\"Open,https://a.example/,1,,unread\nB,https://b.example/,2,,unread\n";
    const ImportFile file = readImportFile(csv);
    ASSERT_EQ(file.records.size(), 1);
    EXPECT_EQ(file.records[0].url, qs("https://b.example/"));
    EXPECT_EQ(problemLines(file), std::vector<int>{2});
}

TEST(ImportFile, ALineOfMegabytesIsReportedNotRead)
{
    // 2097152 bytes on one line, read under the default limits.
    const QByteArray huge(2 * 1024 * 1024, 'x');
    // The quoted case closes its quote properly, so it is the length alone that makes the row
    // fail. All three inputs have the long line second and a good one third.
    const struct {
        const char* name;
        QByteArray bytes;
        int problemLine;
    } cases[] = {
        {"plain text", "https://a.example/\nhttps://" + huge + "\nhttps://b.example/\n", 2},
        {"csv", "title,url,time_added,tags,status\n" + huge + ",https://x.example/,1,,unread\nB,https://b.example/,2,,unread\n", 2},
        {"csv quoted", "title,url,time_added,tags,status\n\"" + huge + "\",https://x.example/,1,,unread\nB,https://b.example/,2,,unread\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImportFile file = readImportFile(c.bytes);
        // last() must not be called on an empty list, so the test stops here if nothing was read.
        ASSERT_FALSE(file.records.isEmpty());
        // Looks at the last record because the plain text case also keeps the good line before the
        // long one.
        EXPECT_EQ(file.records.last().url, qs("https://b.example/"));
        EXPECT_EQ(problemLines(file), std::vector<int>{c.problemLine});
    }
}

TEST(ImportFile, InvalidUtf8IsReplacedNotFatal)
{
    // \xC3 starts a two-byte character but a space follows, \xFF and \xFE occur nowhere in UTF-8,
    // and \xE9 lacks its continuation bytes.
    const QByteArray bad = "title,url,time_added,tags,status\nCaf\xC3 \xFF\xFE,https://u.example/,1,t\xE9g,unread\n";
    const ImportFile file = readImportFile(bad);
    ASSERT_EQ(file.records.size(), 1);
    EXPECT_TRUE(file.records[0].title.contains(QChar(0xFFFD)));
    // Replacement is limited to the bad bytes; the readable text before them stays.
    EXPECT_TRUE(file.records[0].title.startsWith(qs("Caf")));
    EXPECT_EQ(file.records[0].url, qs("https://u.example/"));

    // \xF0\x9F is the first half of a four-byte character, cut off by a space.
    const ImportFile html = readImportFile("<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><DT><A HREF=\"https://h.example/\">\xF0\x9F bad</A></DL>");
    ASSERT_EQ(html.records.size(), 1);
    EXPECT_TRUE(html.records[0].title.contains(QChar(0xFFFD)));
}

TEST(ImportFile, DeepNestingIsBoundedAndTheLinksStillRead)
{
    // Far beyond the limit of 16 set below; a reader that recursed once per level would need
    // 100000 stack frames.
    constexpr int depth = 100000;
    // Three ways to nest: named folders, bare lists, and elements that have nothing to do with
    // bookmarks. The last has an empty close, so its elements stay open to the end of the file.
    const struct {
        const char* name;
        QByteArray open;
        QByteArray close;
    } cases[] = {
        {"folders", "<DT><H3>f</H3><DL><p>", "</DL><p>"},
        {"lists without folders", "<DL>", "</DL>"},
        {"other elements", "<div><b>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        // Reserves the final size up front, so the 200000 appends do not keep regrowing the
        // buffer.
        html.reserve(html.size() + depth * (c.open.size() + c.close.size()) + 200);
        for (int i = 0; i < depth; ++i)
            html += c.open;
        html += "<DT><A HREF=\"https://deep.example/\">deep</A>\n";
        for (int i = 0; i < depth; ++i)
            html += c.close;
        html += "<DT><A HREF=\"https://after.example/\">after</A>\n</DL>\n";
        ReadLimits limits;
        limits.maxDepth = 16;
        const ImportFile file = readImportFile(html, limits);
        ASSERT_EQ(file.records.size(), 2);
        EXPECT_EQ(file.records[0].url, qs("https://deep.example/"));
        EXPECT_EQ(file.records[1].url, qs("https://after.example/"));
        // The link after the closing tags belongs to no folder, so levels beyond the limit must
        // not leave the reader inside one.
        EXPECT_EQ(file.records[1].collection, -1);
        // The folders case opens 100000 folders, but no more than 16 may become collections.
        EXPECT_LE(file.collections.size(), limits.maxDepth);
    }
}

TEST(ImportFile, WholeFilesThatCannotBeReadAreRefusedWithAMessage)
{
    // Used by two cases. 101 bytes is one over the size limit, while the three links take 57 bytes
    // and so pass it and fail on the limit of two records.
    ReadLimits small;
    small.maxFileBytes = 100;
    small.maxRecords = 2;
    // Each message is a fragment of the text shown to the user, which ties a case to its own
    // reason and not just to the exception type. An empty {} for the limits means the defaults.
    const struct {
        const char* name;
        QByteArray bytes;
        ReadLimits limits;
        const char* message;
    } cases[] = {
        {"another version", fixture("kepto_v2.json"), {}, "지원하지 않는 버전"},
        {"too large", QByteArray(101, 'a'), small, "너무 커요"},
        {"too many links", "https://a.example/\nhttps://b.example/\nhttps://c.example/\n", small, "너무 많아요"},
        {"empty", " \n\t", {}, "비어 있어요"},
        {"unknown text", "hello there\nnothing here", {}, "형식을 알 수 없어요"},
        {"unknown json", R"({"a": 1})", {}, "형식을 알 수 없어요"},
        {"broken json", R"([{"href": )", {}, "JSON"},
        {"deep json", QByteArray(10000, '[') + QByteArray(10000, ']'), {}, "중첩"},
        {"zip without links", zipArchive({{qs("a.txt"), "x"}}), {}, "가져올 수 있는 파일이 없어요"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            readImportFile(c.bytes, c.limits);
            // Reached only if nothing was thrown; without it, a file that is wrongly accepted
            // would pass the test.
            ADD_FAILURE() << "read without complaint";
        } catch (const FormatException& error) {
            EXPECT_TRUE(error.message().contains(qs(c.message))) << error.message().toStdString();
        }
    }
}

TEST(ImportFile, OnlyHttpAndHttpsAreSavable)
{
    // The scheme is matched without regard to case and spaces around the address are tolerated,
    // but a space inside the host, a missing host or a missing scheme is refused.
    const std::pair<const char*, bool> table[] = {
        {"https://example.com/a", true}, {"HTTP://Example.com", true}, {" https://example.com ", true},
        {"javascript:alert(1)", false}, {"place:sort=8", false}, {"file:///etc/passwd", false},
        {"data:text/html,x", false}, {"https://", false}, {"https://exa mple.com/", false},
        {"ftp://example.com/", false}, {"example.com", false},
    };
    for (const auto& [url, savable] : table)
        EXPECT_EQ(isSavableAddress(qs(url)), savable) << url;
}

TEST(ImportFile, EveryFormatHasADisplayName)
{
    // Walks the enum by number, so it relies on BookmarkHtml being the first value, KeptoCsv the
    // last, and no gaps between them. A format added after KeptoCsv needs a new upper bound here.
    for (int f = int(ImportFormat::BookmarkHtml); f <= int(ImportFormat::KeptoCsv); ++f)
        EXPECT_FALSE(formatDisplayName(ImportFormat(f)).isEmpty()) << f;
}

} // namespace
