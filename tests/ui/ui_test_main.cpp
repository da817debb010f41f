// Qt Quick Test runner for the QML tests in this folder: the application's QML
// root over real services on the localbase fixture, each test file with a
// fresh, signed-out installation. QML reaches the helpers as `TestBackend`
// (import KeptoTest).
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "shell/qml_root.h"
#include "theme/theme_controller.h"
#include "usecases/import_runner.h"

#include "screens/screen_support.h"

#include <QApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KeptoPlugin)

namespace {

using namespace kepto;
using namespace kepto::test;

// What QML tests ask of the backend beyond the app itself.
class TestBackend : public QObject {
    Q_OBJECT

public:
    explicit TestBackend(LocalbaseEnv env, ScreenWorld* app = nullptr, ThemeController* theme = nullptr,
                         QObject* parent = nullptr)
        : QObject(parent)
        , m_env(std::move(env))
        , m_app(app)
        , m_theme(theme)
    {
    }

    // Re-themes the window with a preset by its name ("clean", "midnight"…).
    Q_INVOKABLE void usePreset(const QString& name)
    {
        if (const auto mood = appMoodFromName(name.toStdString()))
            m_theme->setPreset(*mood);
    }

    // A new address each call (the server limits mails per address).
    Q_INVOKABLE QString uniqueEmail() const { return test::uniqueEmail(QStringLiteral("ui")); }
    // The newest code mailed to `email`; empty when none (yet).
    Q_INVOKABLE QString latestCode(const QString& email) const
    {
        QNetworkAccessManager nam;
        return await(test::latestCode(nam, m_env, email));
    }

    // Signs the app in as a new user, past the one-time hotkey introduction.
    Q_INVOKABLE QString signIn()
    {
        const QString email = uniqueEmail();
        m_app->preferences.setBool(QStringLiteral("hotkey_intro_shown"), true);
        await(m_app->supabase().requestEmailCode(email));
        await(m_app->supabase().verifyEmailCode(email, mailedCode(m_env, email)));
        return email;
    }
    // A collection of the signed-in user; its id.
    Q_INVOKABLE QString createCollection(const QString& name)
    {
        return await(CollectionRepository(m_app->supabase()).create(name)).id();
    }
    // `count` links in the collection, written by one statement (as an import would).
    Q_INVOKABLE void seedItems(const QString& collectionId, int count)
    {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (int i = 0; i < count; ++i) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            row["collection_id"] = collectionId.toStdString();
            row["created_by"] = m_app->installation->userId().toStdString();
            row["url"] = QStringLiteral("https://example.com/%1").arg(i).toStdString();
            row["title"] = QStringLiteral("가져온 글 %1").arg(i).toStdString();
            rows.push_back(row);
        }
        await(m_app->installation->client().from(QStringLiteral("items")).insert(rows).execute());
    }
    // The signed-in user saves a link with a note and tags; the item's id.
    Q_INVOKABLE QString saveItem(const QString& collectionId, const QString& url, const QString& note,
                                 const QStringList& tags)
    {
        return await(ItemRepository(m_app->supabase()).addUnlocked(collectionId, url, note, tags)).id();
    }
    // A file in a folder of the test's own; its path.
    Q_INVOKABLE QString writeFile(const QString& name, const QString& text)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
        return path;
    }
    // The addresses saved in the signed-in user's collection of that name, in display order.
    Q_INVOKABLE QStringList urlsIn(const QString& collectionName)
    {
        for (const Collection& collection : await(CollectionRepository(m_app->supabase()).listMine())) {
            if (collection.name() != collectionName)
                continue;
            QStringList urls;
            for (const Item& item : await(ItemRepository(m_app->supabase()).listByCollection(collection.id())))
                urls.append(item.url());
            return urls;
        }
        return {};
    }
    // A second user, signed in on an installation of their own; their e-mail.
    Q_INVOKABLE QString otherUser()
    {
        if (!m_other)
            m_other = signedInInstallation(m_env, QStringLiteral("ui-other"));
        return m_other->email;
    }
    // The second user saves a link into the collection; false when refused (not a member).
    Q_INVOKABLE bool otherSaves(const QString& collectionId, const QString& url)
    {
        otherUser();
        try {
            await(ItemRepository(*m_other->supabase).addUnlocked(collectionId, url));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    LocalbaseEnv m_env;
    ScreenWorld* m_app = nullptr;
    ThemeController* m_theme = nullptr;
    std::unique_ptr<Installation> m_other;
    QTemporaryDir m_files;
};

// One installation of the app per QML test file, signed out, with the QML root over it.
struct World {
    ScreenWorld app{false};
    ThemeController theme{app.preferences};
    QTemporaryDir jobs;
    ImportRunner imports{ImportBackend::over(app.supabase()), jobs.path()};
    QmlRoot qml{{.supabase = &app.supabase(),
                 .router = &app.router,
                 .theme = &theme,
                 .preferences = &app.preferences,
                 .hotkeys = &app.hotkeys,
                 .imports = &imports}};
    TestBackend backend{LocalbaseEnv::load(), &app, &theme};
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { QmlRoot::prepareApplication(); }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        m_world = std::make_unique<World>();
        QmlRoot::prepareEngine(*engine);
        qmlRegisterSingletonInstance("KeptoTest", 1, 0, "TestBackend", &m_world->backend);
    }

    void cleanupTestCase() { m_world.reset(); }

private:
    std::unique_ptr<World> m_world;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(kepto_ui, Setup)

#include "ui_test_main.moc"
