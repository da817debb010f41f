#pragma once

#include "core/router.h"
#include "screen_kit/qml_instance.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

namespace kepto {

// The application's Router as the QML singleton `AppRouter`
// (navigate, open, pop, canPop, location, depth).
struct AppRouterForeign {
    Q_GADGET
    QML_FOREIGN(kepto::Router)
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON

public:
    static void provide(Router* router) { QmlInstance<Router>::provide(router); }
    static Router* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<Router>::create(engine); }
};

// One screen of the stack as the view builds it.
struct RouteEntry {
    int key = 0; // tells apart two entries with the same location
    Location location;
};

// How the view's screen stack must change to mirror the router: keep the
// lowest `keep` screens, then push `added` on top of them.
struct StackChange {
    int keep = 0;
    QList<RouteEntry> added;
};

// Follows the Router's stack and tells the view (singleton `RouteStack`) how to
// mirror it, keeping the screens underneath alive across pushes and pops.
class RouteStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    explicit RouteStack(Router& router, QObject* parent = nullptr);

    static void provide(RouteStack* instance) { QmlInstance<RouteStack>::provide(instance); }
    static RouteStack* create(QQmlEngine*, QJSEngine* engine) { return QmlInstance<RouteStack>::create(engine); }

    // Every entry as {key, uri, path, screen, params, query, error}.
    QVariantList entries() const;
    const QList<RouteEntry>& current() const { return m_entries; }

    // What turns `before` into `after`: one more entry on an unchanged stack
    // is a push, one fewer a pop; a stack the router `replaced` and anything
    // else starts afresh.
    static StackChange diff(const QList<Location>& before, const QList<Location>& after, bool replaced);
    static QVariantMap toVariant(const RouteEntry& entry);

signals:
    // Keep the lowest `keep` screens and push `added` (maps as in `entries`).
    void changed(int keep, const QVariantList& added);

private:
    void follow();

    Router& m_router;
    QList<RouteEntry> m_entries;
    int m_nextKey = 1;
};

} // namespace kepto
