#include "shell/delay.h"
#include "shell/qml_root.h"
#include "support/bare_qml.h"

#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kepto;

namespace {

// Waits until the window has drawn nothing for `quiet` ms; the frames drawn meanwhile.
int framesUntilQuiet(QQuickWindow* window, int quiet = 600)
{
    QSignalSpy frames(window, &QQuickWindow::frameSwapped);
    int seen = -1;
    while (seen != frames.count()) {
        seen = int(frames.count());
        QTest::qWait(quiet);
    }
    return seen;
}

// A load that ends with a grid of entries and a busy indicator that goes off
// draws the grid once: no frame follows for the indicator's wait, which ran on
// the animation clock, nor for entries made ahead beyond the view's edge.
TEST(QuietFrames, ALoadedGridDrawsOnce)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QmlRoot::prepareApplication();
    test::BareQml bare;

    QQmlComponent component(&bare.qml.engine());
    component.setData("import QtQuick\nimport Kepto\n"
                      "Window { width: 400; height: 300; visible: true\n"
                      "  property alias indicator: indicator\n"
                      "  property alias grid: grid\n"
                      "  KBusyIndicator { id: indicator; active: true }\n"
                      "  KGridView { id: grid; anchors.fill: parent; cellWidth: 100; cellHeight: 100\n"
                      "    delegate: Rectangle { width: 90; height: 90; color: \"teal\" } } }\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    framesUntilQuiet(window, 300);

    auto* grid = root->property("grid").value<QObject*>();
    auto* indicator = root->property("indicator").value<QObject*>();
    indicator->setProperty("active", false);
    grid->setProperty("model", 60);
    EXPECT_EQ(framesUntilQuiet(window), 1);
    EXPECT_EQ(grid->property("count").toInt(), 60);

    // Scrolled, it shows the entries there and makes the next row ahead, beyond its edge.
    grid->setProperty("contentY", 1000);
    const auto entry = [grid](int index) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    };
    QTRY_VERIFY(entry(42) != nullptr);
    QTRY_VERIFY(entry(53) != nullptr);
}

// The delay elapses only while active, and starts over each time.
TEST(QuietFrames, DelayElapsesOnlyWhileActive)
{
    Delay delay;
    QSignalSpy elapsed(&delay, &Delay::elapsedChanged);
    delay.setInterval(50);
    delay.setActive(true);
    EXPECT_FALSE(delay.elapsed());
    QTRY_VERIFY(delay.elapsed());
    delay.setActive(false);
    EXPECT_FALSE(delay.elapsed());
    EXPECT_EQ(elapsed.count(), 2);

    delay.setActive(true);
    delay.setActive(false);
    QTest::qWait(120);
    EXPECT_FALSE(delay.elapsed()) << "a wait cut short does not elapse later";
}

} // namespace
