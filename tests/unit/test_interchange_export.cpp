/*
 * Writes one set of sample collections as bookmark HTML, Kepto JSON and CSV, reads each result
 * back with readImportFile and compares it with the source. sample() supplies the data, built by
 * collection() and item() from JSON rows. The round trips walk the collections and their items in
 * order while one running index walks the flat list of records, so order, grouping and count are
 * checked together. What survives differs by format: JSON returns the fields compared here in
 * full, while HTML and CSV reduce a locked item to its address under a placeholder title.
 */
#include "interchange/export_file.h"
#include "interchange/import_file.h"

#include <gtest/gtest.h>

namespace {

using namespace kepto::interchange;
using Json = nlohmann::ordered_json;
using kepto::Collection;
using kepto::Item;

QString qs(const char* text) { return QString::fromUtf8(text); }

Collection collection(const char* id, const char* name, int position)
{
    return Collection::fromRow(Json{{"id", id}, {"owner_id", "u1"}, {"name", name}, {"icon", "🔖"},
                                    {"color", "#FF0000"}, {"position", position},
                                    {"created_at", "2024-01-01T00:00:00+00:00"}});
}

// Starts from a row with the minimum of fields and lays the given ones over it: {"id", "i1"}
// replaces the default "i", and a key the row lacks is added.
Item item(Json fields)
{
    Json row{{"id", "i"}, {"collection_id", "c"}, {"created_by", "u1"}, {"url", "https://example.com/"}};
    for (auto& [key, value] : fields.items())
        row[key] = value;
    return Item::fromRow(row);
}

QList<ExportCollection> sample()
{
    // Covers markup characters, quotes, a comma and a line break in text, an item without a title
    // (i2), a locked item that also carries readable fields (i3) and a collection without items
    // (c3). The highlights become a JSON array, not an object, because their first element is a
    // bare string rather than a key and value pair.
    return {
        {collection("c1", "Tom & \"Jerry\" <3", 0),
         {item({{"id", "i1"}, {"url", "https://a.example/?x=1&y=<2>"}, {"title", "Title, with \"quotes\""},
                {"note", "line one\nline & two"}, {"tags", {"c++", "#태그", "with space"}},
                {"description", "desc"}, {"thumbnail_url", "https://a.example/t.png"}, {"site_name", "A"},
                {"highlights", {"plain", {{"text", "obj"}, {"start", 3}}}}, {"position", 2},
                {"created_at", "2023-06-01T12:34:56.789+00:00"}, {"updated_at", "2023-06-02T00:00:00+00:00"}}),
          item({{"id", "i2"}, {"url", "https://b.example/"}, {"created_at", "2022-01-01T00:00:00+00:00"}}),
          item({{"id", "i3"}, {"url", "https://locked.example/"}, {"is_locked", true}, {"title", "secret title"},
                {"note", "secret note"}, {"tags", {"secret"}}, {"encrypted_blob", "QUJD+/=="},
                {"encryption_salt", "c2FsdA=="}, {"position", 5}, {"created_at", "2021-01-01T00:00:00+00:00"}})}},
        {collection("c2", "둘째", 1),
         {item({{"id", "i4"}, {"url", "https://c.example/"}, {"title", "C"}, {"tags", {"x"}},
                {"created_at", "2020-02-02T02:02:02+00:00"}})}},
        {collection("c3", "Empty", 2), {}},
    };
}

TEST(Export, BookmarkHtmlReadsBackWithCollectionsTagsNotesAndTimes)
{
    const auto data = sample();
    const ImportFile file = readImportFile(writeBookmarkHtml(data));
    EXPECT_EQ(file.format, ImportFormat::BookmarkHtml);
    // The empty third collection has to survive too.
    ASSERT_EQ(file.collections.size(), 3);
    // Runs on across collections, so a record that is lost or moved shifts the comparisons after
    // it.
    qsizetype r = 0;
    for (int c = 0; c < data.size(); ++c) {
        EXPECT_EQ(file.collections[c].name, data[c].collection.name());
        for (const Item& item : data[c].items) {
            SCOPED_TRACE(item.id().toStdString());
            ASSERT_LT(r, file.records.size());
            const ImportRecord& got = file.records[r++];
            EXPECT_EQ(got.collection, c);
            EXPECT_EQ(got.url, item.url());
            // The source item still holds its secret title, note and tag, so the general
            // comparisons below would demand the very text that must not be exported.
            if (item.isLocked()) {
                EXPECT_EQ(got.title, qs("잠긴 항목"));
                EXPECT_TRUE(got.tags.isEmpty());
                EXPECT_TRUE(got.note.isEmpty());
                EXPECT_FALSE(got.createdAt);
                continue;
            }
            EXPECT_EQ(got.title, item.title().value_or(item.url()));
            EXPECT_EQ(got.tags, item.tags());
            EXPECT_EQ(got.note, item.note().value_or(QString()));
            // Bookmark files keep times in whole seconds, so the .789 of i1 cannot return.
            EXPECT_EQ(got.createdAt->toSecsSinceEpoch(), item.createdAt()->toSecsSinceEpoch());
        }
    }
    // Catches extra records after the last expected one.
    EXPECT_EQ(r, file.records.size());
    EXPECT_TRUE(file.problems.isEmpty());
}

TEST(Export, KeptoJsonReadsBackEveryField)
{
    const auto data = sample();
    const QByteArray json = writeKeptoJson(data, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    const ImportFile file = readImportFile(json);
    EXPECT_EQ(file.format, ImportFormat::KeptoJson);
    ASSERT_EQ(file.collections.size(), 3);
    qsizetype r = 0;
    for (int c = 0; c < data.size(); ++c) {
        const Collection& want = data[c].collection;
        EXPECT_EQ(file.collections[c].name, want.name());
        EXPECT_EQ(file.collections[c].icon, want.icon());
        EXPECT_EQ(file.collections[c].color, want.color());
        EXPECT_EQ(file.collections[c].position, want.position());
        for (const Item& item : data[c].items) {
            SCOPED_TRACE(item.id().toStdString());
            ASSERT_LT(r, file.records.size());
            const ImportRecord& got = file.records[r++];
            EXPECT_EQ(got.collection, c);
            EXPECT_EQ(got.url, item.url());
            // Unlike in HTML, a missing title comes back empty and is not replaced by the address.
            EXPECT_EQ(got.title, item.title().value_or(QString()));
            EXPECT_EQ(got.note, item.note().value_or(QString()));
            EXPECT_EQ(got.description, item.description().value_or(QString()));
            EXPECT_EQ(got.thumbnailUrl, item.thumbnailUrl().value_or(QString()));
            EXPECT_EQ(got.siteName, item.siteName().value_or(QString()));
            EXPECT_EQ(got.tags, item.tags());
            EXPECT_EQ(got.highlights, item.highlights());
            EXPECT_EQ(got.isLocked, item.isLocked());
            // JSON carries the encrypted text and its salt, so a locked item comes back still
            // locked and with the same encrypted content.
            EXPECT_EQ(got.encryptedBlob, item.encryptedBlob().value_or(QString()));
            EXPECT_EQ(got.encryptionSalt, item.encryptionSalt().value_or(QString()));
            EXPECT_EQ(got.position, item.position());
            // Compares the full time, including the milliseconds of i1.
            EXPECT_EQ(got.createdAt, item.createdAt());
        }
    }
    EXPECT_EQ(r, file.records.size());
    // Two collections of one name stay two.
    auto twice = data;
    // Gives the second collection the name of the third. A reader that merged by name, as happens
    // with bookmark folders, would return two.
    twice[1].collection = collection("c9", "Empty", 7);
    EXPECT_EQ(readImportFile(writeKeptoJson(twice, QDateTime::currentDateTimeUtc())).collections.size(), 3);
}

TEST(Export, CsvReadsBackAndLocksKeepOnlyTheAddress)
{
    const auto data = sample();
    const QByteArray csv = writeCsv(data);
    // Fixes the column order and the CRLF line end. The mark is a separate literal because the "c"
    // of "collection" would be read as part of the hex escape.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF" "collection,title,url,note,tags,created\r\n"));
    EXPECT_FALSE(csv.contains("secret"));
    const ImportFile file = readImportFile(csv);
    EXPECT_EQ(file.format, ImportFormat::KeptoCsv);
    QStringList got;
    for (const ImportRecord& r : file.records) {
        got.append(QStringList{file.collections.value(r.collection).name, r.title, r.url, r.note, r.tags.join(u'|'),
                               r.createdAt ? r.createdAt->toString(Qt::ISODate) : QString()}
                       .join(u'¦'));
    }
    // Four rows come back, since CSV has no row for the empty collection c3. The item without a
    // title keeps an empty one here, and the locked row loses its time along with note and tags.
    EXPECT_EQ(got, (QStringList{
                       qs("Tom & \"Jerry\" <3¦Title, with \"quotes\"¦https://a.example/?x=1&y=<2>¦line one\nline & two¦c++|#태그|with space¦2023-06-01T12:34:56Z"),
                       qs("Tom & \"Jerry\" <3¦¦https://b.example/¦¦¦2022-01-01T00:00:00Z"),
                       qs("Tom & \"Jerry\" <3¦잠긴 항목¦https://locked.example/¦¦¦"),
                       qs("둘째¦C¦https://c.example/¦¦x¦2020-02-02T02:02:02Z"),
                   }));
}

TEST(Export, LockedItemsNeverLeaveDecryptedFieldsInHtml)
{
    const QByteArray html = writeBookmarkHtml(sample());
    EXPECT_FALSE(html.contains("secret"));
    // The collection name holds an ampersand, double quotes and a less-than sign; each must appear
    // as an entity.
    EXPECT_TRUE(html.contains("Tom &amp; &quot;Jerry&quot; &lt;3"));
    EXPECT_TRUE(html.startsWith("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
}

} // namespace
