#pragma once

#include "shell/app_services.h"
#include "shell/dialog_host.h"
#include "shell/router_bridge.h"
#include "shell/theme_bridge.h"

#include <QQmlApplicationEngine>

#include <memory>
#include <vector>

class QQmlComponent;
class QQuickWindow;

namespace kepto {

// The QML side of the application: the singletons QML reaches (Theme,
// AppRouter, RouteStack, Dialogs, Notices, Services) over the given services,
// and the engine that loads the root window. Used by start-up, tests and tools.
class QmlRoot {
public:
    // `parts` needs a router, a theme controller and preferences; its dialogs
    // and notices are this root's own hosts.
    explicit QmlRoot(AppServices::Parts parts);
    ~QmlRoot();
    QmlRoot(const QmlRoot&) = delete;
    QmlRoot& operator=(const QmlRoot&) = delete;

    // Material style and the bundled fonts; call once before the first engine.
    // In two steps, the style before the first engine and the fonts before the
    // first text, so the engine can start reading types while the fonts register.
    static void prepareApplication();
    static void prepareStyle();
    static void prepareFonts();

    // Lets `engine` import the application's module (it lives under qrc:/) and
    // gives it a network cache for pictures.
    static void prepareEngine(QQmlEngine& engine);

    // Starts reading the root window's types, or a screen's (by its screen
    // name), on the engine's loader thread, so the later load finds them ready
    // while the interface thread does other work in the meantime.
    void preloadRoot();
    void preloadScreen(const QString& screen);

    // Loads the root window (hidden until shown); null when it could not be built.
    QQuickWindow* load();

    // The engine of load(), made on first use (QML tests bring their own).
    QQmlApplicationEngine& engine();
    DialogHost& dialogs() { return m_dialogs; }
    NoticeHost& notices() { return m_notices; }
    AppServices& services() { return m_services; }
    ThemeBridge& theme() { return m_theme; }

private:
    void preload(const QUrl& url);

    ThemeBridge m_theme;
    RouteStack m_routeStack;
    DialogHost m_dialogs{nullptr};
    NoticeHost m_notices{nullptr};
    AppServices m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Held so the engine keeps what they read.
    std::vector<std::unique_ptr<QQmlComponent>> m_preloads;
};

} // namespace kepto
