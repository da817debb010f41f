#include "shell/qml_root.h"

#include "screen_kit/list_look.h"

#include "shell/emoji_image.h"
#include "shell/shadow_image.h"

#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <QFile>
#include <QFont>
#include <QQmlComponent>
#include <QFontDatabase>
#include <QResource>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>
#include <QQuickStyle>
#include <QQuickWindow>

namespace kepto {

namespace {

// Pictures in lists come back on every scroll: keep them on disk between runs.
class CachingNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override
    {
        auto* manager = new QNetworkAccessManager(parent);
        auto* cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/pictures"));
        cache->setMaximumCacheSize(200LL * 1024 * 1024);
        manager->setCache(cache);
        return manager;
    }
};

AppServices::Parts withHosts(AppServices::Parts parts, DialogHost* dialogs, NoticeHost* notices)
{
    parts.dialogs = dialogs;
    parts.notices = notices;
    return parts;
}

} // namespace

QmlRoot::QmlRoot(AppServices::Parts parts, std::unique_ptr<QQmlApplicationEngine> engine)
    : m_theme(*parts.theme)
    , m_routeStack(*parts.router)
    , m_services(withHosts(parts, &m_dialogs, &m_notices))
    , m_engine(std::move(engine))
{
    ThemeBridge::provide(&m_theme);
    AppRouterForeign::provide(parts.router);
    RouteStack::provide(&m_routeStack);
    DialogHost::provide(&m_dialogs);
    NoticeHost::provide(&m_notices);
    AppServices::provide(&m_services);
}

void QmlRoot::prepareEngine(QQmlEngine& engine)
{
    // Modules live under qrc:/<URI>/ in Qt 6.4.
    engine.addImportPath(QStringLiteral("qrc:/"));
    static CachingNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    engine.addImageProvider(QStringLiteral("shadow"), new ShadowImageProvider(ShadowImageProvider::defaultCacheDir()));
    engine.addImageProvider(QStringLiteral("emoji"), new EmojiImageProvider);
}

QQmlApplicationEngine& QmlRoot::engine()
{
    if (!m_engine) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        prepareEngine(*m_engine);
    }
    return *m_engine;
}

QmlRoot::~QmlRoot() = default;

void QmlRoot::prepareApplication()
{
    prepareStyle();
    prepareFonts();
}

void QmlRoot::prepareStyle()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

void QmlRoot::prepareFonts()
{
    // The fonts are stored uncompressed in the executable: handing their bytes over in place
    // spares a heap copy of about 8 MB (loading by file name reads each one into memory).
    auto addFont = [](const QString& path) {
        const QResource resource(path);
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
            QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
        else
            QFontDatabase::addApplicationFont(path);
    };
    // The icon font is installed system-wide too, in other formats (WOFF2 among them), and
    // the copy registered last under a family is the one used: listing the system's fonts
    // first puts the bundled one last. Otherwise the WOFF2 copy is unpacked on every start.
    (void)QFontDatabase::families();
    for (const char* weight : {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold"})
        addFont(QStringLiteral(":/Kepto/fonts/Pretendard-%1.otf").arg(QLatin1String(weight)));
    addFont(QStringLiteral(":/Kepto/fonts/MaterialIcons-Regular.ttf"));
    // Characters the text font lacks are looked for in the colour emoji font
    // before the system's fallbacks, whose black-and-white symbols are smaller
    // than the letters around them.
    QFont::insertSubstitution(AppTheme::fontFamily, list_look::emojiFontFamily());
    QFont font = QGuiApplication::font();
    font.setFamily(AppTheme::fontFamily);
    QGuiApplication::setFont(font);
}

namespace {
const QString rootUrl = QStringLiteral("qrc:/Kepto/KeptoApp.qml");
} // namespace

std::unique_ptr<QQmlApplicationEngine> QmlRoot::startEngine()
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    prepareEngine(*engine);
    // The screen stack follows the root window as soon as start-up is through.
    preload(*engine, QUrl(rootUrl));
    preload(*engine, QUrl(QStringLiteral("qrc:/Kepto/ScreenStack.qml")));
    return engine;
}

void QmlRoot::preloadScreen(const QString& screen)
{
    // Screens are the module's files named after them; anything else is left to the stack.
    const QString path = QStringLiteral(":/Kepto/%1.qml").arg(screen);
    if (!screen.isEmpty() && QFile::exists(path))
        preload(engine(), QUrl(QLatin1String("qrc") + path));
}

void QmlRoot::preload(QQmlEngine& engine, const QUrl& url)
{
    // Owned by the engine, so what they read stays with it.
    new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, &engine);
}

QQuickWindow* QmlRoot::load()
{
    engine().load(QUrl(rootUrl));
    // No file here has selector variants: drop the file selector the first load
    // brought, which looks for selector folders beside every file read after it.
    for (QQmlAbstractUrlInterceptor* interceptor : engine().urlInterceptors())
        engine().removeUrlInterceptor(interceptor);
    const auto roots = engine().rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
}

} // namespace kepto
