#include "platform/window_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace kepto {

QtWindowControl::QtWindowControl(QWindow* window, QObject* parent)
    : WindowControl(parent)
    , m_window(window)
{
    m_window->installEventFilter(this);
}

void QtWindowControl::show()
{
    if (m_window->visibility() == QWindow::Minimized)
        m_window->showNormal();
    else
        m_window->show();
}

void QtWindowControl::focus()
{
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowControl::hide() { m_window->hide(); }

void QtWindowControl::destroy()
{
    m_preventClose = false;
    m_window->close();
    m_window->destroy();
    QCoreApplication::quit();
}

void QtWindowControl::setPreventClose(bool on) { m_preventClose = on; }

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        emit closeRequested();
        return true;
    }
    return WindowControl::eventFilter(watched, event);
}

} // namespace kepto
