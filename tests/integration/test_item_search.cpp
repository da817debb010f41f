// ItemRepository::search runs as one procedure; these tests hold it to what the
// two filtered table reads it replaced returned, over a set large enough to take
// each of its routes (a term frequent among the newest items, one frequent only
// among old items beyond the newest-first walk, and texts too short for the
// trigram indexes, rare or frequent), with locked, deleted and another user's
// items about.
#include "datalayer_support.h"
#include "test_rest_client.h"

#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kepto;
using namespace kepto::test;

namespace {

// The search as the client sent it before: text matches (newest first, 100), then whole
// tags (50, unordered). Returned apart, since only the first part has an order to keep.
struct FormerAnswer {
    QStringList text;
    QStringList tagsAll; // every tag match, to check the unordered part against
};

FormerAnswer formerSearch(supa::Client& client, const QString& text)
{
    const QString pattern = supa::quoteFilterValue(QStringLiteral("%") + text + QStringLiteral("%"));
    QStringList conditions;
    for (const char* column : {"title", "note", "description", "site_name", "url"})
        conditions << QString::fromLatin1(column) + QStringLiteral(".ilike.") + pattern;
    FormerAnswer answer;
    const auto textRows = await(client.from(QStringLiteral("items"))
                                    .select(QStringLiteral("id"))
                                    .is(QStringLiteral("deleted_at"), nullptr)
                                    .eq(QStringLiteral("is_locked"), false)
                                    .or_(conditions.join(u','))
                                    .order(QStringLiteral("created_at"), supa::Order::Desc)
                                    .limit(100)
                                    .execute());
    for (const auto& row : textRows)
        answer.text << QString::fromStdString(row.at("id").get<std::string>());
    const auto tagRows = await(client.from(QStringLiteral("items"))
                                   .select(QStringLiteral("id"))
                                   .is(QStringLiteral("deleted_at"), nullptr)
                                   .eq(QStringLiteral("is_locked"), false)
                                   .contains(QStringLiteral("tags"), QStringList{text})
                                   .execute());
    for (const auto& row : tagRows)
        answer.tagsAll << QString::fromStdString(row.at("id").get<std::string>());
    return answer;
}

QJsonObject itemRow(const QString& collectionId, const QString& userId, int i, const QDateTime& base)
{
    QJsonObject row;
    row["collection_id"] = collectionId;
    row["created_by"] = userId;
    row["url"] = QStringLiteral("https://example.org/p/%1").arg(i);
    // "alpha" only in the oldest 300 (the walk over the newest 1,000 misses it),
    // "beta" only in the newest 100 (the walk finds all it needs).
    // Two-letter texts: "zq-개발" only in the oldest 40 (found through the two-letter
    // pieces), "Mo" in one in twenty (frequent enough to walk on).
    row["title"] = i < 40    ? QStringLiteral("Old Alpha %1 zq-개발").arg(i)
                 : i < 300   ? QStringLiteral("Old Alpha %1").arg(i)
                 : i % 20 == 0 ? QStringLiteral("item %1 Mo").arg(i)
                               : QStringLiteral("item %1").arg(i);
    row["description"] = i >= 1400 ? QStringLiteral("Beta news") : QStringLiteral("plain");
    row["site_name"] = QStringLiteral("Example");
    row["note"] = i % 7 == 0 ? QJsonValue(QStringLiteral("100% rate_x *star* back\\slash")) : QJsonValue();
    row["tags"] = i % 5 == 0 ? QJsonArray{QStringLiteral("Alpha")}
                : i % 5 == 1 ? QJsonArray{QStringLiteral("alpha"), QStringLiteral("x")}
                             : QJsonArray{};
    row["is_locked"] = i % 50 == 3;
    row["deleted_at"] = i % 50 == 4 ? QJsonValue(base.toString(Qt::ISODateWithMs)) : QJsonValue();
    row["created_at"] = base.addSecs(i).toString(Qt::ISODateWithMs);
    return row;
}

} // namespace

TEST(ItemSearch, FindsWhatTheFormerTableReadsFound)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("searcher"));
    auto stranger = signedInInstallation(env, QStringLiteral("stranger"));
    CollectionRepository collections(*owner->supabase);
    const Collection first = await(collections.create(QStringLiteral("하나")));
    const Collection second = await(collections.create(QStringLiteral("둘")));
    const Collection foreign = await(CollectionRepository(*stranger->supabase).create(QStringLiteral("남의 것")));

    // Rows with chosen creation times go in with the service key (clients cannot set them).
    RestClient service(env, env.serviceRoleKey);
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    QJsonArray rows;
    for (int i = 0; i < 1500; ++i)
        rows.append(itemRow(i % 2 ? first.id() : second.id(), owner->userId(), i, base));
    for (int i = 0; i < 60; ++i)
        rows.append(itemRow(foreign.id(), stranger->userId(), i, base.addDays(10)));
    const RestAnswer inserted = service.insert(QStringLiteral("items"), rows, false);
    ASSERT_LT(inserted.status, 300) << inserted.body.toStdString();

    ItemRepository repo(*owner->supabase);
    const QStringList texts{
        "alpha", "ALPHA", "Alpha", "beta", "Beta news", "100\\%", "rate_x", "*star*", "a*ha",
        "back\\\\slash", "p/14", "item 1499", "nothing like it", "%", "x",
        "zq", "ZQ", "개발", "q-개", "z\\q", "Q_개", "qj", "mo", "e\\_x", "z_q",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QStringList found;
        for (const Item& item : await(repo.search(text)))
            found << item.id();
        const FormerAnswer former = formerSearch(owner->client(), text);

        // Text matches: the same items in the same order.
        ASSERT_GE(found.size(), former.text.size());
        EXPECT_EQ(found.mid(0, former.text.size()), former.text);
        // Then whole-tag matches not already listed, as many as the former 50 allowed.
        QStringList tagPart = found.mid(former.text.size());
        QSet<QString> expectedTags(former.tagsAll.begin(), former.tagsAll.end());
        for (const QString& id : tagPart)
            EXPECT_TRUE(expectedTags.contains(id));
        EXPECT_LE(tagPart.size(), 50);
        if (former.tagsAll.size() <= 50) {
            QSet<QString> rest = expectedTags - QSet<QString>(former.text.begin(), former.text.end());
            EXPECT_EQ(QSet<QString>(tagPart.begin(), tagPart.end()), rest);
        }
        EXPECT_EQ(QSet<QString>(found.begin(), found.end()).size(), found.size()); // each item once
    }
}

TEST(ItemSearch, AHashBeforeTheTextAlsoFindsTheTagWithoutIt)
{
    const auto env = LocalbaseEnv::load();
    auto owner = signedInInstallation(env, QStringLiteral("hash-tags"));
    const Collection mine = await(CollectionRepository(*owner->supabase).create(QStringLiteral("태그")));

    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    struct Seed {
        const char* title;
        QStringList tags;
    };
    const Seed seeds[] = {
        {"#회의 정리", {}},          // the text as typed, in a title
        {"plain tag", {"회의"}},      // the tag the chip shows as "#회의"
        {"hash tag", {"#회의"}},      // a tag that really starts with "#"
        {"cased tag", {"Meeting"}},
        {"other", {"회의록"}},        // tags still match only whole
    };
    QJsonArray rows;
    int n = 0;
    for (const Seed& seed : seeds) {
        QJsonObject row;
        row["collection_id"] = mine.id();
        row["created_by"] = owner->userId();
        row["url"] = QStringLiteral("https://example.org/hash/%1").arg(n);
        row["title"] = QString::fromUtf8(seed.title);
        row["tags"] = QJsonArray::fromStringList(seed.tags);
        row["created_at"] = base.addSecs(n++).toString(Qt::ISODateWithMs);
        rows.append(row);
    }
    RestClient service(env, env.serviceRoleKey);
    const RestAnswer inserted = service.insert(QStringLiteral("items"), rows, false);
    ASSERT_LT(inserted.status, 300) << inserted.body.toStdString();

    struct Case {
        const char* text;
        QStringList titles; // text matches in order, then tag matches in any order
        int textMatches;
    };
    const Case cases[] = {
        {"#회의", {"#회의 정리", "plain tag", "hash tag"}, 1},
        {"회의", {"#회의 정리", "plain tag"}, 1},
        {"#Meeting", {"cased tag"}, 0},
        {"#meeting", {}, 0},
        {"#", {"#회의 정리"}, 1},
        {"#없음", {}, 0},
    };
    ItemRepository repo(*owner->supabase);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList found;
        for (const Item& item : await(repo.search(QString::fromUtf8(c.text))))
            found << item.title().value_or(QString());
        ASSERT_EQ(found.size(), c.titles.size()) << found.join(u'|').toStdString();
        EXPECT_EQ(found.mid(0, c.textMatches), c.titles.mid(0, c.textMatches));
        const QStringList rest = found.mid(c.textMatches);
        const QStringList expectedRest = c.titles.mid(c.textMatches);
        EXPECT_EQ(QSet<QString>(rest.begin(), rest.end()), QSet<QString>(expectedRest.begin(), expectedRest.end()));
    }
}
