#pragma once

#include "core/guarded.h"
#include "screen_kit/screen_controller.h"

#include <QObject>
#include <QQmlEngine>

#include <QCoroTask>

namespace kepto {

// The hotkey row of the settings screen: how many hotkeys are on, asked when
// the row is first shown and again when the hotkey screen it opens is closed.
class HotkeyEntryController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // e.g. "1개 켜짐".
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)

public:
    explicit HotkeyEntryController(QObject* parent = nullptr);

    int count() const { return m_count; }
    QString countText() const { return QString::number(m_count) + QStringLiteral("개 켜짐"); }

    // Opens "/hotkeys" on top and counts again when it is closed.
    Q_INVOKABLE void open();
    // Asks the hotkey service for the count; completes when it has answered.
    QCoro::Task<> refresh();
    // The open() started last, up to its recount.
    QCoro::Task<> openAndRecount();

signals:
    void countChanged();

private:
    void start() override;

    int m_count = 0;
    LatestLoad m_counts;  // a later count wins over one still running
};

} // namespace kepto
