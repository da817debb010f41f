#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace kepto {

class PendingResult;

// One entry of the route table: a path pattern ("/collection/:id") and the
// screen shown for it.
struct Route {
    QString pattern;
    QString screen;
};

// A parsed location: what the stack holds and what a screen is given.
struct Location {
    QString uri;                       // as navigated to, e.g. "/save?collection=abc"
    QString path;                      // percent-decoded path without query
    QString screen;                    // screen name, or "NotFound"
    QString pattern;                   // matched route pattern; empty when not found
    QMap<QString, QString> params;     // path parameters, percent-decoded
    QMap<QString, QString> query;      // query parameters, percent-decoded
    QString error;                     // why nothing matched (error page text)

    bool found() const { return !pattern.isEmpty(); }
    bool operator==(const Location&) const = default;
};

// The application's route table, location stack and sign-in guard.
// Views follow it through `stackChanged`; it knows nothing about QML.
class Router : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    // `isSignedIn` tells the guard whether a user is signed in.
    explicit Router(std::function<bool()> isSignedIn, QObject* parent = nullptr);
    ~Router() override;

    static const QList<Route>& routes();
    static Location parse(const QString& uri);
    // "/auth/sign-in" for a signed-out user off the auth pages, "/" for a
    // signed-in user on them; empty when the location may be shown.
    static QString redirectFor(const Location& location, bool signedIn);

    QString location() const;
    int depth() const { return int(m_stack.size()); }
    const QList<Location>& stack() const { return m_stack; }
    const Location& top() const { return m_stack.constLast(); }

    // Replaces the whole stack with the (guarded) location.
    Q_INVOKABLE void navigate(const QString& uri);
    // Opens the location on top; completes with what `pop` hands back (or an
    // invalid QVariant when the screen goes another way).
    QCoro::Task<QVariant> push(QString uri);
    // Fire-and-forget form of push for views.
    Q_INVOKABLE void open(const QString& uri);
    // Closes the top screen, giving `result` to its opener. With nothing
    // underneath there is no opener to go back to: the user goes home ("/").
    Q_INVOKABLE void pop(const QVariant& result = {});
    Q_INVOKABLE bool canPop() const { return m_stack.size() > 1; }
    // Whether the latest stackChanged replaced the whole stack (a navigation or
    // a guard redirect) rather than opening or closing the top screen.
    bool lastChangeReplaced() const { return m_lastChangeReplaced; }

public slots:
    // Runs the guard for the current location again (after an auth change).
    void refresh();

signals:
    void stackChanged();

private:
    Location guarded(const QString& uri) const;
    void replaceStack(Location location);
    void dropPending(qsizetype fromDepth);

    std::function<bool()> m_isSignedIn;
    QList<Location> m_stack;
    bool m_lastChangeReplaced = true;
    // One slot per stack entry above the root: the opener waiting for a result.
    QList<std::shared_ptr<PendingResult>> m_pending;
};

// encodeURIComponent: UTF-8, everything percent-encoded (upper-case hex)
// except A-Z a-z 0-9 - _ . ! ~ * ' ( ).
QString encodeUriComponent(const QString& text);

} // namespace kepto
