#pragma once

#include "screen_kit/app_services.h"
#include "shell/dialog_host.h"
#include "shell/router_bridge.h"
#include "shell/theme_bridge.h"

#include <QQmlApplicationEngine>

#include <memory>

class QQuickWindow;

namespace kepto {

// The QML side of the application: the singletons QML reaches (Theme,
// AppRouter, RouteStack, Dialogs, Notices, Services) over the given services,
// and the engine that loads the root window. Used by start-up, tests and tools.
class QmlRoot {
public:
    // `parts` needs a router, a theme controller and preferences; its dialogs
    // and notices are this root's own hosts.
    // `engine`, when given, is one from startEngine().
    explicit QmlRoot(AppServices::Parts parts, std::unique_ptr<QQmlApplicationEngine> engine = {});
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

    // An engine that has started reading the root window's types on its
    // loader thread, so the interface thread can go on with the rest of
    // start-up (the fonts among it) meanwhile. Call after prepareStyle().
    static std::unique_ptr<QQmlApplicationEngine> startEngine();
    // Starts reading a screen's types (by its screen name) the same way.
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
    static void preload(QQmlEngine& engine, const QUrl& url);

    ThemeBridge m_theme;
    RouteStack m_routeStack;
    DialogHost m_dialogs{nullptr};
    NoticeHost m_notices{nullptr};
    AppServices m_services;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace kepto
