/*
 * Keeps the stack of open screens and decides which location each address leads to. parse()
 * matches an address against the route table, guarded() swaps it for sign-in or home when the
 * session does not fit, and push(), pop() and replaceStack() change the stack and then emit
 * stackChanged. Every entry above the bottom one has a PendingResult on which its opener waits, so
 * m_pending is one shorter than m_stack between operations. Code that changes one list must change
 * the other.
 */
#include "core/router.h"

#include <QCoroSignal>
#include <QUrl>
#include <QUrlQuery>

namespace kepto {

namespace {

constexpr auto kSignIn = "/auth/sign-in";
constexpr auto kHome = "/";

QString decodeComponent(QString text, bool plusIsSpace)
{
    // Done before percent-decoding so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    // Paths pass false and keep their "+".
    if (plusIsSpace)
        text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

bool matchPattern(const QString& pattern, const QStringList& segments, QMap<QString, QString>& params)
{
    const QStringList parts = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != segments.size())
        return false;
    // Collected apart and handed over only on a full match, so a route that fails halfway leaves
    // no parameters behind.
    QMap<QString, QString> found;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Decoded after the split, so an encoded slash stays inside its segment: "/item/a%2Fb"
        // gives the id "a/b".
        const QString decoded = decodeComponent(segments[i], false);
        if (parts[i].startsWith(QLatin1Char(':'))) {
            if (decoded.isEmpty())
                return false;
            found.insert(parts[i].mid(1), decoded);
        } else if (parts[i] != decoded) {
            return false;
        }
    }
    params = found;
    return true;
}

} // namespace

// The opener of a screen waits on this until the screen closes.
class PendingResult : public QObject {
    Q_OBJECT
public:
    void finish(const QVariant& value)
    {
        // Only the first result counts. The flag is set before the signal, so a nested call does
        // nothing and push() can see that the end has already come.
        if (done)
            return;
        done = true;
        emit finished(value);
    }
    bool done = false;
signals:
    void finished(const QVariant& value);
};

Router::Router(std::function<bool()> isSignedIn, QObject* parent)
    : QObject(parent)
    , m_isSignedIn(std::move(isSignedIn))
{
    // The bottom entry has no opener and so no pending result; for a signed-out user it is the
    // sign-in screen.
    m_stack.append(guarded(QString::fromLatin1(kHome)));
}

// Openers still waiting get an invalid QVariant instead of hanging. push() touches no member of
// the router after its wait, so it can resume here.
Router::~Router() { dropPending(0); }

const QList<Route>& Router::routes()
{
    static const QList<Route> table = {
        {QStringLiteral("/"), QStringLiteral("HomeScreen")},
        {QStringLiteral("/auth/sign-in"), QStringLiteral("SignInScreen")},
        {QStringLiteral("/auth/sign-up"), QStringLiteral("SignUpScreen")},
        {QStringLiteral("/collection/:id"), QStringLiteral("CollectionDetailScreen")},
        {QStringLiteral("/item/:id"), QStringLiteral("ItemDetailScreen")},
        {QStringLiteral("/save"), QStringLiteral("SaveSheetScreen")},
        {QStringLiteral("/search"), QStringLiteral("SearchScreen")},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen")},
        {QStringLiteral("/hotkeys"), QStringLiteral("HotkeySettingsScreen")},
        {QStringLiteral("/theme"), QStringLiteral("ThemeCustomizerScreen")},
        {QStringLiteral("/import"), QStringLiteral("ImportExportScreen")},
        {QStringLiteral("/duplicates"), QStringLiteral("DuplicatesScreen")},
    };
    return table;
}

Location Router::parse(const QString& uri)
{
    Location location;
    location.uri = uri;
    const qsizetype mark = uri.indexOf(QLatin1Char('?'));
    QString rawPath = mark < 0 ? uri : uri.left(mark);
    const QString rawQuery = mark < 0 ? QString() : uri.mid(mark + 1);
    if (const qsizetype hash = rawPath.indexOf(QLatin1Char('#')); hash >= 0)
        rawPath.truncate(hash);
    if (rawPath.isEmpty())
        rawPath = QStringLiteral("/");
    location.path = decodeComponent(rawPath, false);

    for (const QString& pair : rawQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = decodeComponent(eq < 0 ? pair : pair.left(eq), true);
        const QString value = eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1), true);
        location.query.insert(key, value);
    }

    // Only addresses with a leading slash are matched. "/search/" finds no route because of its
    // trailing slash, while "/" has no segments and matches home.
    if (rawPath.startsWith(QLatin1Char('/'))) {
        const QStringList segments = rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A trailing slash names another location, except for the root.
        const bool trailingSlash = rawPath.size() > 1 && rawPath.endsWith(QLatin1Char('/'));
        for (const Route& route : routes()) {
            if (!trailingSlash && matchPattern(route.pattern, segments, location.params)) {
                location.pattern = route.pattern;
                location.screen = route.screen;
                return location;
            }
        }
    }
    location.screen = QStringLiteral("NotFound");
    location.error = QStringLiteral("no routes for location: %1").arg(uri);
    return location;
}

// An empty result means the location may stay. Unknown addresses are guarded too, so a signed-out
// user is sent to sign-in instead of seeing NotFound.
QString Router::redirectFor(const Location& location, bool signedIn)
{
    const bool authLocation = location.path.startsWith(QLatin1String("/auth"));
    if (!signedIn && !authLocation)
        return QString::fromLatin1(kSignIn);
    if (signedIn && authLocation)
        return QString::fromLatin1(kHome);
    return {};
}

Location Router::guarded(const QString& uri) const
{
    Location location = parse(uri);
    const QString target = redirectFor(location, m_isSignedIn && m_isSignedIn());
    // One redirect is enough: sign-in is allowed when signed out and home when signed in, so the
    // target needs no second check.
    return target.isEmpty() ? location : parse(target);
}

QString Router::location() const { return m_stack.isEmpty() ? QString() : m_stack.constLast().uri; }

void Router::replaceStack(Location location)
{
    // Going where the user already is keeps the screen (a sign-in completes
    // after the guard has already moved on to the same place).
    if (m_stack.size() == 1 && m_stack.constFirst() == location)
        return;
    dropPending(0);
    m_stack = {std::move(location)};
    // Set before the signal, so that listeners can tell a replaced stack from a push or a pop.
    m_lastChangeReplaced = true;
    emit stackChanged();
}

void Router::dropPending(qsizetype fromDepth)
{
    // Ends the waits from the top screen down. Each entry leaves the list before its opener is
    // told, so a nested call cannot finish it twice.
    while (m_pending.size() > fromDepth) {
        auto pending = m_pending.takeLast();
        pending->finish(QVariant());
    }
}

void Router::navigate(const QString& uri) { replaceStack(guarded(uri)); }

QCoro::Task<QVariant> Router::push(QString uri)
{
    const Location requested = parse(uri);
    const Location target = guarded(uri);
    if (!(target == requested)) {
        // The guard sends the user elsewhere: show its target alone.
        replaceStack(target);
        co_return QVariant();
    }
    // Shared with m_pending: pop() and dropPending() take it off the list, and the copy held here
    // keeps the signal's sender alive while it is awaited.
    auto pending = std::make_shared<PendingResult>();
    m_stack.append(target);
    m_pending.append(pending);
    m_lastChangeReplaced = false;
    emit stackChanged();
    // A listener of stackChanged may have closed the screen already. The finished signal would
    // then be past and waiting for it would never end.
    if (pending->done)
        co_return QVariant();
    const auto result = co_await qCoro(pending.get(), &PendingResult::finished);
    co_return result;
}

void Router::open(const QString& uri)
{
    // Starts push() without waiting and drops its result. The address is copied into the
    // coroutine, so the caller's string need not outlive the call.
    [](Router* router, QString target) -> QCoro::Task<> { co_await router->push(std::move(target)); }(this, uri);
}

void Router::pop(const QVariant& result)
{
    if (m_stack.size() <= 1) {
        // A screen reached by navigation (the open-save hotkey) has no way back
        // but home; a result has nobody to take it.
        navigate(QString::fromLatin1(kHome));
        return;
    }
    m_stack.removeLast();
    auto pending = m_pending.takeLast();
    m_lastChangeReplaced = false;
    emit stackChanged();
    // Told last, so the opener continues with its own screen already on top of the stack.
    pending->finish(result);
}

void Router::refresh()
{
    // Checks the top location alone. A redirect replaces the whole stack, which also ends every
    // waiting push().
    const QString target = redirectFor(m_stack.constLast(), m_isSignedIn && m_isSignedIn());
    if (!target.isEmpty())
        replaceStack(parse(target));
}

QString encodeUriComponent(const QString& text)
{
    // Letters, digits and "-._~" stay as they are by default, and the listed marks are added to
    // them. A slash is encoded, so "a b/c" becomes "a%20b%2Fc" and fits one path segment. The
    // output is plain ASCII, so fromLatin1() loses nothing.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!~*'()", QByteArray(), '%'));
}

} // namespace kepto

#include "router.moc"
