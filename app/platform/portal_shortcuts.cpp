/*
 * Offers global hotkeys through the desktop portal's GlobalShortcuts interface. Registering or
 * dropping hotkeys just edits m_entries and schedules a bind; the bind then sends the whole set in
 * one call, creating a session first when there is none. Each portal call goes through request(),
 * which waits for the reply and then for a separate Response signal. Key presses come back as
 * Activated signals, matched by session and by action name. A version of 0 means that the portal
 * offers no shortcuts and turns the object off.
 */
#include "platform/portal_shortcuts.h"

#include "core/errors.h"
#include "core/guarded.h"

#include <QCoroSignal>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>

namespace kepto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
// Reading the portal's version at start-up must not hold the window up for long.
constexpr int kProbeTimeoutMs = 3000;
// A bound set's size is ours, but a desktop's answer is outside input.
constexpr int kMaxShortcuts = 64;

// The names the portal's trigger syntax gives keys other than letters, digits and F-keys.
QString keyName(int key)
{
    // Letters are consecutive in HID and in Unicode: 0x06 gives "A" + 2, which is "C".
    if (key >= 0x04 && key <= 0x1D)
        return QString(QChar(u'A' + (key - 0x04)));
    // Stops at 9, since 0 follows it at 0x27 and is handled in the switch.
    if (key >= 0x1E && key <= 0x26)
        return QString::number(key - 0x1E + 1);
    if (key >= 0x3A && key <= 0x45)
        return QStringLiteral("F%1").arg(key - 0x3A + 1);
    if (key >= 0x68 && key <= 0x73)
        return QStringLiteral("F%1").arg(key - 0x68 + 13);
    switch (key) {
    case 0x27: return QStringLiteral("0");
    case 0x28: return QStringLiteral("Return");
    case 0x29: return QStringLiteral("Escape");
    case 0x2A: return QStringLiteral("BackSpace");
    case 0x2B: return QStringLiteral("Tab");
    case 0x2C: return QStringLiteral("space");
    case 0x2D: return QStringLiteral("minus");
    case 0x2E: return QStringLiteral("equal");
    case 0x2F: return QStringLiteral("bracketleft");
    case 0x30: return QStringLiteral("bracketright");
    case 0x31: return QStringLiteral("backslash");
    case 0x33: return QStringLiteral("semicolon");
    case 0x34: return QStringLiteral("apostrophe");
    case 0x35: return QStringLiteral("grave");
    case 0x36: return QStringLiteral("comma");
    case 0x37: return QStringLiteral("period");
    case 0x38: return QStringLiteral("slash");
    case 0x46: return QStringLiteral("Print");
    case 0x48: return QStringLiteral("Pause");
    case 0x49: return QStringLiteral("Insert");
    case 0x4A: return QStringLiteral("Home");
    case 0x4B: return QStringLiteral("Page_Up");
    case 0x4C: return QStringLiteral("Delete");
    case 0x4D: return QStringLiteral("End");
    case 0x4E: return QStringLiteral("Page_Down");
    case 0x4F: return QStringLiteral("Right");
    case 0x50: return QStringLiteral("Left");
    case 0x51: return QStringLiteral("Down");
    case 0x52: return QStringLiteral("Up");
    // Without a name trigger() returns an empty string, and the shortcut is bound with no
    // preferred trigger.
    default: return {};
    }
}

// Object path elements allow only [A-Za-z0-9_].
QString pathElement(QString name)
{
    // A unique bus name such as ":1.42" becomes "1_42", the form the portal uses in its request
    // paths.
    name.remove(0, name.startsWith(QLatin1Char(':')) ? 1 : 0);
    for (QChar& c : name)
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            c = QLatin1Char('_');
    return name;
}

// The Response of one portal request, kept should it come before anyone waits.
class PendingResponse : public QObject {
    Q_OBJECT
public:
    // Tells an answer that is already here from one still to come; request() checks it before
    // waiting.
    bool received = false;
    uint code = 2;
    QVariantMap results;

Q_SIGNALS:
    void arrived();

public Q_SLOTS:
    void onResponse(uint response, const QVariantMap& values)
    {
        // The fields are set before the signal, because the coroutine it wakes reads them.
        received = true;
        code = response;
        results = values;
        Q_EMIT arrived();
    }
};

QList<PortalShortcut> shortcutsFrom(const QVariant& value)
{
    // A missing result arrives as an invalid QVariant and yields an empty list.
    if (!value.canConvert<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Checked before reading, since the extraction below assumes exactly this layout: an array of
    // an id with its property map.
    if (argument.currentSignature() != QLatin1String("a(sa{sv})"))
        return {};
    QList<PortalShortcut> list;
    argument.beginArray();
    while (!argument.atEnd() && list.size() < kMaxShortcuts) {
        PortalShortcut shortcut;
        argument >> shortcut;
        list.append(shortcut);
    }
    argument.endArray();
    return list;
}

void registerTypes()
{
    // The static's initialiser runs once per process, however many objects are made. Without the
    // registration QtDBus could not marshal the shortcut list as a call argument.
    static const bool done = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

// The order written here, id and then properties, is the wire layout (sa{sv}); the reading
// operator below must keep to the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcuts::PortalShortcuts(QDBusConnection bus, uint version, Descriptions descriptions, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_version(version)
    , m_descriptions(std::move(descriptions))
{
    registerTypes();
    // No signals are connected then; registerHotKey() throws and scheduleBind() does nothing.
    if (m_version == 0)
        return;
    // Connected once for the object's life and not per session; the handlers compare the session
    // path themselves.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                  SLOT(onActivated(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(onShortcutsChanged(QDBusMessage)));
}

// Sends the close without waiting for a reply.
PortalShortcuts::~PortalShortcuts() { closeSession(); }

// Either sign is enough, so a session that sets just one of the variables is still recognised.
bool PortalShortcuts::waylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Blocks the caller for up to kProbeTimeoutMs. The reply is dropped, so a refusal is not reported.
void PortalShortcuts::registerApplication(const QDBusConnection& bus, const QString& appId)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << appId << QVariantMap{};
    // Older portals lack the registry; they take the name from elsewhere.
    bus.call(call, QDBus::Block, kProbeTimeoutMs);
}

// Blocks for up to kProbeTimeoutMs. A missing bus, an error, a timeout and an empty reply all give
// 0, the value the constructor takes as "not offered".
uint PortalShortcuts::offeredVersion(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before the
    // number can be read.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

// Usage 0x70006 with shift and control gives "CTRL+SHIFT+C", in whatever order the modifiers are
// listed. Empty when the usage is not on the keyboard page or its key has no name.
QString PortalShortcuts::trigger(qint64 usage, const QList<HotKeyModifier>& modifiers)
{
    if ((usage >> 16) != 0x7)
        return {};
    const QString key = keyName(int(usage & 0xFFFF));
    if (key.isEmpty())
        return {};
    // A fixed order, so the same combination always reads the same.
    const std::pair<HotKeyModifier, const char*> order[] = {
        {HotKeyModifier::control, "CTRL"}, {HotKeyModifier::alt, "ALT"},
        {HotKeyModifier::shift, "SHIFT"},  {HotKeyModifier::meta, "LOGO"}};
    QStringList parts;
    for (const auto& [modifier, name] : order)
        if (modifiers.contains(modifier))
            parts.append(QLatin1String(name));
    parts.append(key);
    return parts.join(QLatin1Char('+'));
}

// The task ends before the portal knows of the change: the bind runs on a later turn of the event
// loop. Registrations made before then join it, so replacing the whole set needs one bind.
QCoro::Task<> PortalShortcuts::unregisterAll()
{
    m_entries.clear();
    scheduleBind();
    co_return;
}

QCoro::Task<> PortalShortcuts::registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown)
{
    if (m_version == 0)
        throw StateError(QStringLiteral("the desktop portal offers no global shortcuts"));
    // The action is the shortcut's id at the portal and the key of m_entries; the identifier would
    // not do, as it changes with each registration.
    if (hotkey.action.isEmpty())
        throw StateError(QStringLiteral("a portal shortcut needs the action's name"));
    // Registering an action again replaces its entry. An action without a description is shown
    // under its own name.
    m_entries.insert(hotkey.action, Entry{m_descriptions.value(hotkey.action, hotkey.action),
                                          trigger(hotkey.usage, hotkey.modifiers), std::move(onKeyDown)});
    scheduleBind();
    co_return;
}

QCoro::Task<> PortalShortcuts::configure(QString parentWindow)
{
    // There is nothing to configure before a bind has created a session.
    if (!canConfigure() || m_session.isEmpty())
        co_return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ConfigureShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << parentWindow << QVariantMap{};
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call));
    // Nothing of this object is used after the wait, and the reply is not examined.
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
}

void PortalShortcuts::scheduleBind()
{
    // A bind already scheduled will read m_entries when it runs, so it picks up this change as
    // well.
    if (m_version == 0 || m_bindScheduled)
        return;
    m_bindScheduled = true;
    // With this object as the timer's context, the call is dropped if the object is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before binding, so that a change made while the bind waits can schedule another.
        m_bindScheduled = false;
        bind();
    });
}

QCoro::Task<> PortalShortcuts::bind()
{
    // One bind at a time; changes meanwhile are bound once it ends.
    if (m_binding) {
        // Leaves the work to the running bind, whose loop goes round once more with the current
        // entries.
        m_rebind = true;
        co_return;
    }
    m_binding = true;
    do {
        // Reset before bindOnce() copies m_entries: a request arriving after that copy sets it
        // again and is not lost.
        m_rebind = false;
        try {
            co_await bindOnce();  // ends here when this went away
            m_error.clear();
        } catch (const AppError& error) {
            // Kept as text and not thrown on, since the timer that starts the bind discards its
            // task. A successful later round clears it.
            m_error = error.message();
        }
    } while (m_rebind);
    m_binding = false;
    // Both signals are sent after a failure too; m_error then holds the reason.
    Q_EMIT boundChanged();
    Q_EMIT bindFinished();
}

// Works on a copy of the entries taken at the start, so changes during the waits do not disturb
// it. An empty set is sent as well, which is how dropped hotkeys reach the portal.
QCoro::Task<> PortalShortcuts::bindOnce()
{
    QList<PortalShortcut> shortcuts;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QVariantMap properties{{QStringLiteral("description"), it->description}};
        // Left out when empty, so the desktop is given no preference instead of a blank one.
        if (!it->trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), it->trigger);
        shortcuts.append({it.key(), properties});
    }
    // Some desktops bind a session's shortcuts only once: a refused re-bind gets a new session.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Outside the try, so a failure to create the session ends the bind at once. Round 0
        // reuses a session that exists; round 1 always finds it empty, because the catch below
        // closed it.
        if (m_session.isEmpty())
            co_await createSession();
        try {
            // Arguments apart from the co_await: g++ 12 mishandles temporaries inside one.
            const QVariantList arguments{QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
                                         QString()};
            QCoro::Task<QVariantMap> call = request(QStringLiteral("BindShortcuts"), arguments, QVariantMap());
            const QVariantMap results = co_await whileAlive(this, std::move(call));
            takeBound(results.value(QStringLiteral("shortcuts")));
            co_return;
        } catch (const AppError&) {
            // The second refusal came from a fresh session, so it goes to bind(), which records
            // it.
            if (attempt == 1)
                throw;
            closeSession();
        }
    }
}

QCoro::Task<> PortalShortcuts::createSession()
{
    // The counter is shared with request(), so tokens do not repeat within this object: from 0,
    // the session takes kepto_session_1 and its request kepto_2.
    const QString token = QStringLiteral("kepto_session_%1").arg(++m_token);
    const QVariantMap options{{QStringLiteral("session_handle_token"), token}};
    QCoro::Task<QVariantMap> call = request(QStringLiteral("CreateSession"), QVariantList(), options);
    const QVariantMap results = co_await whileAlive(this, std::move(call));
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Older portals answer with a string, newer ones with an object path.
    m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    // An absent handle also ends up as an empty string, and an empty m_session means "no session"
    // everywhere else.
    if (m_session.isEmpty())
        throw StateError(QStringLiteral("the desktop portal created no shortcut session"));
}

void PortalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")));
    // Cleared without waiting for the reply: the next bind creates a new session, and late signals
    // carrying the old path no longer match.
    m_session.clear();
}

// Makes one portal call in two stages: the method's reply just names a request object, and the
// result follows in that object's Response signal. Returns the results or throws StateError when
// the call fails, is cancelled or is refused.
QCoro::Task<QVariantMap> PortalShortcuts::request(const QString& method, QVariantList arguments, QVariantMap options)
{
    // The bus by value: the frame may outlive this object.
    QDBusConnection bus = m_bus;
    const QString token = QStringLiteral("kepto_%1").arg(++m_token);
    options.insert(QStringLiteral("handle_token"), token);
    // The path the portal is expected to use, worked out beforehand: ":1.42" and token kepto_7
    // give kPath followed by "/request/1_42/kepto_7".
    QString path = kPath + QStringLiteral("/request/") + pathElement(bus.baseService()) + QLatin1Char('/') + token;

    // Listening before the call: the portal may answer before its reply is read.
    PendingResponse response;
    bus.connect(kService, path, kRequest, QStringLiteral("Response"), &response,
                  SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // The options go last, as both methods called here expect: CreateSession takes nothing else,
    // BindShortcuts takes them after the parent window.
    arguments.append(options);
    call.setArguments(arguments);
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    // A failed call brings no Response, so waiting for one would never end.
    if (watcher.isError()) {
        bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response,
                         SLOT(onResponse(uint, QVariantMap)));
        throw StateError(QStringLiteral("%1: %2").arg(method, watcher.error().message()));
    }
    // A reply without a handle gives an empty path, and the predicted one stays in use.
    const QString given = watcher.reply().arguments().value(0).value<QDBusObjectPath>().path();
    if (!given.isEmpty() && given != path) {
        // A portal that ignores handle_token: follow the handle it gave.
        bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response,
                         SLOT(onResponse(uint, QVariantMap)));
        path = given;
        bus.connect(kService, path, kRequest, QStringLiteral("Response"), &response,
                      SLOT(onResponse(uint, QVariantMap)));
    }
    // The signal may have come while the reply was awaited; waiting for it again would then hang.
    if (!response.received)
        co_await qCoro(&response, &PendingResponse::arrived);
    bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response,
                     SLOT(onResponse(uint, QVariantMap)));
    // 0 is success and 1 a cancel by the user; other codes are reported as refused.
    if (response.code != 0)
        throw StateError(QStringLiteral("%1 was %2").arg(method, response.code == 1 ? QStringLiteral("cancelled")
                                                                                     : QStringLiteral("refused")));
    co_return response.results;
}

// Replaces the whole set, so a shortcut missing from the list is no longer bound, and an
// unreadable list leaves none. A shortcut without a trigger description is kept with an empty one.
void PortalShortcuts::takeBound(const QVariant& shortcuts)
{
    QHash<QString, QString> bound;
    for (const PortalShortcut& shortcut : shortcutsFrom(shortcuts))
        bound.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    m_bound = bound;
}

void PortalShortcuts::onActivated(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Skips signals of other sessions, including one this object has already closed.
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    // The entry may have been dropped since the portal bound it; the press is then ignored.
    const auto entry = m_entries.constFind(arguments.at(1).toString());
    if (entry != m_entries.cend() && entry->onKeyDown)
        entry->onKeyDown();
}

void PortalShortcuts::onShortcutsChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    // The signal carries the full list, so it is taken like a bind's result and needs no new bind.
    takeBound(arguments.at(1));
    Q_EMIT boundChanged();
}

} // namespace kepto

#include "portal_shortcuts.moc"
