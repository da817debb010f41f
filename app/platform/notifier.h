#pragma once

#include <QCoroTask>
#include <QString>

namespace kepto {

// Whether notifications need the application's launcher entry (the start-menu
// shortcut on Windows, a desktop entry on Linux) and whether set-up makes it.
enum class ShortcutPolicy { requireCreate, requireNoCreate, ignore };

// Desktop notifications.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual QCoro::Task<> setup(QString appName, ShortcutPolicy policy) = 0;
    // Shows a notification that is not silent; does not wait for it to appear.
    virtual void show(const QString& title, const QString& body) = 0;
};

// Notifier over the freedesktop notification service on the session bus.
class DesktopNotifier : public Notifier {
public:
    // `desktopEntryPath` empty: <XDG data home>/applications/kepto.desktop.
    explicit DesktopNotifier(QString desktopEntryPath = {});

    QCoro::Task<> setup(QString appName, ShortcutPolicy policy) override;
    void show(const QString& title, const QString& body) override;

    const QString& desktopEntryPath() const { return m_entryPath; }

private:
    QString m_entryPath;
    QString m_appName;
};

} // namespace kepto
