#pragma once

#include "core/errors.h"
#include "screen_kit/dead_links.h"
#include "screen_kit/qml_instance.h"
#include "usecases/import_runner.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <memory>

namespace kepto {

class Autostart;
class Clipboard;
class CollectionRepository;
class ItemRepository;
class LinkHealthRepository;
class ProfileRepository;
class Dialogs;
class HotkeyService;
class Notices;
class Notifier;
class Preferences;
class Router;
class SupabaseService;
class ThemeController;
class UrlOpener;

// The application-wide services a screen's controller works with. A view hands
// the singleton `Services` to its controller (`SomeController { services: Services }`);
// tests build their own with the pieces they need (unset ones are null).
class AppServices : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Services)
    QML_SINGLETON
    // The import under way, if any (home shows a line while one runs).
    Q_PROPERTY(kepto::ImportRunner* imports READ imports CONSTANT)
    // The items known to have a dead link (badges on tiles and rows).
    Q_PROPERTY(kepto::DeadLinks* deadLinks READ deadLinks CONSTANT)

public:
    struct Parts {
        SupabaseService* supabase = nullptr;
        Router* router = nullptr;
        ThemeController* theme = nullptr;
        Preferences* preferences = nullptr;
        Dialogs* dialogs = nullptr;
        Notices* notices = nullptr;
        Clipboard* clipboard = nullptr;
        UrlOpener* urlOpener = nullptr;
        Notifier* notifier = nullptr;
        HotkeyService* hotkeys = nullptr;
        ImportRunner* imports = nullptr;
        // Starting at login; null where the system has no such place.
        Autostart* autostart = nullptr;
        // Ends the application, as the tray menu's "종료" does.
        std::function<void()> quit = {};
    };

    explicit AppServices(Parts parts, QObject* parent = nullptr);
    ~AppServices() override;

    static void provide(AppServices* instance) { QmlInstance<AppServices>::provide(instance); }
    static AppServices* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<AppServices>::create(engine); }

    SupabaseService* supabase() const { return m_parts.supabase; }
    Router* router() const { return m_parts.router; }
    ThemeController* theme() const { return m_parts.theme; }
    Preferences* preferences() const { return m_parts.preferences; }
    Dialogs* dialogs() const { return m_parts.dialogs; }
    Notices* notices() const { return m_parts.notices; }
    Clipboard* clipboard() const { return m_parts.clipboard; }
    UrlOpener* urlOpener() const { return m_parts.urlOpener; }
    Notifier* notifier() const { return m_parts.notifier; }
    HotkeyService* hotkeys() const { return m_parts.hotkeys; }
    ImportRunner* imports() const { return m_parts.imports; }
    Autostart* autostart() const { return m_parts.autostart; }
    const std::function<void()>& quit() const { return m_parts.quit; }
    DeadLinks* deadLinks() const { return m_deadLinks.get(); }

    // The backend's tables, built once with the services; null without a backend.
    const ItemRepository* items() const;
    const CollectionRepository* collections() const;
    const ProfileRepository* profiles() const;
    const LinkHealthRepository* linkHealth() const;

private:
    struct Repositories;
    Parts m_parts;
    std::unique_ptr<const Repositories> m_repositories;
    std::unique_ptr<DeadLinks> m_deadLinks = std::make_unique<DeadLinks>();
};

// The import runner's states and properties as QML reads them (`Services.imports`).
struct ImportRunnerForeign {
    Q_GADGET
    QML_FOREIGN(kepto::ImportRunner)
    QML_NAMED_ELEMENT(ImportRunner)
    QML_UNCREATABLE("Services.imports is the application's one import runner")
};

// The backend of `services`; StateError when there is none (a screen shown
// without one, as in screenshots and some tests).
inline SupabaseService& requireBackend(const AppServices* services)
{
    if (!services || !services->supabase())
        throw StateError(QStringLiteral("백엔드에 아직 연결되지 않았습니다"));
    return *services->supabase();
}

// The backend's tables of `services`; StateError when there is no backend, as requireBackend.
const ItemRepository& requireItems(const AppServices* services);
const CollectionRepository& requireCollections(const AppServices* services);
const ProfileRepository& requireProfiles(const AppServices* services);
const LinkHealthRepository& requireLinkHealth(const AppServices* services);

} // namespace kepto
