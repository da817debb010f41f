/*
 * Pins down how JSON rows become item, collection and member records, and when two records are
 * equal. Small builders supply valid rows, with() and without() change one key, and the result
 * goes through fromRow, which either returns a record or throws a FormatException naming the
 * field. A table drives the rows that must fail; the other tests read fields, defaults, numbers,
 * timestamps and highlights. The last part checks equality and hashing, which have to agree
 * because records are put in hashed containers.
 */
#include "core/errors.h"
#include "models/collection.h"
#include "models/collection_member.h"
#include "models/item.h"

#include <QTimeZone>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using kepto::Collection;
using kepto::CollectionMember;
using kepto::Item;
using Json = nlohmann::ordered_json;

namespace {

// Has a value for the ordinary fields and null for the encryption and deletion ones. The highlight
// object lists "b" before "a" on purpose, since that order is lost when the row is parsed into a
// type that sorts its keys.
Json itemRow()
{
    return Json::parse(R"({
        "id": "i1", "collection_id": "c1", "created_by": "u1", "url": "https://example.com/a",
        "title": "제목", "description": "desc", "thumbnail_url": "https://example.com/a.png",
        "site_name": "Example", "note": "메모", "highlights": [{"b": 1, "a": [1, 2]}, "quote"],
        "tags": ["x", "y"], "is_locked": false, "encrypted_blob": null, "encryption_salt": null,
        "position": 3, "deleted_at": null, "created_at": "2024-05-01T10:00:00.123456+00:00",
        "updated_at": "2024-05-02T10:00:00Z"
    })");
}

// Holds just the four keys an item cannot do without; removing one of them makes fromRow throw,
// while the other fields fall back to defaults.
Json minimalItemRow()
{
    return Json{{"id", "i1"}, {"collection_id", "c1"}, {"created_by", "u1"}, {"url", "https://example.com"}};
}

// The three required keys only, so the icon, colour, flags and counts read from this row are
// defaults.
Json collectionRow()
{
    return Json{{"id", "c1"}, {"owner_id", "u1"}, {"name", "읽을거리"}};
}

// Both keys are required; role, email, display name and join time are left to their defaults.
Json memberRow()
{
    return Json{{"collection_id", "c1"}, {"user_id", "u2"}};
}

// Takes the row by value, so the caller's row stays as it was and calls can be nested to change
// several keys. An existing key is overwritten, a new one is added.
Json with(Json row, const char* key, Json value)
{
    row[key] = std::move(value);
    return row;
}

// Produces a row where the key is absent, which is a different input from a key set to null: the
// error says "found nothing" for the one and "found null" for the other.
Json without(Json row, const char* key)
{
    row.erase(key);
    return row;
}

// Builds the expected instants. Precision ends at milliseconds, so a microsecond difference cannot
// be expressed here and has to be tested by comparing records.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// ---- rows that cannot be read ------------------------------------------------

struct BadRow {
    // Becomes the name of the test instance, so it must be unique within the table and contain no
    // spaces or punctuation.
    std::string name;
    // Runs the parse only when called. The table is built before the tests run, and a row parsed
    // there would throw outside the try block.
    std::function<void()> read;
    // Only the start of the message is compared, so an entry may stop at the field name where the
    // exact wording does not matter.
    QString expectedPrefix;
};

class UnreadableRow : public testing::TestWithParam<BadRow> {};

// Passes only for a FormatException. FAIL() reports a row that was accepted, and an exception of
// another type leaves the handler and is reported by the test framework.
TEST_P(UnreadableRow, FailsNamingTheField)
{
    try {
        GetParam().read();
        FAIL() << "row was read";
    } catch (const kepto::FormatException& e) {
        EXPECT_TRUE(e.message().startsWith(GetParam().expectedPrefix))
            << e.message().toStdString() << " does not start with " << GetParam().expectedPrefix.toStdString();
    }
}

// The lambda captures its own copy of the row, because the parameter is gone by the time the test
// body calls it. The collection and member helpers below work the same way.
BadRow item(std::string name, Json row, const char* prefix)
{
    return {std::move(name), [row] { Item::fromRow(row); }, QString::fromUtf8(prefix)};
}
BadRow collection(std::string name, Json row, const char* prefix)
{
    return {std::move(name), [row] { Collection::fromRow(row); }, QString::fromUtf8(prefix)};
}
BadRow member(std::string name, Json row, const char* prefix)
{
    return {std::move(name), [row] { CollectionMember::fromRow(row); }, QString::fromUtf8(prefix)};
}

// Row keys are in snake case, but errors name the field in camel case: a bad "collection_id" is
// reported as Item.collectionId. Types are not coerced, so 1 is no boolean, "2" no number and true
// no count. Numbers outside the signed 64-bit range are refused, as with 1e300 and
// 18446744073709551615, which is above the maximum of 9223372036854775807. Dates must exist in the
// calendar, so 30 February fails, and an empty text is not a missing timestamp.
INSTANTIATE_TEST_SUITE_P(
    Records, UnreadableRow,
    testing::Values(
        item("ItemNotObject", Json::array(), "Item: expected a row object"),
        item("ItemNull", Json(), "Item: expected a row object"),
        item("ItemMissingId", without(minimalItemRow(), "id"), "Item.id: expected a text, found nothing"),
        item("ItemNullId", with(minimalItemRow(), "id", nullptr), "Item.id: expected a text, found null"),
        item("ItemNumberId", with(minimalItemRow(), "id", 7), "Item.id: expected a text"),
        item("ItemMissingCollection", without(minimalItemRow(), "collection_id"), "Item.collectionId:"),
        item("ItemMissingCreator", without(minimalItemRow(), "created_by"), "Item.createdBy:"),
        item("ItemMissingUrl", without(minimalItemRow(), "url"), "Item.url:"),
        item("ItemNumberTitle", with(minimalItemRow(), "title", 5), "Item.title: expected a text"),
        item("ItemListNote", with(minimalItemRow(), "note", Json::array()), "Item.note:"),
        item("ItemObjectSalt", with(minimalItemRow(), "encryption_salt", Json::object()), "Item.encryptionSalt:"),
        item("ItemNumberInTags", with(minimalItemRow(), "tags", Json{"a", 1}), "Item.tags: expected a list of texts"),
        item("ItemNullInTags", with(minimalItemRow(), "tags", Json{"a", nullptr}), "Item.tags: expected a list of texts"),
        item("ItemTextTags", with(minimalItemRow(), "tags", "a,b"), "Item.tags: expected a list of texts"),
        item("ItemObjectHighlights", with(minimalItemRow(), "highlights", Json::object()), "Item.highlights: expected a list"),
        item("ItemTextLocked", with(minimalItemRow(), "is_locked", "true"), "Item.isLocked: expected a boolean"),
        item("ItemNumberLocked", with(minimalItemRow(), "is_locked", 1), "Item.isLocked:"),
        item("ItemTextPosition", with(minimalItemRow(), "position", "2"), "Item.position: expected a number"),
        item("ItemHugePosition", with(minimalItemRow(), "position", 1e300), "Item.position: number out of range"),
        item("ItemHugeUnsignedPosition", with(minimalItemRow(), "position", 18446744073709551615ULL), "Item.position:"),
        item("ItemNumberTimestamp", with(minimalItemRow(), "created_at", 1714557600), "Item.createdAt:"),
        item("ItemWordTimestamp", with(minimalItemRow(), "updated_at", "yesterday"), "Item.updatedAt: expected an ISO-8601"),
        item("ItemImpossibleDate", with(minimalItemRow(), "deleted_at", "2024-02-30T00:00:00Z"), "Item.deletedAt:"),
        item("ItemImpossibleTime", with(minimalItemRow(), "created_at", "2024-02-01T25:00:00Z"), "Item.createdAt:"),
        item("ItemTrailingJunk", with(minimalItemRow(), "created_at", "2024-02-01T10:00:00Zx"), "Item.createdAt:"),
        collection("CollectionNotObject", Json("c1"), "Collection: expected a row object"),
        collection("CollectionMissingName", without(collectionRow(), "name"), "Collection.name:"),
        collection("CollectionMissingOwner", without(collectionRow(), "owner_id"), "Collection.ownerId:"),
        collection("CollectionNumberIcon", with(collectionRow(), "icon", 1), "Collection.icon: expected a text"),
        collection("CollectionNumberColor", with(collectionRow(), "color", 0x6366F1), "Collection.color:"),
        collection("CollectionTextShared", with(collectionRow(), "is_shared", "no"), "Collection.isShared:"),
        collection("CollectionBoolCount", with(collectionRow(), "items_count", true), "Collection.itemsCount:"),
        member("MemberMissingUser", without(memberRow(), "user_id"), "CollectionMember.userId:"),
        member("MemberNullCollection", with(memberRow(), "collection_id", nullptr), "CollectionMember.collectionId:"),
        member("MemberNumberRole", with(memberRow(), "role", 3), "CollectionMember.role: expected a text"),
        member("MemberBadJoinedAt", with(memberRow(), "joined_at", ""), "CollectionMember.joinedAt:"),
        member("MemberListEmail", with(memberRow(), "email", Json::array()), "CollectionMember.email:")),
    [](const auto& info) { return info.param.name; });

TEST(Records, FormatFailureTextForm)
{
    try {
        // Braces around a single value build a list, so the tags are [1] and the fault lies at
        // index 0.
        Item::fromRow(with(minimalItemRow(), "tags", Json{1}));
        FAIL();
    } catch (const kepto::FormatException& e) {
        // Compares the full text, unlike the table above, so the type prefix, the field, the kind
        // of value found and its index are all fixed here.
        EXPECT_EQ(kepto::errorText(e), QStringLiteral("FormatException: Item.tags: expected a list of texts, found a number at index 0"));
    }
}

// ---- reading ---------------------------------------------------------------

TEST(Records, ItemReadsEveryField)
{
    const Item item = Item::fromRow(itemRow());
    EXPECT_EQ(item.id(), "i1");
    EXPECT_EQ(item.collectionId(), "c1");
    EXPECT_EQ(item.createdBy(), "u1");
    EXPECT_EQ(item.url(), "https://example.com/a");
    EXPECT_EQ(item.title(), QStringLiteral("제목"));
    EXPECT_EQ(item.description(), "desc");
    EXPECT_EQ(item.thumbnailUrl(), "https://example.com/a.png");
    EXPECT_EQ(item.siteName(), "Example");
    EXPECT_EQ(item.note(), QStringLiteral("메모"));
    EXPECT_EQ(item.tags(), QStringList({"x", "y"}));
    EXPECT_FALSE(item.isLocked());
    EXPECT_EQ(item.encryptedBlob(), std::nullopt);
    EXPECT_EQ(item.encryptionSalt(), std::nullopt);
    EXPECT_EQ(item.position(), 3);
    EXPECT_EQ(item.deletedAt(), std::nullopt);
    // The row says .123456 seconds, but QDateTime keeps milliseconds, so the accessor gives 123.
    // The remaining digits still count when records are compared.
    EXPECT_EQ(item.createdAt(), utc(2024, 5, 1, 10, 0, 0, 123));
    EXPECT_EQ(item.updatedAt(), utc(2024, 5, 2, 10, 0));
    // Rows parsed without key order read the same (highlight objects compare by content).
    EXPECT_EQ(Item::fromRow(nlohmann::json::parse(itemRow().dump())), item);
}

TEST(Records, ItemDefaultsForMissingAndNullKeys)
{
    // Sets the optional keys to null, so that the loop below can demand the same defaults for a
    // null key as for an absent one.
    Json nulls = minimalItemRow();
    for (const char* key : {"title", "description", "thumbnail_url", "site_name", "note", "highlights", "tags",
                            "is_locked", "encrypted_blob", "encryption_salt", "position", "deleted_at",
                            "created_at", "updated_at"})
        nulls[key] = nullptr;
    for (const Json& row : {minimalItemRow(), nulls}) {
        const Item item = Item::fromRow(row);
        EXPECT_EQ(item.title(), std::nullopt);
        EXPECT_EQ(item.description(), std::nullopt);
        EXPECT_EQ(item.thumbnailUrl(), std::nullopt);
        EXPECT_EQ(item.siteName(), std::nullopt);
        EXPECT_EQ(item.note(), std::nullopt);
        // Highlights and tags default to empty lists rather than nullopt, so callers can iterate
        // without a check; the text fields and timestamps do distinguish absence.
        EXPECT_EQ(item.highlights(), Json::array());
        EXPECT_TRUE(item.tags().isEmpty());
        EXPECT_FALSE(item.isLocked());
        EXPECT_EQ(item.encryptedBlob(), std::nullopt);
        EXPECT_EQ(item.encryptionSalt(), std::nullopt);
        EXPECT_EQ(item.position(), 0);
        EXPECT_EQ(item.deletedAt(), std::nullopt);
        EXPECT_EQ(item.createdAt(), std::nullopt);
        EXPECT_EQ(item.updatedAt(), std::nullopt);
        // Compares whole records, so a null key must leave no trace that would make the record
        // differ from one where the key was absent.
        EXPECT_EQ(item, Item::fromRow(minimalItemRow()));
    }
}

TEST(Records, LockedItemRow)
{
    // A locked row carries its content in the blob, while title, note and highlights are blank.
    // Such a row must still be readable, and its tags stay available as plain values.
    Json row = with(with(itemRow(), "is_locked", true), "encrypted_blob", "QUJD");
    row["title"] = nullptr;
    row["note"] = nullptr;
    row["highlights"] = Json::array();
    const Item item = Item::fromRow(row);
    EXPECT_TRUE(item.isLocked());
    EXPECT_EQ(item.encryptedBlob(), "QUJD");
    EXPECT_EQ(item.title(), std::nullopt);
    EXPECT_EQ(item.tags(), QStringList({"x", "y"}));
}

TEST(Records, IntegersTruncateTowardZero)
{
    // The fraction is dropped, not rounded or floored: 2.9 gives 2 and -2.9 gives -2, where
    // flooring would give -3. The largest qint64 must pass both as a signed and as an unsigned
    // JSON number, and without a detour through double, which cannot represent it exactly.
    const std::pair<Json, qint64> cases[] = {
        {2.9, 2}, {-2.9, -2}, {0.5, 0}, {-0.5, 0}, {2, 2}, {-7, -7}, {1e3, 1000},
        {9223372036854775807LL, 9223372036854775807LL}, {9223372036854775807ULL, 9223372036854775807LL},
    };
    for (const auto& [value, expected] : cases) {
        // The same values go through an item and a collection, so both record types must follow
        // one conversion rule.
        EXPECT_EQ(Item::fromRow(with(minimalItemRow(), "position", value)).position(), expected) << value.dump();
        EXPECT_EQ(Collection::fromRow(with(collectionRow(), "items_count", value)).itemsCount(), expected) << value.dump();
    }
}

TEST(Records, HighlightsAreKeptExactly)
{
    const Json highlights = Json::parse(R"([{"b": 1, "a": [1, 2.5]}, "그 문장", 3, null, true, ["x"]])");
    const Item item = Item::fromRow(with(minimalItemRow(), "highlights", highlights));
    // Comparing the dumped text is stricter than comparing values: it also fails if "b" and "a"
    // change places or if 2.5 is altered.
    EXPECT_EQ(item.highlights().dump(), highlights.dump());
    // A highlight that is a text is returned as it is, without quotes; any other value becomes
    // compact JSON, so null turns into the text "null" and a list into ["x"].
    EXPECT_EQ(item.highlightTexts(), QStringList({QStringLiteral(R"({"b":1,"a":[1,2.5]})"), QStringLiteral("그 문장"),
                                                  "3", "null", "true", QStringLiteral(R"(["x"])")}));
}

TEST(Records, CollectionDefaults)
{
    // Icon and colour are tried both absent and null, and both forms must give the default.
    for (const Json& row : {collectionRow(), with(with(collectionRow(), "icon", nullptr), "color", nullptr)}) {
        const Collection c = Collection::fromRow(row);
        EXPECT_EQ(c.icon(), QStringLiteral("📁"));
        // Spells the default icon as a code point, independent of how this source file is encoded.
        // U+1F4C1 lies above U+FFFF and takes two UTF-16 units, and the comparison also rules out
        // a trailing variation selector.
        EXPECT_EQ(c.icon(), QStringView(QChar::fromUcs4(0x1F4C1)).toString());
        EXPECT_EQ(c.color(), "#6366F1");
        EXPECT_FALSE(c.isShared());
        EXPECT_FALSE(c.isLocked());
        EXPECT_EQ(c.position(), 0);
        EXPECT_EQ(c.itemsCount(), 0);
        EXPECT_EQ(c.createdAt(), std::nullopt);
    }
    // Values that differ from the defaults show that the keys are really read. Position 1.5 is cut
    // to 1, and midnight on 1 January at +09:00 is 15:00 UTC on 31 December of the year before.
    const Collection c = Collection::fromRow(Json::parse(R"({
        "id": "c2", "owner_id": "u1", "name": "공유", "icon": "🔖", "color": "#10B981", "is_shared": true,
        "is_locked": true, "position": 1.5, "items_count": 12, "created_at": "2024-01-01T00:00:00+09:00"})"));
    EXPECT_EQ(c.id(), "c2");
    EXPECT_EQ(c.ownerId(), "u1");
    EXPECT_EQ(c.name(), QStringLiteral("공유"));
    EXPECT_EQ(c.icon(), QStringLiteral("🔖"));
    EXPECT_EQ(c.color(), "#10B981");
    EXPECT_TRUE(c.isShared());
    EXPECT_TRUE(c.isLocked());
    EXPECT_EQ(c.position(), 1);
    EXPECT_EQ(c.itemsCount(), 12);
    EXPECT_EQ(c.createdAt(), utc(2023, 12, 31, 15, 0));
}

TEST(Records, CollectionMemberDefaultsAndProfileFields)
{
    // An absent role and a null role both mean "editor"; the profile fields have no default and
    // stay nullopt.
    for (const Json& row : {memberRow(), with(memberRow(), "role", nullptr)}) {
        const CollectionMember m = CollectionMember::fromRow(row);
        EXPECT_EQ(m.role(), "editor");
        EXPECT_EQ(m.email(), std::nullopt);
        EXPECT_EQ(m.displayName(), std::nullopt);
        EXPECT_EQ(m.joinedAt(), std::nullopt);
    }
    Json row = memberRow();
    row["role"] = "owner";
    row["email"] = "b@example.com";
    row["display_name"] = "비";
    row["joined_at"] = "2024-03-01T12:00:00Z";
    const CollectionMember m = CollectionMember::fromRow(row);
    EXPECT_EQ(m.collectionId(), "c1");
    EXPECT_EQ(m.userId(), "u2");
    EXPECT_EQ(m.role(), "owner");
    EXPECT_EQ(m.email(), "b@example.com");
    EXPECT_EQ(m.displayName(), QStringLiteral("비"));
    EXPECT_EQ(m.joinedAt(), utc(2024, 3, 1, 12, 0));
}

// ---- timestamps -------------------------------------------------------------

struct TimestampCase {
    const char* text;
    // True when the text carries Z or an offset. Without one the time is read as local, and the
    // result must keep that distinction.
    bool isUtc;
    QDateTime expected; // UTC instant, or the local wall-clock time
};

TEST(Records, TimestampForms)
{
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 0), Qt::LocalTime);
    // An offset is subtracted to reach UTC: 05:30 at -0430 is 10:00, and 00:30 on 2 May at +14:30
    // is 10:00 on 1 May. The offset may lack its colon or its minutes, and a space may stand
    // before it or after a time without one. Fraction digits beyond the third are cut, so .1234567
    // gives 123 ms. A date alone means local midnight.
    const TimestampCase cases[] = {
        {"2024-05-01T10:00:00Z", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00:00z", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T19:00:00+09:00", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T05:30:00-0430", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00:00+00", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01 10:00:00.123456+00:00", true, utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00.5Z", true, utc(2024, 5, 1, 10, 0, 0, 500)},
        {"2024-05-02T00:30:00+14:30", true, utc(2024, 5, 1, 10, 0)},
        {"2024-05-01T10:00:00", false, local},
        {"2024-05-01T10:00", false, local},
        {"2024-05-01T10:00:00.250", false, local.addMSecs(250)},
        {"2024-05-01", false, QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime)},
        {"2024-05-01T19:00:00.1234567 +09:00", true, utc(2024, 5, 1, 10, 0, 0, 123)},
        {"2024-05-01T10:00:00 ", false, local},
    };
    for (const auto& c : cases) {
        const auto read = Item::fromRow(with(minimalItemRow(), "created_at", c.text)).createdAt();
        ASSERT_TRUE(read.has_value()) << c.text;
        // QDateTime compares instants, so on a machine whose zone is UTC the equality below could
        // not tell a local result from a UTC one. The time spec is therefore checked separately.
        EXPECT_EQ(read->timeSpec() == Qt::UTC, c.isUtc) << c.text;
        EXPECT_EQ(*read, c.expected) << c.text;
        // Guards the displayed clock time as well: 19:00+09:00 has to come back as 10:00, already
        // converted to UTC.
        EXPECT_EQ(read->time(), c.expected.time()) << c.text;
    }
}

TEST(Records, TimestampFormsRefused)
{
    // Near misses of the accepted forms. A colon in the offset needs minutes after it, a fraction
    // needs digits, an hour needs minutes, and seconds need two digits. A trailing space is
    // allowed after a time but not after a bare date, and full-width digits do not count as
    // digits.
    for (const char* text : {"2024-05-01T10:00:00+09:", "2024-05-01T10:00:00.Z", "2024-05-01 ", "2024-05-01T10",
                             "2024-05-01T10:00:0", "2024-05-01T10:00:00+24:00", "2024-13-01", "2024-05-01T10:00:00ZZ",
                             "２０２４-05-01"}) {
        EXPECT_THROW(Item::fromRow(with(minimalItemRow(), "created_at", text)), kepto::FormatException) << text;
    }
}

TEST(Records, TimestampEquality)
{
    // Varies only updated_at, so a difference between two records can come from nothing but the
    // timestamp.
    const auto at = [](const char* text) { return Item::fromRow(with(minimalItemRow(), "updated_at", text)); };
    // Same instant written two ways.
    EXPECT_EQ(at("2024-05-01T10:00:00Z"), at("2024-05-01T19:00:00+09:00"));
    // The hash has to be taken from the instant and not from the text, or these two equal records
    // would hash differently.
    EXPECT_EQ(qHash(at("2024-05-01T10:00:00Z")), qHash(at("2024-05-01T19:00:00+09:00")));
    EXPECT_EQ(at("2024-05-01T10:00:00.1Z"), at("2024-05-01T10:00:00.100000Z"));
    // Microseconds count.
    EXPECT_NE(at("2024-05-01T10:00:00.123456Z"), at("2024-05-01T10:00:00.123457Z"));
    // A UTC instant never equals a local time, even when the local zone is UTC.
    const QDateTime localNow = QDateTime::currentDateTime();
    // Both texts come from one captured moment and are cut to whole seconds, so they name the same
    // instant and differ only in being local or UTC. Reading the clock twice could make them
    // differ for the wrong reason.
    const QString localText = localNow.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    const QString sameInstantUtc = localNow.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + "Z";
    EXPECT_NE(at(localText.toUtf8().constData()), at(sameInstantUtc.toUtf8().constData()));
    EXPECT_EQ(at(localText.toUtf8().constData()), at(localText.toUtf8().constData()));
}

// ---- equality and hash ---------------------------------------------------------

TEST(Records, SameRowGivesEqualRecordsAndHashes)
{
    // The row is parsed twice, so equality must rest on content and not on data shared between
    // copies.
    const Item a = Item::fromRow(itemRow());
    const Item b = Item::fromRow(itemRow());
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<Item>{}(a), std::hash<Item>{}(b));
    // A seed must be mixed in the same way for equal records, since Qt's hashed containers pass
    // their own seed to qHash.
    EXPECT_EQ(qHash(a, 42), qHash(b, 42));

    EXPECT_EQ(Collection::fromRow(collectionRow()), Collection::fromRow(collectionRow()));
    EXPECT_EQ(qHash(Collection::fromRow(collectionRow())), qHash(Collection::fromRow(collectionRow())));
    EXPECT_EQ(CollectionMember::fromRow(memberRow()), CollectionMember::fromRow(memberRow()));
    EXPECT_EQ(qHash(CollectionMember::fromRow(memberRow())), qHash(CollectionMember::fromRow(memberRow())));

    // The set collapses the two only if qHash and operator== agree. The QVariant round trip below
    // must give back an equal record.
    QSet<Item> set{a, b};
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(QVariant::fromValue(a).value<Item>(), a);
}

TEST(Records, UnknownKeysAreIgnored)
{
    // Extra keys, such as data joined in from another table, must neither fail the parse nor make
    // the record differ from one without them.
    Json row = itemRow();
    row["extra"] = Json{{"nested", true}};
    row["collections"] = Json::array();
    EXPECT_EQ(Item::fromRow(row), Item::fromRow(itemRow()));
    EXPECT_EQ(Collection::fromRow(with(collectionRow(), "unknown", 1)), Collection::fromRow(collectionRow()));
    EXPECT_EQ(CollectionMember::fromRow(with(memberRow(), "profiles", Json::object())),
              CollectionMember::fromRow(memberRow()));
}

TEST(Records, HighlightValuesCompareDeeply)
{
    const auto withHighlights = [](const char* json) {
        return Item::fromRow(with(minimalItemRow(), "highlights", Json::parse(json)));
    };
    // Object keys may come in any order, at any depth, and numbers compare by value, so 2.0 equals
    // 2 and -0.0 equals 0.
    const std::pair<const char*, const char*> equal[] = {
        {R"([{"a": 1, "b": [1, {"c": null}]}])", R"([{"b": [1, {"c": null}], "a": 1}])"},
        {R"([1, 2.0])", R"([1.0, 2])"},
        {R"([-0.0])", R"([0])"},
    };
    for (const auto& [x, y] : equal) {
        EXPECT_EQ(withHighlights(x), withHighlights(y)) << x << " vs " << y;
        // Equal values need equal hashes here too. A hash over the dumped text would break this,
        // because key order and "2.0" against "2" change the text.
        EXPECT_EQ(qHash(withHighlights(x)), qHash(withHighlights(y))) << x << " vs " << y;
    }
    // List order counts, an extra key counts, and kinds are not mixed: 1 differs from "1" and true
    // from 1. A list holding null is not an empty list.
    const std::pair<const char*, const char*> unequal[] = {
        {R"(["a", "b"])", R"(["b", "a"])"},
        {R"([{"a": 1}])", R"([{"a": 1, "b": 2}])"},
        {R"([{"a": [1, 2]}])", R"([{"a": [2, 1]}])"},
        {R"([1])", R"(["1"])"},
        {R"([null])", R"([])"},
        {R"([true])", R"([1])"},
    };
    for (const auto& [x, y] : unequal)
        EXPECT_NE(withHighlights(x), withHighlights(y)) << x << " vs " << y;
}

TEST(Records, EveryFieldTakesPartInEquality)
{
    const Item base = Item::fromRow(itemRow());
    // Every value differs from the one in itemRow(), or the check would fail for no good reason.
    // Two are subtle: created_at moves by one microsecond, and updated_at only loses its Z, which
    // makes it a local time. A field added to the record needs an entry here, or leaving it out of
    // the comparison would go unnoticed.
    const std::pair<const char*, Json> itemChanges[] = {
        {"id", "i2"}, {"collection_id", "c2"}, {"created_by", "u2"}, {"url", "https://example.com/b"},
        {"title", nullptr}, {"description", "other"}, {"thumbnail_url", nullptr}, {"site_name", "Other"},
        {"note", ""}, {"highlights", Json::array()}, {"tags", Json{"y", "x"}}, {"is_locked", true},
        {"encrypted_blob", "QUJD"}, {"encryption_salt", "c2FsdA=="}, {"position", 4},
        {"deleted_at", "2024-05-03T00:00:00Z"}, {"created_at", "2024-05-01T10:00:00.123457+00:00"},
        {"updated_at", "2024-05-02T10:00:00"},
    };
    for (const auto& [key, value] : itemChanges)
        EXPECT_NE(Item::fromRow(with(itemRow(), key, value)), base) << key;

    const Collection collection = Collection::fromRow(collectionRow());
    // The base row has only the required keys, so most of these entries are compared with a
    // default: position 1 against 0, for instance. An entry equal to the default would not show a
    // difference.
    const std::pair<const char*, Json> collectionChanges[] = {
        {"id", "c9"}, {"owner_id", "u9"}, {"name", "n"}, {"icon", "⭐"}, {"color", "#000000"},
        {"is_shared", true}, {"is_locked", true}, {"position", 1}, {"items_count", 1},
        {"deleted_at", "2024-01-01T00:00:00Z"}, {"created_at", "2024-01-01T00:00:00Z"},
        {"updated_at", "2024-01-01T00:00:00Z"},
    };
    for (const auto& [key, value] : collectionChanges)
        EXPECT_NE(Collection::fromRow(with(collectionRow(), key, value)), collection) << key;

    const CollectionMember member = CollectionMember::fromRow(memberRow());
    // The role must be something other than "editor", which the base record already has by
    // default; the optional fields go from nullopt to a value.
    const std::pair<const char*, Json> memberChanges[] = {
        {"collection_id", "c9"}, {"user_id", "u9"}, {"role", "viewer"},
        {"joined_at", "2024-01-01T00:00:00Z"}, {"email", "a@example.com"}, {"display_name", "A"},
    };
    for (const auto& [key, value] : memberChanges)
        EXPECT_NE(CollectionMember::fromRow(with(memberRow(), key, value)), member) << key;
}
