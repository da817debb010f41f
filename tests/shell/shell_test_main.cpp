#include <QApplication>
#include <QQmlExtensionPlugin>

#include <gmock/gmock.h>

Q_IMPORT_QML_PLUGIN(KeptoPlugin)

// Shell tests run offscreen with the widgets application the tray needs.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
