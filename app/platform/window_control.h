#pragma once

#include <QObject>
#include <QRect>

#include <optional>

class QWindow;

namespace kepto {

// The main window as start-up and the hotkeys drive it.
class WindowControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void show() = 0;
    // Raises the window and asks for keyboard focus.
    virtual void focus() = 0;
    virtual void hide() = 0;
    // Iconifies the window: it stays in the desktop's task list.
    virtual void minimize() = 0;
    // Closes the window for good; the application ends with it.
    virtual void destroy() = 0;
    virtual void setPreventClose(bool on) = 0;
    virtual bool isPreventClose() const = 0;

signals:
    // The user asked the window to close while close prevention was on.
    void closeRequested();
};

// WindowControl over a real QWindow (the QML root window).
class QtWindowControl : public WindowControl {
    Q_OBJECT
public:
    explicit QtWindowControl(QWindow* window, QObject* parent = nullptr);

    void show() override;
    void focus() override;
    void hide() override;
    void minimize() override;
    void destroy() override;
    void setPreventClose(bool on) override;
    bool isPreventClose() const override { return m_preventClose; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow* m_window;
    bool m_preventClose = false;
    // Frame position and size when last hidden.
    std::optional<QRect> m_lastGeometry;
};

} // namespace kepto
