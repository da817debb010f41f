#pragma once

#include "screen_kit/app_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

namespace kepto {

// What every screen's controller holds: the application's services, handed over by its view
// (`SomeController { services: Services }`) or by a test.
class ControllerBase : public QObject {
    Q_OBJECT
    QML_ANONYMOUS

    Q_PROPERTY(kepto::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)

public:
    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);

signals:
    void servicesChanged();

protected:
    explicit ControllerBase(QObject* parent = nullptr);

    // After the services changed and servicesChanged() went out.
    virtual void servicesSet() {}

    // A part of the services, as `part(&AppServices::router)`; null while there are none
    // (a screen built alone, as in screenshots and some tests).
    template <typename Part>
    Part* part(Part* (AppServices::*get)() const) const
    {
        return m_services ? (m_services.data()->*get)() : nullptr;
    }

private:
    QPointer<AppServices> m_services;
};

} // namespace kepto
