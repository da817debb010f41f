// The shared tooltip in every preset: an opaque surface, whatever lies under
// it, with letters that stand out from it.
#include "core/utils/hex_color.h"
#include "shell/qml_root.h"
#include "support/bare_qml.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kepto;

namespace {

class ToolTips : public ::testing::TestWithParam<AppMood> {};

TEST_P(ToolTips, OpaqueAndReadableOverAnyContent)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QmlRoot::prepareApplication();
    test::BareQml bare;
    bare.theme.setPreset(GetParam());

    // A loud colour under the button and where its tooltip opens: any see-through shows it.
    QQmlComponent component(&bare.qml.engine());
    component.setData("import QtQuick\nimport Kepto\n"
                      "Window { width: 320; height: 160; visible: true; color: \"#FF00FF\"\n"
                      "  property alias button: button\n"
                      "  KIconButton { id: button; x: 140; y: 20; symbol: \"settings\"; toolTip: \"설정\" } }\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* button = root->property("button").value<QQuickItem*>();

    // From outside the button onto it: the pointer may still rest where an earlier window had it.
    QTest::mouseMove(window, QPoint(2, 150));
    QTest::mouseMove(window, button->mapToScene(QPointF(20, 20)).toPoint());
    QObject* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        tip = button->findChild<QObject*>(QStringLiteral("toolTip"));
        return tip && tip->property("opened").toBool() && tip->property("opacity").toDouble() == 1.0;
    })) << "no tooltip shows on hover";
    EXPECT_EQ(tip->property("text").toString(), QStringLiteral("설정"));

    auto* surface = tip->property("background").value<QQuickItem*>();
    auto* letters = tip->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(surface && letters);
    const QColor fill = surface->property("color").value<QColor>();
    const QColor ink = letters->property("color").value<QColor>();
    EXPECT_EQ(fill.alpha(), 255);
    EXPECT_GE(contrastRatio(fill, ink), 7.0) << appMoodName(GetParam()).toStdString();

    // Drawn as it is: the pixel beside the letters is the surface's colour, not a blend with what lies under.
    const QImage picture = window->grabWindow();
    const QPoint inside = surface->mapToScene(QPointF(4, surface->height() / 2)).toPoint();
    EXPECT_EQ(picture.pixelColor(inside).rgb(), fill.rgb()) << appMoodName(GetParam()).toStdString();

    // Escape closes it while the button has the keyboard.
    button->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->property("visible").toBool(); })) << "Escape leaves it open";
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, ToolTips, ::testing::ValuesIn(allAppMoods),
                         [](const auto& info) { return appMoodName(info.param).toStdString(); });

} // namespace
