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
    // Mapped again, a window goes where the window manager first placed it unless its
    // position is given: give the one it had when it was hidden.
    if (m_lastGeometry && !m_window->isVisible()) {
        m_window->resize(m_lastGeometry->size());
        m_window->setFramePosition(m_lastGeometry->topLeft());
    }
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

void QtWindowControl::hide()
{
    // A maximised or full-screen window keeps its state instead.
    if (m_window->isVisible() && m_window->visibility() == QWindow::Windowed)
        m_lastGeometry = QRect(m_window->framePosition(), m_window->size());
    m_window->hide();
}

void QtWindowControl::minimize() { m_window->showMinimized(); }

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
