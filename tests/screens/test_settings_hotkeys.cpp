// The hotkey settings screen and the settings screen's hotkey row: defaults,
// switches, modifier chips, key recording, conflicts, registration failures
// and the row's count after the hotkey screen closes.
#include "features/settings/hotkey_entry_controller.h"
#include "features/settings/hotkey_settings_controller.h"

#include "core/router.h"
#include "screen_kit/app_services.h"
#include "services/hotkey_service.h"
#include "services/preferences.h"
#include "support/await.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kepto;
using kepto::test::await;

namespace {

// The registrar receives a key as a number called its usage; this one is 458774 in decimal, the
// form combinationKey writes it in.
constexpr qint64 keyS = 0x70016;
constexpr qint64 keyD = 0x70007;
constexpr qint64 keyF5 = 0x7003E;
// The same number names an action and selects its row in the cards model, so card() can pass it
// straight to index().
constexpr int openSave = int(HotkeyAction::openSave);
constexpr int quickSave = int(HotkeyAction::quickSave);
constexpr int showWindow = int(HotkeyAction::showWindow);

// Keeps what is registered; refuses one usage, as a grab another program holds.
class Registrar : public HotkeyRegistrar {
public:
    // Usages in the order they were registered. Expected lists in the tests compare this order as
    // well as the contents.
    QList<qint64> active;
    // The default of -1 matches no key used here, so nothing is refused until a test sets it.
    qint64 refused = -1;
    QCoro::Task<> unregisterAll() override
    {
        // A new registration pass starts from an empty list, so `active` shows the result of the
        // last pass and not a sum of several.
        active.clear();
        co_return;
    }
    QCoro::Task<> registerHotKey(const HotKeyDescription& hotkey, std::function<void()>) override
    {
        // Since this is a coroutine, the exception is kept in the task and surfaces where the
        // service awaits it. The refused usage is not appended, so its absence from `active`
        // proves the refusal.
        if (hotkey.usage == refused)
            throw std::runtime_error("taken");
        active.append(hotkey.usage);
        co_return;
    }
};

// The members build on one another from top to bottom: the folder first, then the preferences file
// in it, then the service over preferences and registrar. Destruction runs the other way, so the
// folder goes last. A World has to outlive the Screen opened over it.
struct World {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    Registrar registrar;
    HotkeyService hotkeys{prefs, registrar};
    // The callback lets navigation through, so /settings and /hotkeys are reached without a
    // signed-in user.
    Router router{[] { return true; }};
    AppServices services{{.router = &router, .preferences = &prefs, .hotkeys = &hotkeys}};

    // Registers once before a screen exists, as a running application would have done. The
    // handlers do nothing because the fake registrar drops them; the tests look at which usages
    // arrive.
    World()
    {
        HotkeyHandlers handlers;
        for (HotkeyAction action : allHotkeyActions)
            handlers[action] = []() -> QCoro::Task<> { co_return; };
        await(hotkeys.registerAll(handlers));
    }
};

// Opens the hotkey screen's controller without its view. Reads go through card() for what the view
// would show, shown() for the controller's binding and stored() for what the service reads back,
// so a test can tell a change on screen from a saved one.
struct Screen {
    World& world;
    HotkeySettingsController controller;

    explicit Screen(World& w)
        : world(w)
    {
        controller.setServices(&world.services);
        // Loading the bindings is asynchronous. Without this wait a test could read cards that are
        // not there yet.
        await(controller.settled());
    }

    QVariant card(int action, HotkeyCardModel::Role role)
    {
        return controller.cards()->data(controller.cards()->index(action), role);
    }
    // Dereferences without a check, so it may be called only once the bindings are loaded; the
    // test with the unreadable store leaves it alone.
    HotkeyBinding shown(int action) { return *controller.binding(HotkeyAction(action)); }
    HotkeyBinding stored(int action) { return await(world.hotkeys.load(HotkeyAction(action))); }
    // Sends a key-down that is not an auto-repeat, then waits for the storing and registering it
    // may start. The result tells whether the controller used the key, or left it to the rest of
    // the screen.
    bool press(int key, quint32 scanCode = 0, const QString& text = {})
    {
        const bool used = controller.keyEvent(true, false, key, scanCode, text);
        await(controller.settled());
        return used;
    }
    void settle() { await(controller.settled()); }
};

} // namespace

TEST(HotkeySettings, NothingStoredShowsTheDefaults)
{
    World world;
    Screen s(world);
    EXPECT_FALSE(s.controller.loading());
    // An assertion that ends the test, because the card reads below need these rows.
    ASSERT_EQ(s.controller.cards()->rowCount(), 3);
    EXPECT_TRUE(s.card(openSave, HotkeyCardModel::EnabledRole).toBool());
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::ModsRole).toStringList(), (QStringList{"control", "shift"}));
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::LabelRole).toString(), QStringLiteral("S"));
    // The display text joins the modifier captions and the key without a separator.
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::DisplayRole).toString(), QStringLiteral("Ctrl⇧S"));
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::TitleRole).toString(), QStringLiteral("저장 창 열기"));
    EXPECT_FALSE(s.card(quickSave, HotkeyCardModel::EnabledRole).toBool());
    EXPECT_FALSE(s.card(showWindow, HotkeyCardModel::EnabledRole).toBool());
    for (int action : {openSave, quickSave, showWindow}) {
        EXPECT_TRUE(s.card(action, HotkeyCardModel::ConflictRole).toString().isEmpty());
        EXPECT_TRUE(s.card(action, HotkeyCardModel::FailureRole).toString().isEmpty());
    }
    // -1 stands for no card recording.
    EXPECT_EQ(s.controller.capturing(), -1);
    const QVariantList chips = HotkeySettingsController::modifierChips();
    QStringList captions;
    for (const QVariant& chip : chips)
        captions << chip.toMap().value(QStringLiteral("caption")).toString();
    EXPECT_EQ(captions, (QStringList{"Win", "Ctrl", "⇧", "Alt"}));
}

TEST(HotkeySettings, SameKeyOnTwoEnabledCardsWarnsOnBoth)
{
    World world;
    Screen s(world);
    s.controller.setEnabled(quickSave, true);
    s.settle();
    EXPECT_TRUE(s.card(quickSave, HotkeyCardModel::ConflictRole).toString().isEmpty()) << "Ctrl+Shift+D is free";
    // The second usage is the default key of quickSave, which was off until now and so was missing
    // from the first registration.
    EXPECT_EQ(world.registrar.active, (QList<qint64>{keyS, keyD}));

    s.controller.startRecording(quickSave);
    EXPECT_TRUE(s.press(Qt::Key_S, 0, QStringLiteral("s")));
    // The warning on a card names the other card, so the two texts differ.
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::ConflictRole).toString(),
              QStringLiteral("\"복사한 링크 바로 저장\"와 같은 조합이에요. 하나만 작동할 수 있어요."));
    EXPECT_EQ(s.card(quickSave, HotkeyCardModel::ConflictRole).toString(),
              QStringLiteral("\"저장 창 열기\"와 같은 조합이에요. 하나만 작동할 수 있어요."));
    // Both are stored and both registrations are attempted.
    EXPECT_EQ(s.stored(quickSave).usage, keyS);
    // The fake accepts a usage twice, which makes both attempts visible as two equal entries.
    EXPECT_EQ(world.registrar.active, (QList<qint64>{keyS, keyS}));

    // Switching one off ends the conflict on both cards.
    s.controller.setEnabled(openSave, false);
    s.settle();
    EXPECT_TRUE(s.card(openSave, HotkeyCardModel::ConflictRole).toString().isEmpty());
    EXPECT_TRUE(s.card(quickSave, HotkeyCardModel::ConflictRole).toString().isEmpty());
}

TEST(HotkeySettings, ModifierOrderDoesNotHideAConflict)
{
    World world;
    // Written before the Screen is opened, because the controller reads the store when it gets its
    // services. The order "shift, control" is the reverse of the default of openSave.
    world.prefs.setInt(HotkeyService::key(HotkeyAction::showWindow, "usage"), keyS);
    world.prefs.setString(HotkeyService::key(HotkeyAction::showWindow, "label"), "S");
    world.prefs.setStringList(HotkeyService::key(HotkeyAction::showWindow, "mods"), {"shift", "control"});
    world.prefs.setBool(HotkeyService::key(HotkeyAction::showWindow, "enabled"), true);
    Screen s(world);
    EXPECT_EQ(s.controller.conflictOf(HotkeyAction::showWindow), HotkeyAction::openSave);
    EXPECT_EQ(s.controller.conflictOf(HotkeyAction::openSave), HotkeyAction::showWindow);
    // The comparison key is the usage in decimal, a bar, and the modifiers in an order that does
    // not depend on how they were stored: 0x70016 with shift and control gives
    // "458774|control,shift".
    EXPECT_EQ(HotkeySettingsController::combinationKey(s.shown(showWindow)), QStringLiteral("458774|control,shift"));
}

TEST(HotkeySettings, ChipsToggleButTheLastModifierStays)
{
    World world;
    Screen s(world);
    // The default is control and shift, so this tap leaves shift alone on the card, which sets up
    // the refusal below.
    s.controller.toggleModifier(openSave, QStringLiteral("control"));
    s.settle();
    EXPECT_EQ(s.shown(openSave).mods, QStringList{"shift"});
    s.controller.toggleModifier(openSave, QStringLiteral("shift"));
    s.settle();
    EXPECT_EQ(s.shown(openSave).mods, QStringList{"shift"}) << "the only modifier stays";
    // Two taps with no wait between them: the second has to build on the first one's result, not
    // on what was last stored.
    s.controller.toggleModifier(openSave, QStringLiteral("meta"));
    s.controller.toggleModifier(openSave, QStringLiteral("alt"));
    s.settle();
    EXPECT_EQ(s.shown(openSave).mods, (QStringList{"shift", "meta", "alt"})) << "kept in the order added";
    EXPECT_EQ(s.stored(openSave).mods, (QStringList{"shift", "meta", "alt"}));
    // The display has an order of its own: the list shift, meta, alt is shown as Alt, ⇧, Win.
    EXPECT_EQ(s.card(openSave, HotkeyCardModel::DisplayRole).toString(), QStringLiteral("Alt⇧WinS"));
}

TEST(HotkeySettings, RecordingIgnoresModifiersRepeatsAndReleases)
{
    World world;
    Screen s(world);
    EXPECT_FALSE(s.press(Qt::Key_F5)) << "nothing is recorded before a key button is tapped";

    s.controller.startRecording(openSave);
    EXPECT_EQ(s.controller.capturing(), openSave);
    EXPECT_TRUE(s.card(openSave, HotkeyCardModel::RecordingRole).toBool());
    // A modifier key is used up but does not end the recording; modifiers come from the chips.
    EXPECT_TRUE(s.press(Qt::Key_Shift));
    // Calls the controller directly, since press() can send neither a release nor a repeat. Both
    // are left unused and the recording goes on.
    EXPECT_FALSE(s.controller.keyEvent(false, false, Qt::Key_F5, 0, {})) << "key-up";
    EXPECT_FALSE(s.controller.keyEvent(true, true, Qt::Key_F5, 0, {})) << "auto-repeat";
    EXPECT_EQ(s.controller.capturing(), openSave);
    EXPECT_EQ(s.shown(openSave).usage, keyS);

    EXPECT_TRUE(s.press(Qt::Key_F5));
    EXPECT_EQ(s.controller.capturing(), -1);
    // Recording replaces the usage and the label; the modifiers and the switch keep their values.
    EXPECT_EQ(s.shown(openSave), (HotkeyBinding{keyF5, "F5", {"control", "shift"}, true}));
    EXPECT_EQ(s.stored(openSave), s.shown(openSave));
    EXPECT_EQ(world.registrar.active, QList<qint64>{keyF5});
}

TEST(HotkeySettings, EscapeCancelsARecordingAndIsNeverRecorded)
{
    World world;
    Screen s(world);
    // With no recording under way the key is reported as unused, so the screen can still act on
    // it.
    EXPECT_FALSE(s.press(Qt::Key_Escape)) << "outside a recording Escape is left to the screen";

    s.controller.startRecording(openSave);
    EXPECT_TRUE(s.press(Qt::Key_Escape, 9, QStringLiteral("\x1b")));
    EXPECT_EQ(s.controller.capturing(), -1);
    EXPECT_FALSE(s.card(openSave, HotkeyCardModel::RecordingRole).toBool());
    // The cancelled recording leaves the old binding both on the card and in the store.
    EXPECT_EQ(s.shown(openSave), (HotkeyBinding{keyS, "S", {"control", "shift"}, true}));
    EXPECT_EQ(s.stored(openSave), s.shown(openSave));

    // The next recording still takes a key.
    s.controller.startRecording(openSave);
    EXPECT_TRUE(s.press(Qt::Key_F5));
    EXPECT_EQ(s.shown(openSave).usage, keyF5);
}

TEST(HotkeySettings, KeyLabels)
{
    // Each row is key, typed text and expected label. A letter is shown in upper case and a
    // special key by its name. An unknown key falls back to its text, as "é" gives "É"; with no
    // text, or with a lone blank and key 0, the label is "?".
    const std::tuple<int, const char*, const char*> cases[] = {
        {Qt::Key_A, "a", "A"},        {Qt::Key_F5, "", "F5"},          {Qt::Key_Slash, "/", "/"},
        {Qt::Key_PageDown, "", "PGDOWN"}, {Qt::Key_unknown, "é", "É"}, {Qt::Key_unknown, "", "?"},
        {0, " ", "?"},
    };
    for (const auto& [key, text, label] : cases)
        EXPECT_EQ(HotkeySettingsController::keyLabel(key, QString::fromUtf8(text)), QString::fromUtf8(label)) << label;
}

TEST(HotkeySettings, SwitchingOffEndsRecordingAndKeepsTheOldKey)
{
    World world;
    Screen s(world);
    s.controller.setEnabled(showWindow, true);
    s.controller.startRecording(showWindow);
    s.controller.startRecording(quickSave);
    EXPECT_EQ(s.controller.capturing(), quickSave) << "a tap on another key button moves the recording";
    // Moves the recording back to showWindow, so the next line switches off the very card that is
    // recording.
    s.controller.startRecording(showWindow);
    s.controller.setEnabled(showWindow, false);
    s.settle();
    EXPECT_EQ(s.controller.capturing(), -1);
    s.controller.setEnabled(showWindow, true);
    s.settle();
    EXPECT_FALSE(s.card(showWindow, HotkeyCardModel::RecordingRole).toBool());
    // No key was pressed during either recording, so the default label is still there after
    // switching off and on.
    EXPECT_EQ(s.card(showWindow, HotkeyCardModel::LabelRole).toString(), QStringLiteral("O"));
}

TEST(HotkeySettings, ARefusedCombinationGetsItsLineAndTheOthersStayRegistered)
{
    World world;
    // Set after World has registered the defaults. That makes no difference, because quickSave,
    // whose key this is, starts switched off.
    world.registrar.refused = keyD;
    Screen s(world);
    s.controller.setEnabled(quickSave, true);
    s.controller.setEnabled(showWindow, true);
    s.settle();
    // showWindow comes after the refused quickSave, so this also shows that one failure does not
    // stop the pass. 0x70012 is its default key.
    EXPECT_EQ(world.registrar.active, (QList<qint64>{keyS, 0x70012}));
    EXPECT_EQ(s.card(quickSave, HotkeyCardModel::FailureRole).toString(),
              QStringLiteral("이 조합을 등록하지 못했어요. 다른 프로그램이 쓰고 있을 수 있어요."));
    EXPECT_TRUE(s.card(openSave, HotkeyCardModel::FailureRole).toString().isEmpty());

    s.controller.startRecording(quickSave);
    s.press(Qt::Key_F5);
    EXPECT_TRUE(s.card(quickSave, HotkeyCardModel::FailureRole).toString().isEmpty());
    // F5 stands between the other two: registration follows the order of the actions, not the
    // order in which the user changed them.
    EXPECT_EQ(world.registrar.active, (QList<qint64>{keyS, keyF5, 0x70012}));
}

TEST(HotkeySettings, UnreadableStoreKeepsTheProgressIndicator)
{
    World world;
    // A text where a number is read makes loading this binding fail. The controller then keeps its
    // loading state and publishes no cards, so card() has nothing to read here; settled() still
    // finishes, or the Screen could not be built.
    world.prefs.setString(HotkeyService::key(HotkeyAction::quickSave, "usage"), "7");
    Screen s(world);
    EXPECT_TRUE(s.controller.loading());
    EXPECT_EQ(s.controller.cards()->rowCount(), 0);
}

TEST(HotkeyEntry, CountStartsAtZeroAndIsAskedAgainAfterTheHotkeyScreen)
{
    World world;
    // Gives the pop at the end a screen to return to.
    world.router.navigate(QStringLiteral("/settings"));
    HotkeyEntryController entry;
    // Without services there is nothing to ask, and the count is zero.
    EXPECT_EQ(entry.countText(), QStringLiteral("0개 켜짐"));
    entry.setServices(&world.services);
    await(entry.refresh());
    EXPECT_EQ(entry.countText(), QStringLiteral("1개 켜짐"));

    // The task runs at once up to its first suspension, so the route has changed by the next line,
    // and then waits for the hotkey screen to close. It is held here rather than awaited, because
    // awaiting it before the pop would block the test.
    QCoro::Task<> opened = entry.openAndRecount();
    EXPECT_EQ(world.router.location(), QStringLiteral("/hotkeys"));
    {
        // The inner scope destroys this controller before the route is popped, as leaving the
        // screen would.
        Screen s(world);
        s.controller.setEnabled(showWindow, true);
        s.settle();
    }
    EXPECT_EQ(entry.count(), 1) << "not asked while the hotkey screen is open";
    world.router.pop();
    // Finishes once the pop has resumed the task and the count has been read again: openSave by
    // default plus showWindow gives 2.
    await(std::move(opened));
    EXPECT_EQ(entry.countText(), QStringLiteral("2개 켜짐"));
    EXPECT_EQ(world.router.location(), QStringLiteral("/settings"));
}
