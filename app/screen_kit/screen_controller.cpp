#include "screen_kit/screen_controller.h"

namespace kepto {

ScreenController::ScreenController(QObject* parent)
    : QObject(parent)
{
}

void ScreenController::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    m_services = services;
    emit servicesChanged();
    tryStart();
}

void ScreenController::componentComplete()
{
    m_building = false;
    tryStart();
}

void ScreenController::tryStart()
{
    if (m_building || m_started || !m_services || !isReady())
        return;
    m_started = true;
    start();
}

} // namespace kepto
