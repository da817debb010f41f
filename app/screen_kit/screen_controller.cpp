/*
 * Holds back a screen's first work until QML construction, the services and isReady() all allow
 * it, then runs it once.
 */
#include "screen_kit/screen_controller.h"

namespace kepto {

ScreenController::ScreenController(QObject* parent)
    : ControllerBase(parent)
{
}

void ScreenController::componentComplete()
{
    m_building = false;
    tryStart();
}

void ScreenController::tryStart()
{
    if (m_building || m_started || !services() || !isReady())
        return;
    // Set before start(), so a tryStart() reached from inside start() returns at once.
    m_started = true;
    start();
}

} // namespace kepto
