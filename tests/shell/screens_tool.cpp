// Renders the application's screens to PNG files, for looking at them, in the
// light default and the dark themes. Usage: kepto_screens <output folder>
// With LOCALBASE_DIR naming a running localbase (scripts/localbase start), it
// also signs a new user in and shoots sign-in, home and its sheets over
// seeded collections whose pictures come from a local page server.
#include "core/router.h"
#include "platform/autostart.h"
#include "features/settings/hotkey_settings_controller.h"
#include "platform/portal_shortcuts.h"
#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "repositories/link_health_repository.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "shell/qml_root.h"
#include "theme/theme_controller.h"
#include "usecases/import_runner.h"

#include "screens/screen_support.h"
#include "support/quick_items.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <QCoroTimer>

#include <csignal>

// Pulls in the statically linked QML module, whose plugin class nothing else here refers to. The
// macro has to stay outside the namespaces.
Q_IMPORT_QML_PLUGIN(KeptoPlugin)

using namespace kepto;
using namespace kepto::test;

namespace {

// A picture of its own for each page: a diagonal gradient with a few circles.
QByteArray picture(int index)
{
    // Fully opaque format, as the gradient covers the whole area.
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    // Steps of 47 degrees keep neighbouring pages apart in colour; the remainder wraps the hue, so
    // index 8 gives 376 - 360 = 16.
    const QColor base = QColor::fromHsv((index * 47) % 360, 150, 230);
    QLinearGradient gradient(0, 0, 480, 360);
    gradient.setColorAt(0, base.lighter(130));
    gradient.setColorAt(1, base.darker(140));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Four white circles that grow and become less transparent: alpha 40, 65, 90, 115 and radius
    // 30, 42, 54, 66. Their places depend on the index alone, so a picture comes out the same on
    // each run; for index 1 the third circle is centred at (337, 263).
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(QColor(255, 255, 255, 40 + 25 * i));
        painter.drawEllipse(QPointF(80 + ((index * 37 + i * 110) % 360), 70 + ((index * 53 + i * 70) % 220)), 30 + 12 * i, 30 + 12 * i);
    }
    // Ends the painting before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pages with titles, site names and (for `withPicture`) a picture.
struct PageServer {
    TestHttpServer server;
    // Number of the next page. It is part of both the page and the picture address, so no two
    // pages of one server share an address, which would make them duplicates.
    int next = 0;

    // Builds the page, puts it on the server and returns its full address, ready to be saved as an
    // item. The title and site name travel as Open Graph tags, where the saving code finds them.
    QString page(const QString& title, const QString& site, bool withPicture)
    {
        const int index = next++;
        const QByteArray imagePath = "/img/" + QByteArray::number(index) + ".png";
        const QByteArray pagePath = "/page/" + QByteArray::number(index);
        QByteArray html = "<html><head><meta property=\"og:title\" content=\"" + title.toUtf8() +
                          "\"><meta property=\"og:site_name\" content=\"" + site.toUtf8() + "\">";
        if (withPicture) {
            html += "<meta property=\"og:image\" content=\"" + server.url(QString::fromLatin1(imagePath)).toUtf8() + "\">";
            // The picture is served before the page's address is handed out, so whoever reads the
            // page finds it there.
            server.serve(imagePath, 200, "image/png", picture(index));
        }
        html += "</head><body></body></html>";
        server.serve(pagePath, 200, "text/html; charset=utf-8", html);
        return server.url(QString::fromLatin1(pagePath));
    }
};

// One row of the table in seed(): a collection with the number of its items that have a picture
// and of those that do not.
struct SeedCollection {
    QString name;
    QString icon;
    QString color;
    int pictures;
    int plain;
};

// Fills the signed-in user's account with six collections and sixteen items, ten of them with a
// picture. The last collection stays empty, so that case is in the pictures as well. The pages
// have to be served while this runs, because saving an item reads its page.
void seed(SupabaseService& supabase, PageServer& pages)
{
    CollectionRepository collections(supabase);
    ItemRepository items(supabase);
    const QList<SeedCollection> table = {
        {QStringLiteral("웨딩 영감"), QStringLiteral("💍"), QStringLiteral("#EC4899"), 4, 1},
        {QStringLiteral("개발 자료"), QStringLiteral("💻"), QStringLiteral("#6366F1"), 3, 2},
        {QStringLiteral("맛집 리스트"), QStringLiteral("🍜"), QStringLiteral("#F59E0B"), 2, 0},
        {QStringLiteral("여행 계획"), QStringLiteral("✈️"), QStringLiteral("#06B6D4"), 1, 1},
        {QStringLiteral("읽을거리"), QStringLiteral("📚"), QStringLiteral("#10B981"), 0, 2},
        {QStringLiteral("영화 볼 것"), QStringLiteral("🎬"), QStringLiteral("#8B5CF6"), 0, 0},
    };
    const QStringList sites = {QStringLiteral("YouTube"), QStringLiteral("Instagram"), QStringLiteral("GitHub"),
                               QStringLiteral("Naver"), QStringLiteral("Medium")};
    // Runs on across the collections, so the five site names take turns over the whole set instead
    // of starting again in each.
    int n = 0;
    // Created oldest first so that the list shows them in the table's order.
    for (auto it = table.crbegin(); it != table.crend(); ++it) {
        const Collection collection = await(collections.create(it->name, it->icon, it->color));
        // The items without a picture are saved first. The first of them in each collection also
        // gets a note, and they carry a tag.
        for (int i = 0; i < it->plain; ++i, ++n)
            await(items.addUnlocked(collection.id(), pages.page(it->name + QStringLiteral(" 메모 %1").arg(i + 1), sites[n % 5], false),
                                    i == 0 ? std::optional<QString>(QStringLiteral("주말에 다시 보기")) : std::nullopt,
                                    {QStringLiteral("참고")}));
        for (int i = 0; i < it->pictures; ++i, ++n)
            await(items.addUnlocked(collection.id(), pages.page(it->name + QStringLiteral(" 사진 %1").arg(i + 1), sites[n % 5], true)));
    }
}

// The first object below `root` whose class is `className`.
QObject* findByClass(QObject* root, const char* className)
{
    // Compares the exact class name including its namespace, so an object of a derived class is
    // not found. The search goes through QObject children at every depth; null means that nothing
    // matched.
    for (QObject* object : root->findChildren<QObject*>())
        if (qstrcmp(object->metaObject()->className(), className) == 0)
            return object;
    return nullptr;
}

QObject* findByName(QObject* root, const QString& name)
{
    // The first match in child order wins, so a name used twice below `root` gives the earlier
    // object.
    for (QObject* object : root->findChildren<QObject*>())
        if (object->objectName() == name)
            return object;
    return nullptr;
}

// What the collection screen's shots need from main().
struct CollectionShots {
    // Holds references to objects in main() and copies of its three helpers. It is built anew for
    // each theme and must not outlive that pass, because the page server ends with it.
    Router& router;
    QQuickWindow* window;
    SupabaseService& supabase;
    PageServer& pages;
    // Takes the name without folder or ending; main() adds both.
    std::function<void(const QString&)> shoot;
    std::function<bool(const std::function<bool()>&)> waitFor;
    // A function and not a pointer, since the current screen changes with each navigation.
    std::function<QQuickItem*()> top;
};

// The collection screen with every kind of tile, empty and failed, and its share
// sheet: off, on with members, and after a failed invite.
void shootCollectionScreens(CollectionShots& s, const QString& prefix)
{
    CollectionRepository collections(s.supabase);
    ItemRepository items(s.supabase);
    // Receives one item for each kind of tile; the later shots come back to it for the share
    // sheet.
    const Collection full = await(collections.create(QStringLiteral("디자인 레퍼런스"), QStringLiteral("🎨"), QStringLiteral("#EC4899")));
    // Nothing is served under this path.
    const QString brokenPicture = s.pages.server.url(QStringLiteral("/missing.png"));
    await(items.addUnlocked(full.id(), s.pages.page(QStringLiteral("타이포그래피 가이드"), QStringLiteral("Medium"), false),
                            std::nullopt, {QStringLiteral("폰트"), QStringLiteral("참고")}));
    // A locked item: it takes a password in addition to the address.
    await(items.addLocked(full.id(), s.pages.page(QStringLiteral("비공개 시안"), QStringLiteral("Figma"), true), QStringLiteral("pw-1234")));
    await(items.addUnlocked(full.id(), s.pages.page(QStringLiteral("색 조합 영상"), QStringLiteral("YouTube"), false),
                            QStringLiteral("3분부터 보기")));
    {
        // A picture address that answers 404: the tile falls back to its icon square.
        QByteArray html = "<html><head><meta property=\"og:title\" content=\"깨진 썸네일 글\"><meta property=\"og:site_name\" "
                          "content=\"Naver\"><meta property=\"og:image\" content=\"" + brokenPicture.toUtf8() + "\"></head></html>";
        s.pages.server.serve("/broken-page", 200, "text/html; charset=utf-8", html);
        await(items.addUnlocked(full.id(), s.pages.server.url(QStringLiteral("/broken-page"))));
    }
    await(items.addUnlocked(full.id(), s.pages.page(QStringLiteral("컴포넌트 라이브러리 정리"), QStringLiteral("GitHub"), true),
                            std::nullopt, {QStringLiteral("ui")}));
    await(items.addUnlocked(full.id(), s.pages.page(QStringLiteral("무드보드 모음"), QStringLiteral("Instagram"), true)));
    const Collection empty = await(collections.create(QStringLiteral("나중에 읽기"), QStringLiteral("📚"), QStringLiteral("#10B981")));

    // Goes home first and then opens the collection on top, so a collection screen from an earlier
    // call is gone and its controller cannot be mistaken for the new one. Returns when loading has
    // ended, or after the time limit, in which case the result may be null.
    const auto open = [&](const QString& id) {
        s.router.navigate(QStringLiteral("/"));
        s.router.open(QStringLiteral("/collection/") + id);
        QObject* controller = nullptr;
        (void)s.waitFor([&] {
            // Looked up again on each try, because the screen may not exist yet when the wait
            // begins.
            controller = findByName(s.top(), QStringLiteral("collectionController"));
            return controller && !controller->property("loading").toBool();
        });
        return controller;
    };
    open(full.id());
    // The pictures come from the local page server.
    QTest::qWait(1500);
    s.shoot(prefix + QStringLiteral("collection"));
    open(empty.id());
    s.shoot(prefix + QStringLiteral("collection-empty"));
    // An id that belongs to no collection. Loading still ends, and the screen shows its error.
    open(QStringLiteral("not-a-collection"));
    s.shoot(prefix + QStringLiteral("collection-error"));

    QObject* controller = open(full.id());
    QObject* sheet = controller ? findByName(s.top(), QStringLiteral("shareSheet")) : nullptr;
    // The sheet is a visual item; the state and the actions used below are on the controller it
    // exposes as a property.
    QObject* share = sheet ? qvariant_cast<QObject*>(sheet->property("controller")) : nullptr;
    if (!share) {
        qWarning() << "share sheet not found";
        return;
    }
    // Functions declared in QML take QVariant arguments, so both values are wrapped. The second
    // says that the collection is not shared, which gives the "off" picture.
    if (!QMetaObject::invokeMethod(sheet, "show", Q_ARG(QVariant, full.id()), Q_ARG(QVariant, false)))
        qWarning() << "share sheet did not open";
    s.shoot(prefix + QStringLiteral("share-off"));

    // A second account on the same backend, whose address can then be invited.
    auto friendInstall = signedInInstallation(LocalbaseEnv::load(), QStringLiteral("friend"));
    // Invited through the repository before sharing is switched on, so the member is there when
    // the sheet reads its list.
    await(collections.inviteMember(full.id(), friendInstall->email));
    QMetaObject::invokeMethod(share, "toggleShared", Q_ARG(bool, true));
    (void)s.waitFor([&] {
        return share->property("shared").toBool() && share->property("membersState").toInt() >= 3;
    });
    s.shoot(prefix + QStringLiteral("share-on"));
    // An address without an account, which makes the invite fail. The wait below looks for the
    // message and not just for the end of the request.
    share->setProperty("email", QStringLiteral("nobody@example.com"));
    QMetaObject::invokeMethod(share, "invite");
    (void)s.waitFor([&] { return !share->property("busy").toBool() && !share->property("message").toString().isEmpty(); });
    s.shoot(prefix + QStringLiteral("share-invite-error"));
    QMetaObject::invokeMethod(sheet, "close");
    // Takes the sharing back in the backend after the pictures are made; the pause lets the sheet
    // finish closing.
    await(collections.setShared(full.id(), false));
    QTest::qWait(300);
}

// The save screen over the seeded collections: loading, the empty form, each
// message of its box, the form filled with the lock on, and a save under way
// (its page never answers, so the picture catches it saving).
void shootSaveSheet(Router& router, PageServer& pages, const std::function<QQuickItem*()>& top,
                    const std::function<void(const QString&)>& shoot, const QDir& out, const QString& prefix)
{
    // Gives up after 15 seconds and returns false. The callers ignore that and test the pointer
    // instead, so one missing screen costs pictures but does not stop the tool.
    const auto waitFor = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); };
    // The collections arrive at once from a local backend: hold it still for the
    // picture of the progress circle.
    QFile pidFile(qEnvironmentVariable("LOCALBASE_DIR") + QStringLiteral("/localbase.pid"));
    // An absent or unreadable file gives 0. The check for a positive number matters, because
    // kill() with 0 would signal this tool's whole process group.
    const pid_t backend = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toLongLong()) : 0;
    if (backend > 0)
        ::kill(backend, SIGSTOP);
    router.navigate(QStringLiteral("/save"));
    // A fixed pause, as there is no end of loading to wait for while the backend is stopped.
    QTest::qWait(700);
    top()->window()->grabWindow().save(out.filePath(prefix + QStringLiteral("save-loading.png")));
    // Has to come before anything that needs an answer: with the backend still stopped, the waits
    // below would run into their limits.
    if (backend > 0)
        ::kill(backend, SIGCONT);
    QObject* sheet = nullptr;
    (void)waitFor([&] { return (sheet = findByClass(top(), "kepto::SaveSheetController")) != nullptr; });
    if (!sheet)
        return;
    (void)waitFor([&] { return !sheet->property("loading").toBool(); });
    shoot(prefix + QStringLiteral("save-empty"));
    // Opens the dialog for a new collection and keeps `creating` set until it is answered.
    QMetaObject::invokeMethod(sheet, "createCollection");
    shoot(prefix + QStringLiteral("save-new-collection"));
    // Dialogs are recognised by their requestId property. Rejecting them ends the creation without
    // adding a collection.
    for (QObject* object : top()->window()->findChildren<QObject*>())
        if (object->property("requestId").isValid())
            QMetaObject::invokeMethod(object, "reject");
    (void)waitFor([&] { return !sheet->property("creating").toBool(); });

    // Starts a save and returns when it has ended. Each of the shots below changes one or two
    // fields and presses again, so the fields left by the step before are part of the next case.
    const auto press = [&] {
        QMetaObject::invokeMethod(sheet, "save");
        (void)waitFor([&] { return !sheet->property("saving").toBool(); });
    };
    // The collection the screen chose by itself. It is cleared for one message below and has to be
    // put back, or the later cases would stop at the missing collection.
    const QString chosen = sheet->property("chosenCollection").toString();
    // The address is still empty, which brings the first message.
    press();
    shoot(prefix + QStringLiteral("save-error-url"));
    // A complete address, but with a scheme that is not http or https.
    sheet->setProperty("address", QStringLiteral("ftp://files.example.com/a.zip"));
    press();
    shoot(prefix + QStringLiteral("save-error-scheme"));
    // A good address now, so the empty collection is what the save stops at.
    sheet->setProperty("address", QStringLiteral("https://www.youtube.com/watch?v=wedding-ideas-2026"));
    sheet->setProperty("chosenCollection", QString());
    press();
    shoot(prefix + QStringLiteral("save-error-collection"));
    sheet->setProperty("chosenCollection", chosen);
    // Locked while the password is empty.
    sheet->setProperty("locked", true);
    press();
    shoot(prefix + QStringLiteral("save-error-password"));
    sheet->setProperty("locked", false);
    sheet->setProperty("chosenCollection", QStringLiteral("00000000-0000-0000-0000-000000000000"));
    sheet->setProperty("address", QStringLiteral("https://"));
    press();
    shoot(prefix + QStringLiteral("save-error-failed"));

    // Leaves the old save screen first, so that the lookup after the next line finds the
    // controller of the new one.
    router.navigate(QStringLiteral("/"));
    // The page address is encoded as one parameter; its own colon and slashes would otherwise be
    // read as part of the route.
    router.navigate(QStringLiteral("/save?url=") + encodeUriComponent(pages.server.url(QStringLiteral("/stall"))));
    (void)waitFor([&] { return (sheet = findByClass(top(), "kepto::SaveSheetController")) && !sheet->property("loading").toBool(); });
    if (!sheet)
        return;
    // A note of two lines and tags separated by commas, the form in which a user types them.
    sheet->setProperty("note", QStringLiteral("신부 입장곡 후보.\n2절부터 쓰면 좋을 듯"));
    sheet->setProperty("tags", QStringLiteral("웨딩, 음악, 2026"));
    sheet->setProperty("locked", true);
    sheet->setProperty("password", QStringLiteral("비밀번호"));
    shoot(prefix + QStringLiteral("save-filled-locked"));
    // The handler neither answers nor closes the connection, so the save started next stays under
    // way while its picture is taken.
    pages.server.route("/stall", [](const HttpRequest&, QTcpSocket*) {});
    QMetaObject::invokeMethod(sheet, "save");
    shoot(prefix + QStringLiteral("save-saving"));
    router.navigate(QStringLiteral("/"));
}

// The settings, hotkey and theme customizer screens: settings, the hotkey
// cards as they start, with a conflict and while recording, the customizer
// with each section open, and a custom accent across the window.
void shootSettingsScreens(Router& router, ThemeController& theme, HotkeyService& hotkeys, QQuickWindow* window,
                          const std::function<QQuickItem*()>& top, const std::function<void(const QString&)>& shoot,
                          const QString& prefix)
{
    // Kept for the end, because the customizer changes the theme controller that the whole window
    // uses.
    const AppMood mood = theme.config().preset();
    // Straight to the settings: the home screen underneath would bring its hotkey introduction.
    router.navigate(QStringLiteral("/settings"));
    shoot(prefix + QStringLiteral("settings"));

    router.open(QStringLiteral("/hotkeys"));
    QObject* hk = nullptr;
    (void)QTest::qWaitFor([&] { return (hk = findByClass(top(), "kepto::HotkeySettingsController")); }, 5000);
    shoot(prefix + QStringLiteral("hotkeys"));
    if (hk) {
        // Card 1 is switched on before it records: only enabled cards take part in a conflict.
        QMetaObject::invokeMethod(hk, "setEnabled", Q_ARG(int, 1), Q_ARG(bool, true));
        QMetaObject::invokeMethod(hk, "startRecording", Q_ARG(int, 1));
        // Receives the method's result; the value itself is not needed.
        bool used = false;
        // The argument types have to match the method's parameters exactly, quint32 included, or
        // no method is found and the key is not delivered. The S goes to card 1 with its modifiers
        // unchanged, the same combination as the default of the save window's card.
        QMetaObject::invokeMethod(hk, "keyEvent", Q_RETURN_ARG(bool, used), Q_ARG(bool, true), Q_ARG(bool, false),
                                  Q_ARG(int, Qt::Key_S), Q_ARG(quint32, 0), Q_ARG(QString, QStringLiteral("s")));
        shoot(prefix + QStringLiteral("hotkeys-conflict"));
        QMetaObject::invokeMethod(hk, "setEnabled", Q_ARG(int, 2), Q_ARG(bool, true));
        QMetaObject::invokeMethod(hk, "startRecording", Q_ARG(int, 2));
        shoot(prefix + QStringLiteral("hotkeys-recording"));
        // Ends the recording on card 2, so no card is left waiting for a key.
        QMetaObject::invokeMethod(hk, "stopRecording");
    }
    // Lets the changes made above be stored, so that none of them lands after the defaults written
    // next.
    QTest::qWait(200);
    // Puts the stored bindings back, so the pass in the next theme starts from the same cards.
    for (HotkeyAction action : allHotkeyActions)
        await(hotkeys.save(action, HotkeyService::defaults(action)));

    // Straight to the settings: the home screen underneath would bring its hotkey introduction.
    router.navigate(QStringLiteral("/settings"));
    router.open(QStringLiteral("/theme"));
    QObject* custom = nullptr;
    (void)QTest::qWaitFor([&] { return (custom = findByClass(top(), "kepto::ThemeCustomizerController")); }, 5000);
    shoot(prefix + QStringLiteral("theme"));
    if (custom) {
        // Folds the first section and opens the third, which leaves the corner options in view.
        QMetaObject::invokeMethod(custom, "toggleSection", Q_ARG(int, 0));
        QMetaObject::invokeMethod(custom, "toggleSection", Q_ARG(int, 2));
        shoot(prefix + QStringLiteral("theme-corners"));
        // Opens the first section again; the swatch after it opens the accent section by itself,
        // so the picture has the sections open together.
        QMetaObject::invokeMethod(custom, "toggleSection", Q_ARG(int, 0));
        QMetaObject::invokeMethod(custom, "chooseSwatch", Q_ARG(int, 8));
        shoot(prefix + QStringLiteral("theme-custom-accent"));
        QMetaObject::invokeMethod(custom, "chooseShape", Q_ARG(int, 0));
        // A pointer at 120 on a bar 300 wide: 120 / 300 * 360 is hue 144.
        QMetaObject::invokeMethod(custom, "pickHue", Q_ARG(double, 120.0), Q_ARG(double, 300.0));
        shoot(prefix + QStringLiteral("theme-hue"));
        // Returns to the settings underneath while the picked accent is still in force, to show it
        // on another screen.
        router.pop();
        shoot(prefix + QStringLiteral("settings-custom-accent"));
    }
    (void)window;
    // Restores the preset and the shape for the shots that follow, as they share this theme
    // controller.
    theme.setPreset(mood);
    theme.setCardShape(CardShape::soft);
}

// The import screen: idle, a bookmark file's preview, the progress (stores are slowed down to
// catch it) and the report of the pages whose details could not be read.
void shootImportScreens(Router& router, ImportRunner& imports, const std::function<QQuickItem*()>& top,
                        const std::function<void(const QString&)>& shoot, const QDir& out, const QString& prefix)
{
    // The settings go underneath, as they would for a user coming from there.
    router.navigate(QStringLiteral("/settings"));
    router.open(QStringLiteral("/import"));
    QObject* io = nullptr;
    (void)QTest::qWaitFor([&] { return (io = findByClass(top(), "kepto::ImportExportController")); }, 5000);
    shoot(prefix + QStringLiteral("import"));
    if (!io)
        return;

    // Builds a file in the format browsers export: nested lists with a heading for each folder.
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    const QStringList folders = {QStringLiteral("읽을거리"), QStringLiteral("여행 / 제주"), QStringLiteral("레시피")};
    // The links are dealt out by the remainder of three: folder 0 gets 0, 3, 6 and so on, folder 1
    // gets 1, 4, 7. That makes 400 in each and 1200 different addresses.
    for (int folder = 0; folder < folders.size(); ++folder) {
        html += "<DT><H3>" + folders[folder].toUtf8() + "</H3>\n<DL><p>\n";
        for (int i = folder; i < 1200; i += 3)
            html += "<DT><A HREF=\"http://127.0.0.1:9/" + prefix.toUtf8() + QByteArray::number(i) + "\">글 "
                    + QByteArray::number(i) + "</A>\n";
        // Link 0 once more in each folder, to give the preview repeated addresses to count. The
        // line after it adds an entry that is not a web address.
        html += "<DT><A HREF=\"http://127.0.0.1:9/" + prefix.toUtf8() + "0\">한 번 더</A>\n";
        html += "<DT><A HREF=\"javascript:void(0)\">북마클릿</A>\n</DL><p>\n";
    }
    html += "</DL><p>\n";
    // The theme's prefix is in the file name and in the links, so the second pass does not bring
    // addresses that the first has already stored for the same user.
    const QString path = out.filePath(prefix + QStringLiteral("bookmarks.html"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(html);
    // Closing writes out what is still buffered, before the import screen opens the file.
    file.close();

    // Drops the import screen opened above; the next one is created with the file in its route.
    router.navigate(QStringLiteral("/settings"));
    // Encoded as a whole, since the output folder may contain blanks or other signs with a meaning
    // in a route.
    router.open(QStringLiteral("/import?file=") + QString::fromLatin1(QUrl::toPercentEncoding(path)));
    (void)QTest::qWaitFor([&] { return (io = findByClass(top(), "kepto::ImportExportController"))
                                       && io->property("state").toInt() == 2; }, 15000);
    shoot(prefix + QStringLiteral("import-preview"));
    if (!io)
        return;
    // The import runs on while the pictures are taken. The wait below ends as soon as one batch is
    // stored, when the progress shows a number but is not finished.
    QMetaObject::invokeMethod(io, "startImport");
    (void)QTest::qWaitFor([&] { return imports.stored() >= ImportRunner::kBatchSize; }, 15000);
    shoot(prefix + QStringLiteral("import-progress"));
    (void)QTest::qWaitFor([&] { return io->property("state").toInt() == 4; }, 60000);
    shoot(prefix + QStringLiteral("import-report"));
    // Closes the report so that it does not meet the next visit to this screen, then the file is
    // removed from the output folder.
    QMetaObject::invokeMethod(io, "closeReport");
    QFile::remove(path);
}

// The open request dialog, once it shows.
QObject* openDialog(QQuickWindow* window, const std::function<bool(const std::function<bool()>&)>& waitFor)
{
    // Looks for a dialog that is visible and not merely present, since dialogs can exist while
    // closed. With several visible, the last one found is returned; null means that none came
    // within the time limit.
    QObject* dialog = nullptr;
    (void)waitFor([&] {
        for (QObject* object : window->findChildren<QObject*>())
            if (object->property("requestId").isValid() && object->property("visible").toBool())
                dialog = object;
        return dialog != nullptr;
    });
    return dialog;
}

// The item screen (picture, note, highlights, tags; locked before and after viewing) with its
// three dialogs, and the search screen idle, with results and with none.
void shootItemAndSearchScreens(CollectionShots& s, const QString& prefix)
{
    CollectionRepository collections(s.supabase);
    ItemRepository items(s.supabase);
    const Collection collection = await(collections.create(QStringLiteral("아카이브"), QStringLiteral("🗂️"), QStringLiteral("#6366F1")));
    const Item open = await(items.addUnlocked(collection.id(), s.pages.page(QStringLiteral("좋은 글쓰기의 원칙"), QStringLiteral("Medium"), true),
                                              QStringLiteral("짧게 쓰고, 한 문장에는 하나의 생각만.\n주말에 다시 읽기."),
                                              {QStringLiteral("글쓰기"), QStringLiteral("참고"), QStringLiteral("long read")}));
    // Becomes one JSON object whose "highlights" field is a list of two texts.
    nlohmann::ordered_json values = {{"highlights", {"문장은 짧을수록 힘이 세다.", "퇴고는 빼는 일이다."}}};
    // Written straight to the table, as the highlights are not among the values passed when saving
    // the item above.
    await(s.supabase.client().from(QStringLiteral("items")).update(values).eq(QStringLiteral("id"), open.id()).execute());
    // Kept apart from the open item because the screen differs before and after the password is
    // given.
    const Item locked = await(items.addLocked(collection.id(), s.pages.page(QStringLiteral("비밀 계획"), QStringLiteral("Notion"), true),
                                              QStringLiteral("pw-1234"), QStringLiteral("아무도 모르게")));

    // Opens the item over its collection. Going to the collection first removes the item screen of
    // the previous call, so the controller found afterwards is the new one. The result may be
    // null, or still loading, after the time limit.
    const auto show = [&](const QString& id) {
        s.router.navigate(QStringLiteral("/collection/") + collection.id());
        s.router.open(QStringLiteral("/item/") + id);
        QObject* controller = nullptr;
        (void)s.waitFor([&] {
            controller = findByName(s.top(), QStringLiteral("itemController"));
            return controller && !controller->property("loading").toBool();
        });
        return controller;
    };
    // Answers the visible dialog, with a text typed in when one is given. The default is a null
    // text, which leaves the field alone; an empty but non-null text would overwrite it.
    const auto answer = [&](bool accept, const QString& text = {}) {
        if (QObject* dialog = openDialog(s.window, s.waitFor)) {
            if (!text.isNull())
                dialog->setProperty("text", text);
            QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
        }
        // Time for the dialog to close, so it is not in the next picture or found by the next
        // openDialog().
        QTest::qWait(300);
    };

    QObject* item = show(open.id());
    // Loading ends with the item's data; its picture arrives later from the page server.
    QTest::qWait(1200);
    s.shoot(prefix + QStringLiteral("item"));
    if (item) {
        QMetaObject::invokeMethod(item, "editNote");
        // Called for its wait alone; answer() finds the dialog again.
        openDialog(s.window, s.waitFor);
        s.shoot(prefix + QStringLiteral("item-dialog-note"));
        answer(false);
        QMetaObject::invokeMethod(item, "deleteItem");
        openDialog(s.window, s.waitFor);
        s.shoot(prefix + QStringLiteral("item-dialog-delete"));
        // Rejected, so the item is still there for the searches below.
        answer(false);
    }
    item = show(locked.id());
    s.shoot(prefix + QStringLiteral("item-locked"));
    if (item) {
        QMetaObject::invokeMethod(item, "viewContent");
        openDialog(s.window, s.waitFor);
        s.shoot(prefix + QStringLiteral("item-dialog-password"));
        // The password the item was locked with, so the content opens and the wait below can end.
        answer(true, QStringLiteral("pw-1234"));
        (void)s.waitFor([&] { return item->property("contentShown").toBool(); });
        s.shoot(prefix + QStringLiteral("item-locked-shown"));
    }
    // A 250-character title wrapped over many lines, in a large and in the smallest window;
    // then its long note in the note dialog, opened at its end.
    QString longTitle;
    // Repeats the phrase until at least 250 units are there and then cuts, which can fall anywhere
    // in the phrase.
    while (longTitle.size() < 250)
        longTitle += QStringLiteral("아주 긴 제목 Long titles wrap 🎉 ");
    longTitle.truncate(250);
    // The emoji takes two UTF-16 units. If the cut fell between them, the half left at the end is
    // not a character, so it is dropped and the title has 249 units.
    if (longTitle.back().isHighSurrogate())
        longTitle.chop(1);
    QString longNote;
    // Twenty-four numbered lines, so the picture shows which part of the note the dialog has
    // scrolled to. The last line break is trimmed when saving.
    for (int line = 1; line <= 24; ++line)
        longNote += QStringLiteral("%1번째 줄의 메모\n").arg(line);
    const Item wordy = await(items.addUnlocked(collection.id(), s.pages.page(longTitle, QStringLiteral("Medium"), false),
                                               longNote.trimmed()));
    // Put back after the long titles, as the other screens are taken at this size.
    const QSize size = s.window->size();
    for (const QSize& shown : {QSize(1600, 1000), QSize(720, 520)}) {
        s.window->resize(shown);
        // The item is opened again for each size, so its layout starts from that width. After the
        // loop `item` is the controller in the small window, which the note dialog below uses.
        item = show(wordy.id());
        QTest::qWait(600);
        s.shoot(prefix + QStringLiteral("item-long-title-%1").arg(shown.width()));
    }
    if (item) {
        QMetaObject::invokeMethod(item, "editNote");
        openDialog(s.window, s.waitFor);
        QTest::qWait(300);
        s.shoot(prefix + QStringLiteral("item-dialog-long-note"));
        answer(false);
    }
    s.window->resize(size);

    // An id that exists nowhere, opened without a collection beneath it. The wait is for loading
    // to end, since no item will come.
    s.router.navigate(QStringLiteral("/item/not-an-item"));
    (void)s.waitFor([&] {
        QObject* c = findByName(s.top(), QStringLiteral("itemController"));
        return c && !c->property("loading").toBool();
    });
    s.shoot(prefix + QStringLiteral("item-failed"));

    s.router.navigate(QStringLiteral("/"));
    s.router.open(QStringLiteral("/search"));
    QObject* search = nullptr;
    (void)s.waitFor([&] { return (search = findByName(s.top(), QStringLiteral("searchController"))) != nullptr; });
    s.shoot(prefix + QStringLiteral("search-idle"));
    if (search) {
        QObject* field = findByName(s.top(), QStringLiteral("searchField"));
        // The first text occurs in a saved title, the second in none, which gives one picture with
        // results and one without.
        for (const QString& text : {QStringLiteral("글"), QStringLiteral("없는 말")}) {
            // The field is filled for the picture; the search itself gets its text from submit(),
            // so it works even if the field was not found.
            if (field)
                field->setProperty("text", text);
            QMetaObject::invokeMethod(search, "submit", Q_ARG(QString, text));
            (void)s.waitFor([&] { return search->property("searched").toBool() && !search->property("searching").toBool(); });
            // Leaves time for the result pictures, which load after the search has ended.
            QTest::qWait(800);
            s.shoot(prefix + (text == QStringLiteral("글") ? QStringLiteral("search-results") : QStringLiteral("search-empty")));
        }
    }
    s.router.navigate(QStringLiteral("/"));
}

// Link health: the item screen for a dead and for a moved link, search with the dead-link
// filter on, and home with its chip.
void shootLinkHealthScreens(CollectionShots& s, const QString& prefix)
{
    CollectionRepository collections(s.supabase);
    ItemRepository items(s.supabase);
    LinkHealthRepository health(s.supabase);
    const Collection collection = await(collections.create(QStringLiteral("오래된 링크"), QStringLiteral("🔗"), QStringLiteral("#F59E0B")));
    const Item dead = await(items.addUnlocked(collection.id(), s.pages.page(QStringLiteral("사라진 블로그 글"), QStringLiteral("Medium"), true)));
    const Item moved = await(items.addUnlocked(collection.id(), s.pages.page(QStringLiteral("이사 간 문서"), QStringLiteral("GitHub"), false)));
    const Item gone = await(items.addUnlocked(collection.id(), s.pages.page(QStringLiteral("닫힌 쇼핑몰 페이지"), QStringLiteral("Naver"), false)));
    // One hour back, so the screen has a past check to report.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // The states are written directly instead of checking the links, because the page server would
    // answer for these pages. Three failures, the first two days before the last, describe a link
    // that has been dead for a while.
    for (const Item& item : {dead, gone}) {
        LinkHealth h;
        h.status = LinkStatus::dead;
        h.checkedAt = at;
        h.lastError = QStringLiteral("페이지가 없어요 (HTTP 404)");
        h.failureCount = 3;
        h.firstFailureAt = at.addDays(-2);
        h.lastFailureAt = at;
        await(health.record(item.id(), {}, h));
    }
    // A moved link carries its new address and no failure fields.
    LinkHealth h;
    h.status = LinkStatus::moved;
    h.checkedAt = at;
    h.movedTo = QStringLiteral("https://docs.example.com/guide/getting-started");
    await(health.record(moved.id(), {}, h));

    // Two items through the same steps, each with the name of its picture.
    for (const auto& [item, name] : {std::pair{dead, QStringLiteral("item-link-dead")}, std::pair{moved, QStringLiteral("item-link-moved")}}) {
        s.router.navigate(QStringLiteral("/collection/") + collection.id());
        s.router.open(QStringLiteral("/item/") + item.id());
        (void)s.waitFor([&] {
            QObject* controller = findByName(s.top(), QStringLiteral("itemController"));
            // Waits for the status text and not for the end of loading, because that line is what
            // the picture is about.
            return controller && !controller->property("linkStatusLine").toString().isEmpty();
        });
        QTest::qWait(1000);
        s.shoot(prefix + name);
    }

    // The collection's tiles with their badges (home has read which links are dead).
    s.router.navigate(QStringLiteral("/"));
    (void)s.waitFor([&] {
        QObject* home = findByClass(s.top(), "kepto::HomeController");
        return home && home->property("deadLinkCount").toInt() > 0;
    });
    // The wait above matters: the badges depend on the dead links that home has read.
    s.router.open(QStringLiteral("/collection/") + collection.id());
    QTest::qWait(1500);
    s.shoot(prefix + QStringLiteral("collection-dead-links"));

    s.router.navigate(QStringLiteral("/"));
    // The filter in the route starts the search without a text, so `searched` becomes true with no
    // submit().
    s.router.open(QStringLiteral("/search?filter=dead"));
    (void)s.waitFor([&] {
        QObject* search = findByName(s.top(), QStringLiteral("searchController"));
        return search && search->property("searched").toBool() && !search->property("searching").toBool();
    });
    QTest::qWait(800);
    s.shoot(prefix + QStringLiteral("search-dead-links"));

    // A new home screen, which has to read the count again before its chip can show.
    s.router.navigate(QStringLiteral("/"));
    (void)s.waitFor([&] {
        QObject* home = findByClass(s.top(), "kepto::HomeController");
        return home && home->property("deadLinkCount").toInt() > 0;
    });
    QTest::qWait(800);
    s.shoot(prefix + QStringLiteral("home-dead-links"));
}

// Links saved more than once: the duplicates screen empty, the save screen's warning for
// an address already saved, and the screen's groups (one with a locked item).
void shootDuplicateScreens(CollectionShots& s, const QString& prefix)
{
    // Taken before the drafts below are inserted, because the screen is to be shown without a
    // single group.
    s.router.navigate(QStringLiteral("/settings"));
    s.router.open(QStringLiteral("/duplicates"));
    QObject* screen = nullptr;
    (void)s.waitFor([&] { return (screen = findByClass(s.top(), "kepto::DuplicatesController"))
                                 && !screen->property("loading").toBool(); });
    s.shoot(prefix + QStringLiteral("duplicates-empty"));

    const QList<Collection> collections = await(CollectionRepository(s.supabase).listMine());
    // The drafts go to the collections 0, 1 and 2, so fewer than three would be read past the end
    // of the list.
    if (collections.size() < 3)
        return;
    // Prepares an item without reading its page, which lets the date, note and tags be chosen
    // freely.
    const auto made = [&](int collection, const QString& url, const QString& title, int daysAgo,
                          std::optional<QString> note, QStringList tags) {
        ItemDraft d;
        // The id is made here and not by the backend, so that the kept item can be named further
        // down.
        d.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        d.collectionId = collections.at(collection).id();
        d.url = url;
        d.title = title;
        d.note = std::move(note);
        d.tags = std::move(tags);
        // Backdated by whole days, which gives the copies in a group an order by age.
        d.createdAt = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
        return d;
    };
    // Saved three times: as it stands, with a tracking parameter and with a fragment. The map
    // address is saved twice in exactly the same form, which makes the second group.
    const QString article = QStringLiteral("https://brunch.example/@writer/42");
    QList<ItemDraft> drafts = {
        made(0, article, QStringLiteral("좋은 글쓰기의 원칙"), 40, QStringLiteral("처음 읽은 날 메모"), {QStringLiteral("글쓰기")}),
        made(1, article + QStringLiteral("?utm_source=share"), QStringLiteral("좋은 글쓰기의 원칙"), 3, std::nullopt,
             {QStringLiteral("참고"), QStringLiteral("글쓰기")}),
        made(2, article + QStringLiteral("#comments"), QStringLiteral("좋은 글쓰기의 원칙 (댓글)"), 1, QStringLiteral("댓글이 더 좋다"), {}),
        made(0, QStringLiteral("https://map.example/place/77"), QStringLiteral("성수동 브런치 카페"), 20, std::nullopt, {QStringLiteral("맛집")}),
        made(2, QStringLiteral("https://map.example/place/77"), QString(), 10, std::nullopt, {}),
    };
    // The last draft becomes the locked copy in its group. A locked item shows no title here, so
    // the title is removed and not left empty.
    drafts.last().title.reset();
    drafts.last().isLocked = true;
    drafts.last().encryptedBlob = QStringLiteral("sealed");
    // Stored in one call, before either screen that compares addresses is opened.
    await(ItemRepository(s.supabase).insertDrafts(drafts));

    s.router.navigate(QStringLiteral("/"));
    // A fourth spelling of the article's address, with a different tracking parameter, so the
    // warning has to come from comparing links and not from equal text.
    s.router.open(QStringLiteral("/save?url=") + encodeUriComponent(article + QStringLiteral("?utm_medium=feed")));
    QObject* sheet = nullptr;
    (void)s.waitFor([&] { return (sheet = findByClass(s.top(), "kepto::SaveSheetController"))
                                 && !sheet->property("duplicateText").toString().isEmpty(); });
    s.shoot(prefix + QStringLiteral("save-duplicate"));

    s.router.navigate(QStringLiteral("/settings"));
    s.router.open(QStringLiteral("/duplicates"));
    (void)s.waitFor([&] { return (screen = findByClass(s.top(), "kepto::DuplicatesController"))
                                 && !screen->property("loading").toBool()
                                 && screen->property("groupCount").toInt() > 0; });
    // Picks the second draft, three days old, as the one to keep in the first group, so the
    // picture shows a choice made by the user.
    if (screen)
        QMetaObject::invokeMethod(screen, "chooseKeep", Q_ARG(int, 0), Q_ARG(QString, drafts.at(1).id));
    s.shoot(prefix + QStringLiteral("duplicates"));
    s.router.navigate(QStringLiteral("/"));
}

} // namespace

// Three ways through: with KEPTO_SCREENS_HOTKEYS set, just the hotkey screen; otherwise the
// settings screens, followed for each theme either by the screens over the backend or, without
// one, by the error page, the save screen and the control gallery. Objects are declared so that
// what others refer to comes first and is destroyed last.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the folder with its parents if needed; an existing one is left as it is.
    QDir().mkpath(out.path());
    // Comes after the application object and before the QML engine is made.
    QmlRoot::prepareApplication();
    const bool withBackend = !qEnvironmentVariableIsEmpty("LOCALBASE_DIR");

    // Preferences, imports and the autostart entry go into a folder that is removed at the end, so
    // the tool does not change the user's own settings.
    QTemporaryDir dir;
    Preferences preferences(dir.filePath("preferences.json"));
    ThemeController themeController(preferences);
    // Stays null without a backend; the checks on it below choose between the two sets of screens.
    std::unique_ptr<Installation> installation;
    if (withBackend)
        installation = connectedInstallation(LocalbaseEnv::load());
    // Decides whether a route is open: without a backend yes, otherwise only with a signed-in
    // user. It refers to `installation`, which is declared earlier and so outlives the router.
    Router router([&installation] { return !installation || installation->supabase->currentUser().has_value(); });
    if (installation)
        QObject::connect(installation->supabase.get(), &SupabaseService::authStateChanged, &router, &Router::refresh);
    // Applies the rule once at the start; later changes arrive through the connection above.
    router.refresh();
    // KEPTO_SCREENS_HOTKEYS=portal (a portal on the session bus) or none (nothing
    // reaches other windows): only the hotkey screen, as such a desktop shows it.
    const QString hotkeyDesktop = qEnvironmentVariable("KEPTO_SCREENS_HOTKEYS");
    // The ordinary runs use this registrar, so taking pictures does not grab keys on the desktop.
    std::unique_ptr<HotkeyRegistrar> registrar = std::make_unique<NullRegistrar>();
    if (hotkeyDesktop == u"portal") {
        // The portal gets a readable title for each action, under the action's name.
        PortalShortcuts::Descriptions texts;
        for (HotkeyAction action : allHotkeyActions)
            texts.insert(hotkeyActionName(action), HotkeySettingsController::title(action));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Asks the session bus which version of the portal it offers and hands that number over
        // with the connection.
        registrar = std::make_unique<PortalShortcuts>(bus, PortalShortcuts::offeredVersion(bus), texts);
    } else if (hotkeyDesktop == u"none") {
        // A connection by a name that was not opened is not connected, and version 0 goes with it:
        // no portal is there.
        registrar = std::make_unique<PortalShortcuts>(QDBusConnection(QStringLiteral("none")), 0,
                                                      PortalShortcuts::Descriptions());
    }
    HotkeyService hotkeys(preferences, *registrar);
    // Imports over the backend, each request of rows held back a moment so that the progress shows.
    std::unique_ptr<ImportRunner> imports;
    if (installation) {
        ImportBackend backend = ImportBackend::over(*installation->supabase);
        // The original function is captured before the member is replaced, so the new one calls it
        // and not itself.
        backend.insertItems = [insert = backend.insertItems](QList<ItemDraft> drafts) -> QCoro::Task<> {
            // Suspends this task alone; the window goes on drawing during the 1.5 seconds, which
            // is when the progress picture is taken.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
            co_await insert(std::move(drafts));
        };
        imports = std::make_unique<ImportRunner>(backend, dir.filePath(QStringLiteral("imports")));
    }
    // Start at login shown switched on, written into the tool's own folder.
    Autostart autostart(dir.filePath(QStringLiteral("autostart/kepto.desktop")), QStringLiteral("/usr/bin/kepto"));
    autostart.setEnabled(true);
    // The backend and the importer may be null here. Quitting does nothing, so no screen can end
    // the tool early.
    QmlRoot qml({.supabase = installation ? installation->supabase.get() : nullptr,
                 .router = &router,
                 .theme = &themeController,
                 .preferences = &preferences,
                 .hotkeys = &hotkeys,
                 .imports = imports.get(),
                 .autostart = &autostart,
                 .quit = [] {}});
    QQmlEngine& engine = qml.engine();
    NoticeHost& notices = qml.notices();
    DialogHost& dialogs = qml.dialogs();
    // Null means that the interface could not be loaded; there is nothing to take a picture of
    // then.
    QQuickWindow* window = qml.load();
    if (!window)
        return 1;
    window->setProperty("started", true);
    window->show();
    auto* stack = window->property("screens").value<QQuickItem*>();
    // Asks the stack each time, because a stored pointer would go stale with the next navigation.
    const auto top = [&] { return stack->property("currentItem").value<QQuickItem*>(); };

    // Waits for the page transition to end, at most three seconds, then 600 ms more for animations
    // and late content, and saves what the window shows.
    const auto shoot = [&](const QString& name) {
        (void)QTest::qWaitFor([&] { return !stack->property("busy").toBool(); }, 3000);
        QTest::qWait(600);
        window->grabWindow().save(out.filePath(name + QStringLiteral(".png")));
    };
    const auto waitFor = [](const std::function<bool()>& done) { return QTest::qWaitFor(done, 15000); };

    // The settings screens first, in both looks, on their own. With a backend they are
    // behind the sign-in: a user of their own, past the hotkey introduction.
    if (installation) {
        // Set before signing in, since arriving at home would otherwise bring the introduction
        // over the screens. The sign-in shots below remove it again.
        preferences.setBool(QStringLiteral("hotkey_intro_shown"), true);
        signInNewUser(*installation, LocalbaseEnv::load(), QStringLiteral("screens"));
    }
    // The hotkey-only run. It ends the program before the other screens.
    if (!hotkeyDesktop.isEmpty()) {
        HotkeyHandlers handlers;
        for (HotkeyAction action : allHotkeyActions) {
            handlers[action] = []() -> QCoro::Task<> { co_return; };
            // Switches the three bindings on and stores them before registerAll() below reads
            // them, so the screen shows the registration result for each card.
            await(hotkeys.save(action, HotkeyService::defaults(action).copyWith({.enabled = true})));
        }
        await(hotkeys.registerAll(handlers));
        for (const AppMood mood : {AppMood::clean, AppMood::dark}) {
            themeController.setPreset(mood);
            router.navigate(QStringLiteral("/settings"));
            router.open(QStringLiteral("/hotkeys"));
            (void)QTest::qWaitFor([&] { return findByClass(top(), "kepto::HotkeySettingsController"); }, 5000);
            // The theme and the kind of desktop are both in the name, so runs for different
            // desktops do not overwrite each other.
            shoot(appMoodName(mood) + QStringLiteral("-hotkeys-") + hotkeyDesktop);
        }
        return 0;
    }
    for (const AppMood mood : {AppMood::clean, AppMood::dark}) {
        themeController.setPreset(mood);
        shootSettingsScreens(router, themeController, hotkeys, window, top, shoot, appMoodName(mood) + QLatin1Char('-'));
        // Imports need the backend; without it `imports` is null and the import screens are left
        // out.
        if (imports)
            shootImportScreens(router, *imports, top, shoot, out, appMoodName(mood) + QLatin1Char('-'));
    }

    for (const AppMood mood : {AppMood::clean, AppMood::dark}) {
        themeController.setPreset(mood);
        const QString prefix = appMoodName(mood) + QLatin1Char('-');

        if (installation) {
            // One server for each theme, alive for the whole pass, because tiles fetch their
            // pictures from it long after the items were saved.
            PageServer pages;
            // The user of the settings shots, or of the previous theme, is signed out. The router
            // notices the change and moves to the sign-in page, which the wait below looks for.
            if (installation->supabase->currentUser())
                await(installation->supabase->signOut());
            (void)waitFor([&] { return router.location() == QLatin1String("/auth/sign-in"); });
            router.navigate(QStringLiteral("/auth/sign-up"));
            shoot(prefix + QStringLiteral("signup"));
            router.navigate(QStringLiteral("/auth/sign-in"));
            // May be null if the screen is built differently; the other branch then signs a user
            // in without the form.
            QObject* signIn = findByClass(top(), "kepto::SignInController");
            shoot(prefix + QStringLiteral("signin"));
            if (signIn) {
                // A fresh address for each pass, so the account starts empty.
                const QString email = uniqueEmail(QStringLiteral("screens"));
                // Not a complete address, so asking for a code brings the error picture at once.
                signIn->setProperty("email", QStringLiteral("someone@nowhere"));
                QMetaObject::invokeMethod(signIn, "sendCode");
                shoot(prefix + QStringLiteral("signin-error"));
                signIn->setProperty("email", email);
                signIn->setProperty("agreed", true);
                QMetaObject::invokeMethod(signIn, "sendCode");
                (void)waitFor([&] { return signIn->property("codeSent").toBool() && !signIn->property("busy").toBool(); });
                // A wrong code first, for its error message; the mailed one follows and signs the
                // user in.
                signIn->setProperty("code", QStringLiteral("000000"));
                QMetaObject::invokeMethod(signIn, "verifyCode");
                (void)waitFor([&] { return !signIn->property("busy").toBool(); });
                shoot(prefix + QStringLiteral("signin-code-error"));
                signIn->setProperty("code", mailedCode(LocalbaseEnv::load(), email));
                // Removed before the last step, because home looks for it on arrival and shows the
                // introduction when it is missing.
                preferences.remove(QStringLiteral("hotkey_intro_shown"));
                QMetaObject::invokeMethod(signIn, "verifyCode");
            } else {
                signInNewUser(*installation, LocalbaseEnv::load(), QStringLiteral("screens"));
            }
            (void)waitFor([&] { return router.location() == QLatin1String("/"); });
            QObject* intro = nullptr;
            (void)waitFor([&] { return (intro = findByName(window, QStringLiteral("hotkeyIntro"))) && intro->property("visible").toBool(); });
            shoot(prefix + QStringLiteral("home-empty-intro"));
            if (intro)
                QMetaObject::invokeMethod(intro, "close");
            shoot(prefix + QStringLiteral("home-empty"));

            // After the pictures of the empty home. The screen has already loaded by then, so it
            // needs the reload below to show the new collections.
            seed(*installation->supabase, pages);
            QObject* home = findByClass(top(), "kepto::HomeController");
            if (home) {
                QMetaObject::invokeMethod(home, "reload");
                (void)waitFor([&] { return !home->property("loading").toBool(); });
                QMetaObject::invokeMethod(home, "chooseColumns", Q_ARG(int, 2));
                shoot(prefix + QStringLiteral("home-grid-2"));
                QMetaObject::invokeMethod(home, "chooseColumns", Q_ARG(int, 5));
                shoot(prefix + QStringLiteral("home-grid-5"));
                QMetaObject::invokeMethod(home, "chooseList");
                QTest::qWait(300);
                // Pins the first collection found, so the list picture has a pinned row.
                if (QQuickItem* pin = findItem(top(), QStringLiteral("pinButton")))
                    QMetaObject::invokeMethod(pin, "clicked");
                shoot(prefix + QStringLiteral("home-list"));
                // The shared tooltip, over the pointer resting on the settings button.
                if (QQuickItem* settings = findItem(top(), QStringLiteral("settingsButton"))) {
                    // Starts beside the button and then moves to its middle, so that the pointer
                    // is seen entering it; resting there for a second brings the tooltip.
                    QTest::mouseMove(window, settings->mapToScene(QPointF(4, 4)).toPoint() - QPoint(30, 0));
                    QTest::mouseMove(window, settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
                    QTest::qWait(1000);
                    shoot(prefix + QStringLiteral("home-tooltip"));
                    // Parks the pointer in the lower left corner, away from the buttons, so no
                    // tooltip gets into the next pictures.
                    QTest::mouseMove(window, QPoint(2, window->height() - 2));
                }
                // Back to a grid, as the later pictures of home are not meant to show the list.
                QMetaObject::invokeMethod(home, "chooseColumns", Q_ARG(int, 3));
            }
            if (QObject* button = findByName(top(), QStringLiteral("newCollectionButton"))) {
                // Fills in a name, an icon and a colour for the picture and then closes the sheet,
                // so no collection is created.
                QMetaObject::invokeMethod(button, "clicked");
                QTest::qWait(300);
                if (QObject* name = findByName(window, QStringLiteral("nameField")))
                    name->setProperty("text", QStringLiteral("주말 캠핑"));
                if (QObject* choice = findByName(window, QStringLiteral("iconChoice7")))
                    QMetaObject::invokeMethod(choice, "clicked");
                if (QObject* choice = findByName(window, QStringLiteral("colorChoice3")))
                    QMetaObject::invokeMethod(choice, "clicked");
                shoot(prefix + QStringLiteral("new-collection"));
                if (QObject* sheet = findByName(window, QStringLiteral("newCollectionSheet")))
                    QMetaObject::invokeMethod(sheet, "close");
            }
            CollectionShots collectionShots{router, window, *installation->supabase, pages, shoot, waitFor, top};
            // The order of these calls matters. The save screen needs the collections made before
            // it, the duplicates need at least three, and the dead links come last because they
            // add a chip to home and badges to tiles.
            shootCollectionScreens(collectionShots, prefix);
            shootSaveSheet(router, pages, top, shoot, out, prefix);
            shootItemAndSearchScreens(collectionShots, prefix);
            shootDuplicateScreens(collectionShots, prefix);
            shootLinkHealthScreens(collectionShots, prefix);
            // The rest of the loop is for runs without a backend.
            continue;
        }

        // No such route, so the router shows its error page.
        router.navigate(QStringLiteral("/nowhere"));
        shoot(prefix + QStringLiteral("error"));
        router.navigate(QStringLiteral("/"));
        // The address inside the route is encoded, or its own question mark and equals sign would
        // be taken for further parameters.
        router.open(QStringLiteral("/save?collection=c-42&url=https%3A%2F%2Fexample.com%2Fread%3Fid%3D7"));
        shoot(prefix + QStringLiteral("placeholder"));
        // Loaded here, synchronously, so that the stack gets a ready component.
        QQmlComponent gallery(&engine, QUrl::fromLocalFile(QStringLiteral(KEPTO_GALLERY)), QQmlComponent::PreferSynchronous);
        (void)QTest::qWaitFor([&] { return !gallery.isLoading(); }, 5000);
        // Reported but not fatal: the steps after it look their objects up and skip what is
        // missing.
        if (!gallery.isReady())
            qWarning() << gallery.errors();
        // Handed to the script as the stack's own: an object without a parent would
        // otherwise be the script's to delete, and this one lives on this stack frame.
        QJSEngine::setObjectOwnership(&gallery, QJSEngine::CppOwnership);
        QJSValue stackValue = engine.newQObject(stack);
        // Calls push as a script would, with the stack as `this`, because the method takes a free
        // list of script values.
        stackValue.property(QStringLiteral("push")).callWithInstance(stackValue, {engine.newQObject(&gallery)});
        notices.show(QStringLiteral("저장 실패: 로그인이 필요합니다"));
        shoot(prefix + QStringLiteral("controls"));
        if (QObject* sheet = findByName(window, QStringLiteral("sheet")))
            QMetaObject::invokeMethod(sheet, "open");
        shoot(prefix + QStringLiteral("sheet"));
        if (QObject* sheet = findByName(window, QStringLiteral("sheet")))
            QMetaObject::invokeMethod(sheet, "close");
        // The host is a parameter and not a capture: the lambda object is gone after this
        // statement, while its coroutine stays suspended until the dialog is answered and still
        // holds its parameters.
        [](DialogHost& host) -> QCoro::Task<> { co_await host.confirm("항목을 삭제할까요?", "삭제한 항목은 되돌릴 수 없어요.", "삭제"); }(dialogs);
        shoot(prefix + QStringLiteral("dialog"));
        // Answers the dialog, which also lets the suspended coroutine finish, before the next
        // theme starts.
        for (QObject* object : window->findChildren<QObject*>())
            if (object->property("requestId").isValid())
                QMetaObject::invokeMethod(object, "reject");
        QTest::qWait(300);
    }
    return 0;
}
