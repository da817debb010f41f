#pragma once

#include "platform/hotkey_registrar.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <functional>

namespace kepto {

// One shortcut as the desktop portal describes it: its id and a dictionary
// ("description", "preferred_trigger", "trigger_description").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Global shortcuts through the desktop portal (Wayland sessions): the desktop
// owns the keys; Kepto names its actions, proposes keys and hears Activated.
// Registrations collect and are bound together once the event loop turns, so
// the three hotkeys of one settings change reach the desktop as one set.
class PortalShortcuts : public QObject, public HotkeyRegistrar {
    Q_OBJECT
public:
    // Action name ("quickSave") to the text the desktop shows for it.
    using Descriptions = QHash<QString, QString>;

    // `version` is what offeredVersion() read; 0 makes every registration fail.
    PortalShortcuts(QDBusConnection bus, uint version, Descriptions descriptions, QObject* parent = nullptr);
    ~PortalShortcuts() override;

    // Whether this is a Wayland session, where X11 key grabs only see X11 windows.
    static bool waylandSession();
    // Tells a portal that cannot tell from the process (outside a sandbox) which
    // application this is, so the desktop keeps its shortcuts under that name.
    static void registerApplication(const QDBusConnection& bus, const QString& appId);
    // The GlobalShortcuts version the portal on the bus offers; 0 when it offers none.
    static uint offeredVersion(const QDBusConnection& bus);
    // The key in the portal's trigger syntax, e.g. "CTRL+SHIFT+S"; empty when
    // the key has no name there (the desktop then asks the user).
    static QString trigger(qint64 usage, const QList<HotKeyModifier>& modifiers);

    uint version() const { return m_version; }
    // Whether the desktop's own settings for these shortcuts can be opened from here.
    bool canConfigure() const { return m_version >= 2; }
    // Action name to the keys the desktop reports as bound (its own wording).
    QHash<QString, QString> boundTriggers() const { return m_bound; }
    // Why the last bind failed; empty when it succeeded.
    QString bindError() const { return m_error; }

    QCoro::Task<> unregisterAll() override;
    QCoro::Task<> registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown) override;

    // Opens the desktop's settings for Kepto's shortcuts (portal version 2).
    QCoro::Task<> configure(QString parentWindow = {});

Q_SIGNALS:
    // A bind ended (bound or failed); boundTriggers() and bindError() are current.
    void bindFinished();
    // The keys the desktop reports changed.
    void boundChanged();

private Q_SLOTS:
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

private:
    struct Entry {
        QString description;
        QString trigger;
        std::function<void()> onKeyDown;
    };

    void scheduleBind();
    QCoro::Task<> bind();
    QCoro::Task<> bindOnce();
    QCoro::Task<> createSession();
    void closeSession();
    QCoro::Task<QVariantMap> request(const QString& method, QVariantList arguments, QVariantMap options);
    void takeBound(const QVariant& shortcuts);

    QDBusConnection m_bus;
    uint m_version = 0;
    Descriptions m_descriptions;
    QHash<QString, Entry> m_entries;
    QHash<QString, QString> m_bound;
    QString m_session;
    QString m_error;
    bool m_bindScheduled = false;
    bool m_binding = false;
    bool m_rebind = false;
    int m_token = 0;
};

} // namespace kepto

Q_DECLARE_METATYPE(kepto::PortalShortcut)
