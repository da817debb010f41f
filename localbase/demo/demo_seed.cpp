// kepto_demo_seed: fills the demo account of a local backend once, through the
// app's own repositories, so that a first run opens on collections with real
// titles and pictures (read from the demo pages localbase serves), a locked
// item and a collection shared with a second demo user.
//
// Environment: SUPABASE_URL, SUPABASE_ANON_KEY, DEMO_EMAIL, DEMO_PASSWORD,
// DEMO_FRIEND_EMAIL, DEMO_FRIEND_PASSWORD, DEMO_LOCK_PASSWORD and optionally
// DEMO_SEED_MARKER, a file written once seeding is done and read first.
#include "core/config.h"
#include "core/errors.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "services/og_metadata_service.h"
#include "services/supabase_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <cstdio>
#include <memory>
#include <optional>

using namespace kepto;

namespace {

// Far above any address, password or path given here.
constexpr qsizetype kMaxSettingLength = 1024;

struct Settings {
    QString url;
    QString anonKey;
    QString email;
    QString password;
    QString friendEmail;
    QString friendPassword;
    QString lockPassword;
    QString marker;
};

struct DemoItem {
    const char* page;
    const char* note; // may be null
    QStringList tags;
};

struct DemoCollection {
    const char* icon;
    const char* name;
    const char* color;
    QList<DemoItem> items;
    bool shared = false;
};

// In the order home shows them; created the other way round, since the newest comes first.
const QList<DemoCollection>& demoCollections()
{
    static const QList<DemoCollection> collections{
        {"✈\uFE0F", "여행 계획", "#06B6D4",
         {{"night-market", "금요일 저녁에 가기. 빈대떡은 꼭!", {"서울", "야시장"}},
          {"hiking", "Start before 8 to beat the crowds.", {"hiking", "weekend"}}},
         true},
        {"🍜", "맛있는 기록", "#F59E0B",
         {{"kimchi-stew", "참치 버전도 한번 해 보기", {"요리", "레시피"}}, {"pour-over", nullptr, {"coffee"}}}},
        {"📚", "Reading & Dev", "#6366F1",
         {{"qt-quick", "Loader 부분 다시 읽기", {"qt", "desktop"}}, {"reading-list", nullptr, {"책"}}}},
    };
    return collections;
}

// Locked with the lock password, in a collection of its own.
const DemoCollection kGiftCollection{"🛍\uFE0F", "선물 아이디어", "#EC4899", {}};
const DemoItem kLockedItem{"gift-ideas", "엄마 생신 선물 후보: 스카프, 찻잔 세트", {"선물"}};
// What the friend adds to the shared collection.
const DemoItem kFriendItem{"jeju", "다음 달에 같이 가요!", {"제주"}};

void say(const QString& text)
{
    std::fprintf(stdout, "demo: %s\n", qPrintable(text));
    std::fflush(stdout);
}

std::optional<QString> setting(const char* name, bool required, QStringList& missing)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty() || value.size() > kMaxSettingLength) {
        if (required)
            missing.append(QString::fromLatin1(name));
        return std::nullopt;
    }
    return value;
}

std::optional<Settings> readSettings()
{
    QStringList missing;
    Settings s;
    s.url = setting("SUPABASE_URL", true, missing).value_or(QString());
    s.anonKey = setting("SUPABASE_ANON_KEY", true, missing).value_or(QString());
    s.email = setting("DEMO_EMAIL", true, missing).value_or(QString());
    s.password = setting("DEMO_PASSWORD", true, missing).value_or(QString());
    s.friendEmail = setting("DEMO_FRIEND_EMAIL", true, missing).value_or(QString());
    s.friendPassword = setting("DEMO_FRIEND_PASSWORD", true, missing).value_or(QString());
    s.lockPassword = setting("DEMO_LOCK_PASSWORD", true, missing).value_or(QString());
    s.marker = setting("DEMO_SEED_MARKER", false, missing).value_or(QString());
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "demo: 설정이 없습니다 / missing or too long: %s\n", qPrintable(missing.join(", ")));
        return std::nullopt;
    }
    return s;
}

// The marker holds the demo address it was written for.
bool markedDone(const Settings& s)
{
    if (s.marker.isEmpty())
        return false;
    QFile file(s.marker);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.read(kMaxSettingLength)).trimmed() == s.email;
}

void mark(const Settings& s)
{
    if (s.marker.isEmpty())
        return;
    QSaveFile file(s.marker);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("cannot write ") + s.marker);
    file.write(s.email.toUtf8() + '\n');
    if (!file.commit())
        throw StateError(QStringLiteral("cannot write ") + s.marker);
}

// A signed-in backend of its own; the session lives in `dir` and goes with it.
QCoro::Task<std::unique_ptr<SupabaseService>> signedIn(const Settings& s, const QTemporaryDir& dir, QString name,
                                                       QString email, QString password)
{
    SupabaseOptions options;
    options.env = EnvFile::Values{{QStringLiteral("SUPABASE_URL"), s.url},
                                  {QStringLiteral("SUPABASE_ANON_KEY"), s.anonKey}};
    options.sessionFile = dir.filePath(name + QStringLiteral(".json"));
    auto service = std::make_unique<SupabaseService>(std::move(options));
    co_await service->init();
    co_await service->signInWithPassword(email, password);
    co_return service;
}

QString pageUrl(const Settings& s, const char* page)
{
    return s.url + QStringLiteral("/storage/v1/object/public/demo/") + QString::fromLatin1(page)
        + QStringLiteral(".html");
}

std::optional<QString> noteOf(const DemoItem& item)
{
    if (!item.note)
        return std::nullopt;
    return QString::fromUtf8(item.note);
}

QCoro::Task<Collection> createCollection(const CollectionRepository& repository, const DemoCollection& c)
{
    Collection created = co_await repository.create(QString::fromUtf8(c.name), QString::fromUtf8(c.icon),
                                                    QString::fromLatin1(c.color));
    co_return created;
}

QCoro::Task<> addItem(const ItemRepository& repository, const Settings& s, QString collectionId, const DemoItem& item)
{
    Item saved = co_await repository.addUnlocked(collectionId, pageUrl(s, item.page), noteOf(item), item.tags);
    if (!saved.title())
        throw StateError(QStringLiteral("no title read from ") + saved.url());
}

QCoro::Task<int> seed(Settings s)
{
    if (markedDone(s)) {
        say(QStringLiteral("이미 준비되어 있어요 / already seeded (%1)").arg(s.email));
        co_return 0;
    }
    QTemporaryDir sessions;
    std::unique_ptr<SupabaseService> demo =
        co_await signedIn(s, sessions, QStringLiteral("demo"), s.email, s.password);
    const CollectionRepository collections(*demo);
    const ItemRepository items(*demo);

    // An account that owns collections already is left as it is.
    const QString demoId = demo->requireUserId();
    const QList<Collection> existing = co_await collections.listMine();
    for (const Collection& c : existing) {
        if (c.ownerId() == demoId) {
            mark(s);
            say(QStringLiteral("이미 준비되어 있어요 / already seeded (%1)").arg(s.email));
            co_return 0;
        }
    }

    // Nothing is written unless the pages can be read: a half-seeded account would stay so.
    const QString probeUrl = pageUrl(s, demoCollections().first().items.first().page);
    OgMetadata probe = co_await OgMetadataService::fetch(probeUrl);
    if (!probe.title) {
        std::fprintf(stderr, "demo: 데모 페이지를 읽을 수 없습니다 / demo pages not reachable at %s\n",
                     qPrintable(probeUrl));
        co_return 1;
    }

    int itemCount = 0;
    const Collection gifts = co_await createCollection(collections, kGiftCollection);
    co_await items.addLocked(gifts.id(), pageUrl(s, kLockedItem.page), s.lockPassword, noteOf(kLockedItem),
                             kLockedItem.tags);
    ++itemCount;

    std::optional<Collection> shared;
    for (auto c = demoCollections().crbegin(); c != demoCollections().crend(); ++c) {
        const Collection created = co_await createCollection(collections, *c);
        for (auto item = c->items.crbegin(); item != c->items.crend(); ++item) {
            co_await addItem(items, s, created.id(), *item);
            ++itemCount;
        }
        if (c->shared)
            shared = created;
    }

    // As the share sheet does it: share, then invite by address; the friend then adds a link.
    co_await collections.setShared(shared->id(), true);
    co_await collections.inviteMember(shared->id(), s.friendEmail);
    std::unique_ptr<SupabaseService> buddy =
        co_await signedIn(s, sessions, QStringLiteral("friend"), s.friendEmail, s.friendPassword);
    const ItemRepository friendItems(*buddy);
    co_await addItem(friendItems, s, shared->id(), kFriendItem);
    ++itemCount;
    co_await buddy->signOut();
    co_await demo->signOut();

    mark(s);
    say(QStringLiteral("컬렉션 %1개, 항목 %2개를 만들었어요 / seeded %1 collections, %2 items (%3)")
            .arg(demoCollections().size() + 1)
            .arg(itemCount)
            .arg(s.email));
    co_return 0;
}

QCoro::Task<int> run(Settings s)
{
    try {
        const int result = co_await seed(std::move(s));
        co_return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: 데모 데이터를 만들지 못했습니다 / seeding failed: %s\n", qPrintable(errorText(e)));
    } catch (...) {
        std::fprintf(stderr, "demo: 데모 데이터를 만들지 못했습니다 / seeding failed\n");
    }
    co_return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kepto_demo_seed"));
    std::optional<Settings> settings = readSettings();
    if (!settings)
        return 2;
    return QCoro::waitFor(run(std::move(*settings)));
}
