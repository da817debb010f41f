#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kepto {

// One entry of the tray's context menu; an empty key is a separator.
struct TrayMenuItem {
    QString key;
    QString label;
    static TrayMenuItem separator() { return {}; }
};

// The system tray icon and its context menu.
class Tray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Each of these throws when the system has no tray.
    virtual void setIcon(const QString& imagePath) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setContextMenu(const QList<TrayMenuItem>& items) = 0;
    virtual void popUpContextMenu() = 0;
    // Whether the icon sits in a tray the desktop shows now; without one, hiding the
    // window would leave no way back to it.
    virtual bool isShown() const = 0;

signals:
    void leftMouseDown();
    void rightMouseDown();
    void menuItemClicked(const QString& key);
};

// Tray over QSystemTrayIcon.
class SystemTray : public Tray {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;

    void setIcon(const QString& imagePath) override;
    void setToolTip(const QString& text) override;
    void setContextMenu(const QList<TrayMenuItem>& items) override;
    void popUpContextMenu() override;
    bool isShown() const override;

    // A StatusNotifierItem host is registered, or an XEmbed tray holds its selection.
    static bool systemTrayAvailable();

private:
    QSystemTrayIcon& icon();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

} // namespace kepto
