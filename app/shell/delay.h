#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QTimer>

namespace kepto {

// `elapsed` turns true once `active` has stayed true for `interval` ms, and false
// as soon as `active` does. A QML Timer runs on the animation clock, so stopping
// one wakes the render loop for a frame that shows nothing new; this one does not.
class Delay : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool elapsed READ elapsed NOTIFY elapsedChanged)

public:
    explicit Delay(QObject* parent = nullptr);

    bool active() const { return m_active; }
    void setActive(bool active);
    int interval() const { return m_timer.interval(); }
    void setInterval(int interval);
    bool elapsed() const { return m_elapsed; }

    void classBegin() override { m_complete = false; }
    // Starts only once every property is set, whatever their order.
    void componentComplete() override;

signals:
    void activeChanged();
    void intervalChanged();
    void elapsedChanged();

private:
    void setElapsed(bool elapsed);

    QTimer m_timer;
    bool m_active = false;
    bool m_complete = true;
    bool m_elapsed = false;
};

} // namespace kepto
