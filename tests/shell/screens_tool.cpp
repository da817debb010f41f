// Renders the shell's screens in the light default and the midnight theme to
// PNG files, for looking at them. Usage: kepto_screens <output folder>
#include "core/router.h"
#include "core/theme_controller.h"
#include "platform/preferences.h"
#include "shell/qml_root.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(KeptoPlugin)

using namespace kepto;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QmlRoot::prepareApplication();

    QTemporaryDir dir;
    Preferences preferences(dir.filePath("preferences.json"));
    ThemeController themeController(preferences);
    Router router([] { return true; });
    QmlRoot qml({.router = &router, .theme = &themeController, .preferences = &preferences});
    QQmlEngine& engine = qml.engine();
    NoticeHost& notices = qml.notices();
    DialogHost& dialogs = qml.dialogs();
    QQuickWindow* window = qml.load();
    if (!window)
        return 1;
    window->setProperty("started", true);
    window->show();
    auto* stack = window->property("screens").value<QQuickItem*>();

    const auto shoot = [&](const QString& name) {
        (void)QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 3000);
        QTest::qWait(400);
        window->grabWindow().save(out.filePath(name + QStringLiteral(".png")));
    };

    for (const AppMood mood : {AppMood::clean, AppMood::midnight}) {
        themeController.setPreset(mood);
        const QString prefix = appMoodName(mood) + QLatin1Char('-');
        router.navigate(QStringLiteral("/nowhere"));
        shoot(prefix + QStringLiteral("error"));
        router.navigate(QStringLiteral("/"));
        router.open(QStringLiteral("/save?collection=c-42&url=https%3A%2F%2Fexample.com%2Fread%3Fid%3D7"));
        shoot(prefix + QStringLiteral("placeholder"));
        // Loaded here, synchronously, so that the stack gets a ready component.
        QQmlComponent gallery(&engine, QUrl::fromLocalFile(QStringLiteral(KEPTO_GALLERY)), QQmlComponent::PreferSynchronous);
        (void)QTest::qWaitFor([&] { return !gallery.isLoading(); }, 5000);
        if (!gallery.isReady())
            qWarning() << gallery.errors();
        QJSValue stackValue = engine.newQObject(stack);
        stackValue.property(QStringLiteral("push")).callWithInstance(stackValue, {engine.newQObject(&gallery)});
        notices.show(QStringLiteral("저장 실패: Bad state: 로그인이 필요합니다"));
        shoot(prefix + QStringLiteral("controls"));
        for (QObject* object : window->findChildren<QObject*>())
            if (object->objectName() == QLatin1String("sheet"))
                QMetaObject::invokeMethod(object, "open");
        shoot(prefix + QStringLiteral("sheet"));
        for (QObject* object : window->findChildren<QObject*>())
            if (object->objectName() == QLatin1String("sheet"))
                QMetaObject::invokeMethod(object, "close");
        [](DialogHost& host) -> QCoro::Task<> { co_await host.confirm("항목을 삭제할까요?", "삭제한 항목은 되돌릴 수 없어요.", "삭제"); }(dialogs);
        shoot(prefix + QStringLiteral("dialog"));
        for (QObject* object : window->findChildren<QObject*>())
            if (object->property("requestId").isValid())
                QMetaObject::invokeMethod(object, "reject");
        QTest::qWait(300);
    }
    return 0;
}
