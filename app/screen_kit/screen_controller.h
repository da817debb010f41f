#pragma once

#include "screen_kit/controller_base.h"

#include <QQmlEngine>
#include <QQmlParserStatus>

namespace kepto {

// A screen's controller that does its first work once: when QML has set all of its
// properties, it has the services and whatever else isReady() asks for. A setter of
// something isReady() reads calls tryStart(); tests that build one in C++ call
// componentComplete() (or never classBegin()) to the same end.
class ScreenController : public kepto::ControllerBase, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

public:
    void classBegin() override { m_building = true; }
    void componentComplete() override;

protected:
    explicit ScreenController(QObject* parent = nullptr);

    void servicesSet() override { tryStart(); }
    void tryStart();
    bool hasStarted() const { return m_started; }

    // What the controller needs besides the services before it starts (a route's id).
    virtual bool isReady() const { return true; }
    // The first work, run once.
    virtual void start() = 0;

private:
    bool m_building = false;
    bool m_started = false;
};

} // namespace kepto
