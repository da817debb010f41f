// The floor for start-up figures: a bare Qt Quick Controls window with the
// application's style and fonts, nothing else. Prints what kepto prints with
// KEPTO_BENCH_FIRST_FRAME set (see app/main.cpp) and exits after the first frame.
#include "shell/qml_root.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>

#include "shell/first_frame.h"

Q_IMPORT_QML_PLUGIN(KeptoPlugin)

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kepto::QmlRoot::prepareApplication();
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1100; height: 760; visible: true; title: "bare"
    Label { anchors.centerIn: parent; text: "Kepto 시작" }
}
)");
    const auto roots = engine.rootObjects();
    if (roots.isEmpty())
        return 1;
    kepto::reportFirstFrame(qobject_cast<QQuickWindow*>(roots.constFirst()), true);
    return QApplication::exec();
}
