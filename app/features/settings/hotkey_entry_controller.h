#pragma once

#include "shell/app_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <QCoroTask>

namespace kepto {

// The hotkey row of the settings screen: how many hotkeys are on, asked when
// the row is first shown and again when the hotkey screen it opens is closed.
class HotkeyEntryController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(kepto::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // e.g. "1개 켜짐".
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)

public:
    explicit HotkeyEntryController(QObject* parent = nullptr);

    AppServices* services() const { return m_services; }
    void setServices(AppServices* services);
    int count() const { return m_count; }
    QString countText() const { return QString::number(m_count) + QStringLiteral("개 켜짐"); }

    // Opens "/hotkeys" on top and counts again when it is closed.
    Q_INVOKABLE void open();
    // Asks the hotkey service for the count; completes when it has answered.
    QCoro::Task<> refresh();
    // The open() started last, up to its recount.
    QCoro::Task<> openAndRecount();

    void classBegin() override { m_building = true; }
    void componentComplete() override;

signals:
    void servicesChanged();
    void countChanged();

private:
    void start();

    QPointer<AppServices> m_services;
    bool m_building = false;
    bool m_started = false;
    int m_count = 0;
    quint64 m_generation = 0;
};

} // namespace kepto
