/*
 * Exercises the hotkey service from stored preferences to registered combinations and key presses,
 * with a recording registrar in place of the display server. Saving a binding writes it to the
 * store and, once registerAll has supplied handlers, drops all registrations and makes them anew
 * from the enabled bindings. Before registerAll a save only stores. Registrar calls are
 * asynchronous, so the tests await each service call before looking at the registrar, except where
 * overlap is the point.
 */
#include "core/errors.h"
#include "platform/hotkey_registrar.h"
#include "services/preferences.h"
#include "services/hotkey_service.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <QUuid>

#include "support/await.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace kepto;
using namespace std::chrono_literals;

namespace {

// Records what is registered; every call yields to the event loop first, as a
// real backend talking to the display server would, so overlapping calls interleave.
class RecordingRegistrar : public HotkeyRegistrar {
public:
    // Keeps the callback beside the combination, so a test can press the key by calling it.
    struct Registration {
        HotKeyDescription hotkey;
        std::function<void()> onKeyDown;
    };

    QCoro::Task<> unregisterAll() override
    {
        // Clearing after the yield leaves a gap in which another apply can run, so two applies
        // that don't take turns would wipe or double each other's entries.
        co_await QCoro::sleepFor(0ms);
        active.clear();
    }

    QCoro::Task<> registerHotKey(const HotKeyDescription& hotkey, std::function<void()> onKeyDown) override
    {
        // Copied before the first suspension, because a coroutine frame keeps only the reference
        // and the caller's object may be gone on resumption. The callback is taken by value and so
        // lives in the frame.
        HotKeyDescription copy = hotkey;
        co_await QCoro::sleepFor(0ms);
        // Throws before the append, so a refused combination never shows up in active.
        if (failOnUsage == copy.usage)
            throw std::runtime_error("grab refused");
        active.append({copy, std::move(onKeyDown)});
    }

    // Returns null when the usage isn't registered. The pointer goes into active, so it is good
    // only until the next registration or clearing.
    const Registration* find(qint64 usage) const
    {
        for (const auto& r : active)
            if (r.hotkey.usage == usage)
                return &r;
        return nullptr;
    }

    QList<qint64> usages() const
    {
        QList<qint64> result;
        for (const auto& r : active)
            result << r.hotkey.usage;
        return result;
    }

    QList<Registration> active;
    // The usage to refuse; -1 matches none of the keys used here, so by default nothing is
    // refused.
    qint64 failOnUsage = -1;
};

constexpr qint64 keyS = 0x70016;
constexpr qint64 keyD = 0x70007;
constexpr qint64 keyO = 0x70012;
constexpr qint64 keyK = 0x7000E;

// Gives each test its own store and registrar. Member order matters: prefs needs the path from
// dir, and the service works on prefs and registrar, so they are built before it and destroyed
// after it.
struct Fixture {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("preferences.json"))};
    RecordingRegistrar registrar;
    HotkeyService service{prefs, registrar};
    QList<HotkeyAction> ran;

    HotkeyHandler recorder(HotkeyAction action)
    {
        // There is no suspension in the body, so the action is in ran by the time the call
        // returns. The lambda holds the fixture's address and must not be called after the fixture
        // is gone.
        return [this, action]() -> QCoro::Task<> {
            ran << action;
            co_return;
        };
    }

    HotkeyHandlers allHandlers()
    {
        return {{HotkeyAction::openSave, recorder(HotkeyAction::openSave)},
                {HotkeyAction::quickSave, recorder(HotkeyAction::quickSave)},
                {HotkeyAction::showWindow, recorder(HotkeyAction::showWindow)}};
    }
};

HotkeyBinding binding(qint64 usage, const char* label, QStringList mods, bool enabled)
{
    return HotkeyBinding{usage, QString::fromUtf8(label), std::move(mods), enabled};
}

} // namespace

TEST(Hotkeys, EmptyStoreGivesDefaultsAndRegistersOnlyCtrlShiftS)
{
    Fixture f;
    EXPECT_EQ(HotkeyService::defaults(HotkeyAction::openSave), binding(keyS, "S", {"control", "shift"}, true));
    EXPECT_EQ(HotkeyService::defaults(HotkeyAction::quickSave), binding(keyD, "D", {"control", "shift"}, false));
    EXPECT_EQ(HotkeyService::defaults(HotkeyAction::showWindow), binding(keyO, "O", {"control", "shift"}, false));
    for (HotkeyAction action : allHotkeyActions)
        EXPECT_EQ(test::await(f.service.load(action)), HotkeyService::defaults(action));
    // Just openSave is enabled by default, so the count is 1 and registerAll below makes a single
    // registration.
    EXPECT_EQ(test::await(f.service.enabledCount()), 1);

    test::await(f.service.registerAll(f.allHandlers()));
    ASSERT_EQ(f.registrar.active.size(), 1);
    const HotKeyDescription& hotkey = f.registrar.active[0].hotkey;
    EXPECT_EQ(hotkey.usage, keyS);
    EXPECT_EQ(hotkey.modifiers, (QList<HotKeyModifier>{HotKeyModifier::control, HotKeyModifier::shift}));
    EXPECT_EQ(hotkey.scope, HotKeyScope::system);
    // The identifier has to parse as a random (version 4) UUID; text that isn't a UUID would give
    // a null one and fail.
    EXPECT_EQ(QUuid::fromString(hotkey.identifier).version(), QUuid::Random);
}

TEST(Hotkeys, KeysCarryTheActionName)
{
    // A key is hk_, the action's name and the field, joined by underscores. These strings are what
    // is on disk, so changing one would leave users' saved combinations unread.
    EXPECT_EQ(HotkeyService::key(HotkeyAction::openSave, "usage"), "hk_openSave_usage");
    EXPECT_EQ(HotkeyService::key(HotkeyAction::quickSave, "mods"), "hk_quickSave_mods");
    EXPECT_EQ(HotkeyService::key(HotkeyAction::showWindow, "enabled"), "hk_showWindow_enabled");
}

struct LoadCase {
    const char* name;
    HotkeyAction action;
    // An empty optional means the key is not written at all, which differs from storing an empty
    // value.
    std::optional<qint64> usage;
    std::optional<QString> label;
    std::optional<QStringList> mods;
    std::optional<bool> enabled;
    HotkeyBinding expected;
};

class HotkeyLoad : public testing::TestWithParam<LoadCase> {};

// Usage, label and modifiers stand or fall together: if the usage or label is missing, or the
// modifier list is empty, the stored enabled flag is dropped with them. So keyK, "K", no modifiers
// and false for openSave loads as keyS with control and shift, enabled. When just the flag is
// missing, the combination is kept and the flag alone takes the action's default: true for
// openSave, false for quickSave.
TEST_P(HotkeyLoad, FallsBackToDefaultsOnIncompleteCombination)
{
    const LoadCase& c = GetParam();
    Fixture f;
    if (c.usage)
        f.prefs.setInt(HotkeyService::key(c.action, "usage"), *c.usage);
    if (c.label)
        f.prefs.setString(HotkeyService::key(c.action, "label"), *c.label);
    if (c.mods)
        f.prefs.setStringList(HotkeyService::key(c.action, "mods"), *c.mods);
    if (c.enabled)
        f.prefs.setBool(HotkeyService::key(c.action, "enabled"), *c.enabled);
    EXPECT_EQ(test::await(f.service.load(c.action)), c.expected);
}

// The trailing lambda makes each case's name part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HotkeyLoad,
    testing::Values(
        LoadCase{"empty_mods_ignore_stored_enabled", HotkeyAction::openSave, keyK, "K", QStringList{}, false,
                 HotkeyService::defaults(HotkeyAction::openSave)},
        LoadCase{"missing_label", HotkeyAction::quickSave, keyK, std::nullopt, QStringList{"alt"}, true,
                 HotkeyService::defaults(HotkeyAction::quickSave)},
        LoadCase{"missing_usage", HotkeyAction::showWindow, std::nullopt, "K", QStringList{"alt"}, true,
                 HotkeyService::defaults(HotkeyAction::showWindow)},
        LoadCase{"missing_enabled_open_save", HotkeyAction::openSave, keyK, "K", QStringList{"meta", "alt"},
                 std::nullopt, binding(keyK, "K", {"meta", "alt"}, true)},
        LoadCase{"missing_enabled_quick_save", HotkeyAction::quickSave, keyK, "K", QStringList{"alt"}, std::nullopt,
                 binding(keyK, "K", {"alt"}, false)},
        LoadCase{"complete", HotkeyAction::showWindow, keyK, "K", QStringList{"shift", "control"}, true,
                 binding(keyK, "K", {"shift", "control"}, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Hotkeys, WrongStoredTypeFails)
{
    Fixture f;
    // A value of the wrong type is an error, unlike a missing one, which falls back to the
    // defaults. One such entry is enough to make enabledCount fail as well.
    f.prefs.setString(HotkeyService::key(HotkeyAction::quickSave, "usage"), "7");
    EXPECT_THROW(test::await(f.service.load(HotkeyAction::quickSave)), StateError);
    EXPECT_THROW(test::await(f.service.enabledCount()), StateError);
}

TEST(Hotkeys, SaveStoresTypedValuesAndCountsEnabled)
{
    Fixture f;
    test::await(f.service.save(HotkeyAction::showWindow, binding(keyK, "K", {"meta", "alt"}, true)));
    // A second instance on the same path sees the values, so save must have written them out by
    // the time its task ends.
    Preferences reopened(f.prefs.filePath());
    EXPECT_EQ(reopened.getInt("hk_showWindow_usage"), keyK);
    EXPECT_EQ(reopened.getString("hk_showWindow_label"), "K");
    EXPECT_EQ(reopened.getStringList("hk_showWindow_mods"), (QStringList{"meta", "alt"}));
    EXPECT_EQ(reopened.getBool("hk_showWindow_enabled"), true);
    // That is showWindow, just saved as enabled, plus openSave, which is enabled by default with
    // nothing stored.
    EXPECT_EQ(test::await(f.service.enabledCount()), 2);
    EXPECT_TRUE(f.registrar.active.isEmpty()) << "no handlers yet, nothing registered";

    test::await(f.service.save(HotkeyAction::openSave, HotkeyService::defaults(HotkeyAction::openSave).copyWith({.enabled = false})));
    EXPECT_EQ(test::await(f.service.enabledCount()), 1);
}

TEST(Hotkeys, SaveOfDisabledBindingUnregistersItAndKeepsOthers)
{
    Fixture f;
    test::await(f.service.registerAll(f.allHandlers()));
    test::await(f.service.save(HotkeyAction::quickSave, HotkeyService::defaults(HotkeyAction::quickSave).copyWith({.enabled = true})));
    EXPECT_EQ(f.registrar.usages(), (QList<qint64>{keyS, keyD}));
    // Copied as a string, because the next save rebuilds the list that find points into.
    const QString quickSaveId = f.registrar.find(keyD)->hotkey.identifier;

    test::await(f.service.save(HotkeyAction::openSave, HotkeyService::defaults(HotkeyAction::openSave).copyWith({.enabled = false})));
    EXPECT_EQ(f.registrar.usages(), QList<qint64>{keyD});
    // quickSave itself wasn't touched, but saving any action registers them all again, so an
    // identifier can't be kept across saves.
    EXPECT_NE(f.registrar.find(keyD)->hotkey.identifier, quickSaveId) << "a fresh identifier on every apply";
}

TEST(Hotkeys, ActionWithoutHandlerIsNeverRegistered)
{
    Fixture f;
    for (HotkeyAction action : allHotkeyActions)
        test::await(f.service.save(action, HotkeyService::defaults(action).copyWith({.enabled = true})));
    HotkeyHandlers handlers = f.allHandlers();
    handlers.erase(HotkeyAction::quickSave);
    test::await(f.service.registerAll(handlers));
    // All three are enabled in the store, so the missing handler is the sole reason quickSave is
    // left out.
    EXPECT_EQ(f.registrar.usages(), (QList<qint64>{keyS, keyO}));

    // A save must not bring the action in either: keyK stays absent though the binding is enabled.
    test::await(f.service.save(HotkeyAction::quickSave, binding(keyK, "K", {"alt"}, true)));
    EXPECT_EQ(f.registrar.usages(), (QList<qint64>{keyS, keyO}));
}

TEST(Hotkeys, ModifierNamesMapToRegistrarModifiers)
{
    Fixture f;
    test::await(f.service.registerAll(f.allHandlers()));
    // Names are matched with regard to case, and an unknown one becomes shift, so "hyper" and
    // "Control" both do. Order and repeats are kept: six names give six modifiers, with shift
    // first and last.
    test::await(f.service.save(HotkeyAction::openSave,
                                  binding(keyK, "K", {"hyper", "alt", "capsLock", "fn", "meta", "Control"}, true)));
    ASSERT_EQ(f.registrar.active.size(), 1);
    EXPECT_EQ(f.registrar.active[0].hotkey.modifiers,
              (QList<HotKeyModifier>{HotKeyModifier::shift, HotKeyModifier::alt, HotKeyModifier::capsLock,
                                     HotKeyModifier::fn, HotKeyModifier::meta, HotKeyModifier::shift}));
}

TEST(Hotkeys, Prettify)
{
    // Known modifiers come out in a fixed order whatever the input order, with Ctrl ahead of the
    // rest. Unknown names go before them, unchanged and in the order given, and nothing separates
    // the parts: meta, b, a with label Y gives b, a, Win, Y, so "baWinY".
    const std::tuple<QStringList, const char*, const char*> cases[] = {
        {{"shift", "control"}, "S", "Ctrl⇧S"},
        {{"meta", "alt", "control"}, "K", "CtrlAltWinK"},
        {{"alt", "control"}, "P", "CtrlAltP"},
        {{}, "F5", "F5"},
        {{"shift", "hyper", "control"}, "X", "hyperCtrl⇧X"},
        {{"meta", "b", "a"}, "Y", "baWinY"},
    };
    for (const auto& [mods, label, expected] : cases)
        EXPECT_EQ(HotkeyService::prettify(mods, label), QString::fromUtf8(expected)) << expected;
    EXPECT_EQ(HotkeyService::display(HotkeyService::defaults(HotkeyAction::quickSave)), "Ctrl⇧D");
}

TEST(Hotkeys, KeyDownStartsHandlerWithoutWaitingAndSwallowsFailure)
{
    Fixture f;
    bool finished = false;
    HotkeyHandlers handlers = f.allHandlers();
    // The body still reads its capture after the suspension, and a coroutine reaches captures
    // through the lambda object, so the copy that was called must stay alive until the body ends.
    handlers[HotkeyAction::openSave] = [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(0ms);
        finished = true;
        throw std::runtime_error("handler failed");
    };
    // showWindow is off by default; without this save, find(keyO) below would return null.
    test::await(f.service.save(HotkeyAction::showWindow, HotkeyService::defaults(HotkeyAction::showWindow).copyWith({.enabled = true})));
    test::await(f.service.registerAll(handlers));

    f.registrar.find(keyO)->onKeyDown();
    EXPECT_EQ(f.ran, QList<HotkeyAction>{HotkeyAction::showWindow});

    f.registrar.find(keyS)->onKeyDown();
    EXPECT_FALSE(finished) << "the key-down returns before the handler finishes";
    // Lets the event loop turn for at most 100 rounds, so a handler that never resumes fails the
    // test instead of hanging it. The throw follows the flag in the same resumption, so once
    // finished is seen the exception has already been swallowed.
    for (int turn = 0; turn < 100 && !finished; ++turn)
        test::await(QCoro::sleepFor(1ms));
    EXPECT_TRUE(finished);
}

TEST(Hotkeys, OverlappingSavesLeaveOneRegistrationPerEnabledAction)
{
    Fixture f;
    test::await(f.service.registerAll(f.allHandlers()));

    // QCoro tasks start when called, so all three saves are under way before the first is awaited.
    // Applies that ran interleaved could leave doubled or lost registrations.
    auto first = f.service.save(HotkeyAction::quickSave, HotkeyService::defaults(HotkeyAction::quickSave).copyWith({.enabled = true}));
    auto second = f.service.save(HotkeyAction::showWindow, HotkeyService::defaults(HotkeyAction::showWindow).copyWith({.enabled = true}));
    auto third = f.service.save(HotkeyAction::openSave, binding(keyK, "K", {"alt"}, true));
    test::await(std::move(first));
    test::await(std::move(second));
    test::await(std::move(third));

    QList<qint64> usages = f.registrar.usages();
    // Sorted so that the check doesn't depend on registration order: 0x70007, 0x7000E, 0x70012.
    // keyS is gone because openSave moved to keyK.
    std::sort(usages.begin(), usages.end());
    EXPECT_EQ(usages, (QList<qint64>{keyD, keyK, keyO}));
}

TEST(Hotkeys, ARefusedCombinationDoesNotStopTheOthers)
{
    Fixture f;
    test::await(f.service.save(HotkeyAction::showWindow, HotkeyService::defaults(HotkeyAction::showWindow).copyWith({.enabled = true})));
    int changes = 0;
    QObject::connect(&f.service, &HotkeyService::registrationFailuresChanged, [&] { ++changes; });
    f.registrar.failOnUsage = keyS;
    // The registrar throws for keyS, but registerAll still completes; the refusal is kept per
    // action and read through registrationFailed.
    test::await(f.service.registerAll(f.allHandlers()));
    EXPECT_EQ(f.registrar.usages(), QList<qint64>{keyO}) << "the action after the refused one still registers";
    EXPECT_TRUE(f.service.registrationFailed(HotkeyAction::openSave));
    EXPECT_FALSE(f.service.registrationFailed(HotkeyAction::showWindow));
    // One signal for the whole apply, not one for each action registered.
    EXPECT_EQ(changes, 1);
    f.registrar.find(keyO)->onKeyDown();
    EXPECT_EQ(f.ran, QList<HotkeyAction>{HotkeyAction::showWindow});

    // Moving the refused action to a free combination clears its failure.
    f.registrar.failOnUsage = -1;
    test::await(f.service.save(HotkeyAction::openSave, binding(keyK, "K", {"alt"}, true)));
    // keyK comes first although it was saved last: registrations follow the order of the actions,
    // not of the saves.
    EXPECT_EQ(f.registrar.usages(), (QList<qint64>{keyK, keyO}));
    EXPECT_FALSE(f.service.registrationFailed(HotkeyAction::openSave));
    EXPECT_EQ(changes, 2);

    // A disabled binding is never reported as failed.
    f.registrar.failOnUsage = keyK;
    test::await(f.service.save(HotkeyAction::openSave, binding(keyK, "K", {"alt"}, false)));
    EXPECT_FALSE(f.service.registrationFailed(HotkeyAction::openSave));
}
