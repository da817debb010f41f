/*
 * Stores a key combination for each action and keeps the registrar in step with what is stored.
 * save() and registerAll() both end in apply(), which lets one applyOnce() run at a time; each run
 * drops all registrations and builds them again from the preferences and m_handlers, so no
 * difference to the previous state is worked out. Failed actions are gathered in m_failed. The
 * bookkeeping uses plain members without locks, so calls belong on one thread.
 */
#include "services/hotkey_service.h"

#include "services/preferences.h"

#include <QCoroSignal>
#include <QUuid>

#include <algorithm>

namespace kepto {
namespace {

// The position is the sort rank used by prettify(): control 0, alt 1, shift 2, meta 3.
const QStringList displayOrder = {QStringLiteral("control"), QStringLiteral("alt"), QStringLiteral("shift"),
                                  QStringLiteral("meta")};

HotKeyModifier modifierFor(const QString& name)
{
    if (name == u"alt")
        return HotKeyModifier::alt;
    if (name == u"capsLock")
        return HotKeyModifier::capsLock;
    if (name == u"control")
        return HotKeyModifier::control;
    if (name == u"fn")
        return HotKeyModifier::fn;
    if (name == u"meta")
        return HotKeyModifier::meta;
    // An unknown name still needs some modifier; shift is the least surprising.
    return HotKeyModifier::shift;
}

QString caption(const QString& mod)
{
    if (mod == u"meta")
        return QStringLiteral("Win");
    if (mod == u"control")
        return QStringLiteral("Ctrl");
    if (mod == u"shift")
        return QStringLiteral("⇧");
    if (mod == u"alt")
        return QStringLiteral("Alt");
    // Names without a caption, such as capsLock and fn, are shown as they are.
    return mod;
}

} // namespace

QString hotkeyActionName(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::openSave:
        return QStringLiteral("openSave");
    case HotkeyAction::quickSave:
        return QStringLiteral("quickSave");
    case HotkeyAction::showWindow:
        return QStringLiteral("showWindow");
    }
    return {};
}

// Only an unset field keeps the old value; an empty label or an empty list counts as a change.
HotkeyBinding HotkeyBinding::copyWith(const HotkeyBindingChanges& changes) const
{
    return HotkeyBinding{
        changes.usage.value_or(usage),
        changes.label.value_or(label),
        changes.mods.value_or(mods),
        changes.enabled.value_or(enabled),
    };
}

HotkeyService::HotkeyService(Preferences& preferences, HotkeyRegistrar& registrar, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_registrar(registrar)
{
}

HotkeyBinding HotkeyService::defaults(HotkeyAction action)
{
    const QStringList ctrlShift = {QStringLiteral("control"), QStringLiteral("shift")};
    switch (action) {
    case HotkeyAction::openSave:
        return {0x70016, QStringLiteral("S"), ctrlShift, true};
    case HotkeyAction::quickSave:
        return {0x70007, QStringLiteral("D"), ctrlShift, false};
    case HotkeyAction::showWindow:
        return {0x70012, QStringLiteral("O"), ctrlShift, false};
    }
    return {};
}

// For example "hk_openSave_usage". Changing how this is put together leaves bindings already
// stored unread.
QString HotkeyService::key(HotkeyAction action, const QString& field)
{
    return QStringLiteral("hk_") + hotkeyActionName(action) + QLatin1Char('_') + field;
}

HotkeyBinding HotkeyService::loadNow(HotkeyAction action) const
{
    const auto usage = m_preferences.getInt(key(action, QStringLiteral("usage")));
    const auto mods = m_preferences.getStringList(key(action, QStringLiteral("mods")));
    const auto label = m_preferences.getString(key(action, QStringLiteral("label")));
    if (!usage || !mods || !label || mods->isEmpty())
        return defaults(action);
    const auto enabled = m_preferences.getBool(key(action, QStringLiteral("enabled")));
    // A missing flag alone does not discard the combination: it falls back to the action's
    // default, on for openSave and off for the other two.
    return HotkeyBinding{*usage, *label, *mods, enabled.value_or(defaults(action).enabled)};
}

QCoro::Task<HotkeyBinding> HotkeyService::load(HotkeyAction action) { co_return loadNow(action); }

QCoro::Task<> HotkeyService::save(HotkeyAction action, HotkeyBinding binding)
{
    // No suspension point lies between these four writes, so another coroutine on this thread
    // cannot load a half-written binding. They must precede apply(), which reads the binding back
    // from the preferences.
    m_preferences.setInt(key(action, QStringLiteral("usage")), binding.usage);
    m_preferences.setString(key(action, QStringLiteral("label")), binding.label);
    m_preferences.setStringList(key(action, QStringLiteral("mods")), binding.mods);
    m_preferences.setBool(key(action, QStringLiteral("enabled")), binding.enabled);
    co_await apply();
}

QCoro::Task<> HotkeyService::registerAll(HotkeyHandlers handlers)
{
    // Replaces the whole map: an action left out of it is no longer registered by the next apply.
    m_handlers = std::move(handlers);
    co_await apply();
}

QCoro::Task<int> HotkeyService::enabledCount()
{
    int count = 0;
    for (HotkeyAction action : allHotkeyActions)
        if ((co_await load(action)).enabled)
            ++count;
    co_return count;
}

QString HotkeyService::display(const HotkeyBinding& binding) { return prettify(binding.mods, binding.label); }

// For example {"shift", "control"} with "S" has ranks 2 and 0, is sorted to control, shift, and
// gives "Ctrl⇧S".
QString HotkeyService::prettify(const QStringList& mods, const QString& label)
{
    QStringList sorted = mods;
    // Unknown names get position -1 and so come first; the sort is stable among equals.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return displayOrder.indexOf(a) < displayOrder.indexOf(b);
    });
    QString text;
    for (const QString& mod : sorted)
        text += caption(mod);
    return text + label;
}

// Requests are numbered so that waiting ones can share a run. Say request 1 is running while 2 and
// 3 wait: when it ends, the covered number is 1, and whichever waiter goes first starts a run that
// covers 3. When that run succeeds, the other waiter finds its number covered and returns without
// a run.
QCoro::Task<> HotkeyService::apply()
{
    // Two interleaved applies could let one's unregister-all fall between the
    // other's registrations and leave a combination registered twice, so they
    // run strictly one after another.
    const quint64 request = ++m_applyRequests;
    // A loop, because another waiter woken by the same signal may already have started the next
    // run.
    while (m_applying) {
        co_await qCoro(this, &HotkeyService::applyFinished);
        if (m_applyCovered >= request)
            co_return;
    }

    m_applying = true;
    // Taken before the run starts: a request that arrives during it may have changed a binding the
    // run has already read, so it must not count as covered.
    const quint64 covers = m_applyRequests;
    try {
        co_await applyOnce();
    } catch (...) {
        // m_applyCovered stays as it was, so a waiter does its own run instead of taking the
        // failed one as done. Without the reset and the signal, waiters would never go on.
        m_applying = false;
        Q_EMIT applyFinished();
        throw;
    }
    // Updated before the signal, since waiters compare against it when they wake.
    m_applyCovered = std::max(m_applyCovered, covers);
    m_applying = false;
    Q_EMIT applyFinished();
}

QCoro::Task<> HotkeyService::applyOnce()
{
    // Stands outside the try below: if it throws, the run ends here and m_failed keeps its earlier
    // contents.
    co_await m_registrar.unregisterAll();
    std::set<HotkeyAction> failed;
    for (HotkeyAction action : allHotkeyActions) {
        const HotkeyBinding binding = co_await load(action);
        if (!binding.enabled)
            continue;
        const auto handler = m_handlers.find(action);
        // An action without a handler is skipped, not counted as failed. Until registerAll() has
        // been called the map is empty, so a save() registers nothing.
        if (handler == m_handlers.end() || !handler->second)
            continue;
        HotKeyDescription hotkey = build(binding);
        hotkey.action = hotkeyActionName(action);
        // Each action registers on its own: a combination another program holds
        // must not silently take the user's other hotkeys down with it.
        try {
            // The call stands apart from its co_await: g++ 12 destroys temporaries of a
            // co_await expression twice (a handler with heap-held captures was freed twice).
            QCoro::Task<> registration =
                m_registrar.registerHotKey(hotkey, [run = handler->second] { runDetached(run); });
            co_await std::move(registration);
        } catch (...) {
            failed.insert(action);
        }
    }
    // Comparing whole sets keeps the signal quiet when a run fails for the same actions as the one
    // before.
    if (failed != m_failed) {
        m_failed = failed;
        Q_EMIT registrationFailuresChanged();
    }
}

HotKeyDescription HotkeyService::build(const HotkeyBinding& binding)
{
    HotKeyDescription hotkey;
    // Each build gets a fresh identifier, so a hotkey registered again does not reuse its earlier
    // one.
    hotkey.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    hotkey.usage = binding.usage;
    for (const QString& mod : binding.mods)
        hotkey.modifiers.append(modifierFor(mod));
    hotkey.scope = HotKeyScope::system;
    return hotkey;
}

// The handler is taken by value so that it lives in the coroutine frame: its captures must outlast
// every suspension of the work, even if the hotkey is unregistered meanwhile.
QCoro::Task<> HotkeyService::runDetached(HotkeyHandler handler)
{
    // Nobody awaits a key press's work, so its failure has nowhere to go.
    try {
        co_await handler();
    } catch (...) {
    }
}

} // namespace kepto
