/*
 * Drives a single-shot timer from the active flag and publishes the outcome as elapsed. Under QML,
 * classBegin() holds the timer back until componentComplete(); an object made in C++ counts as
 * complete from the start.
 */
#include "shell/delay.h"

namespace kepto {

Delay::Delay(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    // Even at 0 ms the timeout comes through the event loop, not directly from setActive().
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, [this] { setElapsed(true); });
}

void Delay::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        if (m_complete)
            m_timer.start();
    } else {
        m_timer.stop();
        setElapsed(false);
    }
    emit activeChanged();
}

void Delay::componentComplete()
{
    m_complete = true;
    if (m_active && !m_elapsed)
        m_timer.start();
}

void Delay::setInterval(int interval)
{
    interval = qMax(0, interval);
    if (interval == m_timer.interval())
        return;
    // A running wait starts over with the new length (QTimer restarts an active timer).
    m_timer.setInterval(interval);
    emit intervalChanged();
}

void Delay::setElapsed(bool elapsed)
{
    if (elapsed == m_elapsed)
        return;
    m_elapsed = elapsed;
    emit elapsedChanged();
}

} // namespace kepto
