// Entry point: builds the application's services and runs the start-up sequence.
#include "cli/command_line.h"
#include "features/settings/hotkey_settings_controller.h"
#include "core/config.h"
#include "core/errors.h"
#include "core/logging.h"
#include "core/router.h"
#include "platform/autostart.h"
#include "platform/notifier.h"
#include "platform/portal_shortcuts.h"
#include "platform/single_instance.h"
#include "platform/system_clipboard.h"
#include "platform/system_hotkey_registrar.h"
#include "platform/tray.h"
#include "platform/url_opener.h"
#include "platform/window_control.h"
#include "repositories/item_repository.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "services/supabase_service.h"
#include "shell/app_shell.h"
#include "shell/first_frame.h"
#include "shell/hotkey_actions.h"
#include "shell/launch_actions.h"
#include "shell/link_check_schedule.h"
#include "shell/qml_root.h"
#include "shell/startup.h"
#include "theme/theme_controller.h"
#include "usecases/import_runner.h"
#include "usecases/quick_save.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QFile>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KeptoPlugin)

namespace {

using namespace kepto;

// For end-to-end tests only: the location stack, one location a line, rewritten
// on every change to the file named by KEPTO_TEST_LOCATION_FILE.
void reportLocations(Router& router)
{
    const QString path = qEnvironmentVariable("KEPTO_TEST_LOCATION_FILE");
    if (path.isEmpty())
        return;
    auto write = [&router, path] {
        QStringList lines;
        for (const Location& location : router.stack())
            lines.append(location.uri);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            file.commit();
        }
    };
    QObject::connect(&router, &Router::stackChanged, &router, write);
    write();
}

// On Wayland an X11 key grab only fires while an X11 window has the focus, so
// there the desktop portal's global shortcuts take over where it offers them.
std::unique_ptr<HotkeyRegistrar> makeHotkeyRegistrar()
{
    if (PortalShortcuts::waylandSession()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        PortalShortcuts::registerApplication(bus, QStringLiteral("kepto"));
        if (const uint version = PortalShortcuts::offeredVersion(bus); version > 0) {
            PortalShortcuts::Descriptions texts;
            // The desktop lists each shortcut by the title the hotkey screen gives it.
            for (HotkeyAction action : allHotkeyActions)
                texts.insert(hotkeyActionName(action), HotkeySettingsController::title(action));
            return std::make_unique<PortalShortcuts>(bus, version, texts);
        }
    }
    return std::make_unique<SystemHotkeyRegistrar>();
}

} // namespace

int main(int argc, char** argv)
{
    if (const std::optional<int> code = runCommandLine(argc, argv))
        return *code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kepto"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kepto"));
    QApplication::setDesktopFileName(QStringLiteral("kepto"));
    // The window hides to the tray; only the tray's quit ends the application.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::optional<LaunchRequest> launch = LaunchRequest::parse(QCoreApplication::arguments().mid(1));
    if (!launch) {
        std::fprintf(stderr, "%s\n", qPrintable(LaunchRequest::usage));
        return 64;
    }
    // One instance per user: a later start hands its action over and ends.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::secondary) {
        // Started at login while already running: nothing to do.
        if (launch->hidden && launch->action.isEmpty())
            return 0;
        if (instance.forward(launch->action, launch->url))
            return 0;
        std::fprintf(stderr, "%s\n", "실행 중인 Kepto가 응답하지 않아요.");
        return 1;
    }
    if (launch->action == QLatin1String("quit"))
        return 0;
    QmlRoot::prepareStyle();
    // The root window's types are read on the engine's own thread meanwhile.
    std::unique_ptr<QQmlApplicationEngine> engine = QmlRoot::startEngine();

    Preferences preferences(Preferences::defaultPath());
    ThemeController themeController(preferences);
    SupabaseService supabase;
    ItemRepository items(supabase);
    ImportRunner imports(ImportBackend::over(supabase), ImportRunner::defaultFolder());
    LinkCheckSchedule linkChecks(supabase, preferences);
    Router router([&supabase] { return supabase.currentUser().has_value(); });
    // The guard runs again on every change of the sign-in state.
    QObject::connect(&supabase, &SupabaseService::authStateChanged, &router, &Router::refresh);
    reportLocations(router);

    SystemClipboard clipboard;
    DesktopUrlOpener urlOpener;
    DesktopNotifier notifier;
    SystemTray tray;
    std::unique_ptr<HotkeyRegistrar> registrar = makeHotkeyRegistrar();
    HotkeyService hotkeys(preferences, *registrar);
    Autostart autostart;
    Startup* running = nullptr;
    auto quit = [&running] {
        if (running && running->shell())
            running->shell()->quit();
        else
            QCoreApplication::quit();
    };
    QmlRoot qml(
        {
            .supabase = &supabase,
            .router = &router,
            .theme = &themeController,
            .preferences = &preferences,
            .clipboard = &clipboard,
            .urlOpener = &urlOpener,
            .notifier = &notifier,
            .hotkeys = &hotkeys,
            .imports = &imports,
            .autostart = &autostart,
            .quit = quit,
        },
        std::move(engine));
    QmlRoot::prepareFonts();
    // A verdict stored in the background shows at once on tiles and rows.
    QObject::connect(&linkChecks.checker(), &LinkChecker::checked, qml.services().deadLinks(),
                     [deadLinks = qml.services().deadLinks()](const QString& itemId, const LinkHealth& health) {
                         deadLinks->set(itemId, health.status == LinkStatus::dead);
                     });
    std::unique_ptr<QtWindowControl> windowControl;
    QQuickWindow* root = nullptr;

    StartupPieces pieces;
    pieces.loadEnv = [] { EnvFile::load(envFilePath()); };
    pieces.initBackend = [&supabase, &router]() -> QCoro::Task<> {
        co_await supabase.init();
        // The first route decision sees the restored session.
        router.refresh();
    };
    pieces.initWindow = [&]() -> WindowControl* {
        root = qml.load();
        // The first screen's types are read while the rest of the window's set-up runs;
        // after the window's own, which would otherwise queue behind them.
        if (!router.stack().isEmpty())
            qml.preloadScreen(router.stack().constLast().screen);
        if (!root)
            throw StateError(QStringLiteral("the main window could not be created"));
        // The waiting state binds to start-up's own properties.
        root->setProperty("startup", QVariant::fromValue<QObject*>(running));
        // Benchmarks only: "quit" ends after the first frame, "settled" once the window has
        // settled, any other value keeps running.
        if (qEnvironmentVariableIsSet("KEPTO_BENCH_FIRST_FRAME")) {
            const QString mode = qEnvironmentVariable("KEPTO_BENCH_FIRST_FRAME");
            reportFirstFrame(root, mode == QLatin1String("quit"));
            if (mode == QLatin1String("settled"))
                reportSettled(root);
        }
        windowControl = std::make_unique<QtWindowControl>(root);
        return windowControl.get();
    };
    pieces.tray = &tray;
    pieces.trayIconPath = QStringLiteral(":/Kepto/assets/tray_icon.png");
    pieces.notifier = &notifier;
    pieces.preferences = &preferences;
    pieces.startHidden = launch->startsHidden();
    pieces.startUi = [&root] { root->setProperty("started", true); };

    // A kept session whose token has run out: the backend could not be reached to renew it.
    pieces.sessionStale = [&supabase] {
        const std::optional<supa::Session> session = supabase.client().auth().currentSession();
        return session.has_value() && session->needsRefresh(QDateTime::currentSecsSinceEpoch());
    };
    pieces.renewSession = [&supabase]() -> QCoro::Task<> { co_await supabase.client().auth().refreshSession(); };

    // The hotkeys register after the window exists, so the shell is there to show it.
    HotkeyActions actions([&running] { running->shell()->showWindow(); }, router, clipboard);
    pieces.registerHotkeys = [&] {
        return hotkeys.registerAll(actions.handlers(
            [&] { return QuickSave::run(clipboard, preferences, notifier, items); }));
    };

    // Actions from the command line: this start's own, then those later starts hand over.
    LaunchActions launchActions({
        {QStringLiteral("show"), [&](QString) { return actions.showWindow(); }},
        {QStringLiteral("open-save"), [&](QString link) { return actions.openSave(std::move(link)); }},
        {QStringLiteral("quick-save"),
         [&](QString) { return QuickSave::run(clipboard, preferences, notifier, items); }},
        {QStringLiteral("quit"),
         [&](QString) -> QCoro::Task<> {
             quit();
             co_return;
         }},
    });
    QObject::connect(&instance, &SingleInstance::activated, &launchActions,
                     [&launchActions] { launchActions.request(QStringLiteral("show")); });
    QObject::connect(&instance, &SingleInstance::opened, &launchActions, [&launchActions](const QStringList& uris) {
        launchActions.request(QStringLiteral("open-save"), uris.value(0));
    });
    QObject::connect(&instance, &SingleInstance::actionRequested, &launchActions, &LaunchActions::request);
    if (!launch->action.isEmpty())
        launchActions.request(launch->action, launch->url);

    Startup startup(std::move(pieces));
    running = &startup;
    QObject::connect(&supabase, &SupabaseService::authStateChanged, &startup, &Startup::sessionChanged);
    // An import cut short by a quit carries on once its user is signed in.
    auto resumeImports = [&imports] {
        [](ImportRunner* imports) -> QCoro::Task<> {
            try {
                co_await imports->resumePending();
            } catch (const std::exception& error) {
                qCWarning(lcImport) << "paused:" << errorText(error);
            }
        }(&imports);
    };
    QObject::connect(&supabase, &SupabaseService::authStateChanged, &imports, resumeImports);
    QTimer::singleShot(0, &app, [&startup, &launchActions] {
        [](Startup* startup, LaunchActions* launchActions) -> QCoro::Task<> {
            try {
                co_await startup->run();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "Unhandled exception:\n%s\n", qPrintable(errorText(error)));
                QCoreApplication::exit(1);
                co_return;
            }
            launchActions->ready();
        }(&startup, &launchActions);
    });
    return QApplication::exec();
}
