/*
 * Stores the services and, only when the pointer really changes, notifies listeners before the
 * subclass hook.
 */
#include "screen_kit/controller_base.h"

namespace kepto {

ControllerBase::ControllerBase(QObject* parent)
    : QObject(parent)
{
}

void ControllerBase::setServices(AppServices* services)
{
    if (m_services == services)
        return;
    m_services = services;
    emit servicesChanged();
    servicesSet();
}

} // namespace kepto
