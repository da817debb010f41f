#pragma once

#include "platform/hotkey_registrar.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <optional>

namespace kepto {

class Preferences;

// What a global hotkey does; the order is the order of registration and display.
enum class HotkeyAction { openSave, quickSave, showWindow };

inline constexpr std::array<HotkeyAction, 3> allHotkeyActions = {
    HotkeyAction::openSave, HotkeyAction::quickSave, HotkeyAction::showWindow};

// "openSave", "quickSave" or "showWindow", as used in the preference keys.
QString hotkeyActionName(HotkeyAction action);

// Named changes for HotkeyBinding::copyWith; unset fields keep their values.
struct HotkeyBindingChanges {
    std::optional<qint64> usage = std::nullopt;
    std::optional<QString> label = std::nullopt;
    std::optional<QStringList> mods = std::nullopt;
    std::optional<bool> enabled = std::nullopt;
};

// The key combination of one action and whether it is on.
struct HotkeyBinding {
    qint64 usage = 0;    // USB HID usage of the physical key, e.g. 0x70016 for S
    QString label;       // the key's caption, e.g. "S"
    QStringList mods;    // "control", "shift", "alt", "meta", in the order added
    bool enabled = false;

    HotkeyBinding copyWith(const HotkeyBindingChanges& changes) const;

    bool operator==(const HotkeyBinding&) const = default;
};

using HotkeyHandler = std::function<QCoro::Task<>()>;
using HotkeyHandlers = std::map<HotkeyAction, HotkeyHandler>;

// Owns the three global hotkeys: defaults, stored bindings and their registration.
class HotkeyService : public QObject {
    Q_OBJECT

public:
    HotkeyService(Preferences& preferences, HotkeyRegistrar& registrar, QObject* parent = nullptr);

    // The binding an action has out of the box (only openSave is on).
    static HotkeyBinding defaults(HotkeyAction action);

    // The stored binding, or the defaults when its combination is incomplete.
    QCoro::Task<HotkeyBinding> load(HotkeyAction action);
    // Stores the binding, then re-registers every enabled hotkey.
    QCoro::Task<> save(HotkeyAction action, HotkeyBinding binding);
    // Sets what each action runs, then registers every enabled hotkey that has a handler.
    QCoro::Task<> registerAll(HotkeyHandlers handlers);
    // How many of the three bindings are on.
    QCoro::Task<int> enabledCount();
    // The facility the hotkeys are registered with.
    HotkeyRegistrar& registrar() const { return m_registrar; }

    // Whether the last apply failed to register the action's enabled binding
    // (for example because another program holds the combination).
    bool registrationFailed(HotkeyAction action) const { return m_failed.contains(action); }

    // The combination as shown to the user, e.g. "Ctrl⇧S".
    static QString display(const HotkeyBinding& binding);
    static QString prettify(const QStringList& mods, const QString& label);

    // "hk_" + action name + "_" + field.
    static QString key(HotkeyAction action, const QString& field);

Q_SIGNALS:
    void applyFinished();
    // The set of actions whose registration failed has changed.
    void registrationFailuresChanged();

private:
    HotkeyBinding loadNow(HotkeyAction action) const;
    QCoro::Task<> apply();
    QCoro::Task<> applyOnce();
    static HotKeyDescription build(const HotkeyBinding& binding);
    static QCoro::Task<> runDetached(HotkeyHandler handler);

    Preferences& m_preferences;
    HotkeyRegistrar& m_registrar;
    HotkeyHandlers m_handlers;
    std::set<HotkeyAction> m_failed;

    // Applies run one after another; a waiting apply whose request a later
    // finished apply already covered does not run again.
    bool m_applying = false;
    quint64 m_applyRequests = 0;
    quint64 m_applyCovered = 0;
};

} // namespace kepto
