#pragma once

#include "screen_kit/screen_controller.h"
#include "services/hotkey_service.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <QCoroTask>

#include <map>
#include <optional>

namespace kepto {

class HotkeySettingsController;

// The three hotkey cards, one row per action in enumeration order.
class HotkeyCardModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        ActionRole = Qt::UserRole + 1,
        TitleRole,
        DescriptionRole,
        IconRole,
        EnabledRole,
        ModsRole,
        LabelRole,
        DisplayRole,
        RecordingRole,
        ConflictRole, // the warning line, empty without a conflict
        FailureRole,  // the registration failure line, empty when registered
        BoundRole,    // the key the desktop reports as bound (portal only), else empty
    };

    explicit HotkeyCardModel(HotkeySettingsController& owner);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void refresh();

private:
    HotkeySettingsController& m_owner;
    int m_rows = 0;
};

// The hotkey settings screen: loads the three bindings, and stores and
// re-registers every change at once (switch, modifier chips, key recording).
class HotkeySettingsController : public ScreenController {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The action whose key is being recorded, -1 for none.
    Q_PROPERTY(int capturing READ capturing NOTIFY capturingChanged)
    Q_PROPERTY(kepto::HotkeyCardModel* cards READ cards CONSTANT)
    // The modifier chips in display order: {name, caption}.
    Q_PROPERTY(QVariantList modifierChips READ modifierChips CONSTANT)
    // Where the hotkeys come from: "keyGrabs" (X11), "portal" (the desktop owns
    // the keys) or "none" (nothing reaches other windows).
    Q_PROPERTY(QString backend READ backend NOTIFY backendChanged)
    // What the screen says about the backend; empty for key grabs.
    Q_PROPERTY(QString backendNotice READ backendNotice NOTIFY backendChanged)
    Q_PROPERTY(bool canOpenDesktopSettings READ canOpenDesktopSettings NOTIFY backendChanged)
    // {title, command} for each action, to bind by hand in the desktop's settings.
    Q_PROPERTY(QVariantList manualCommands READ manualCommands CONSTANT)

public:
    explicit HotkeySettingsController(QObject* parent = nullptr);
    ~HotkeySettingsController() override;

    bool loading() const { return m_loading; }
    int capturing() const { return m_capturing ? int(*m_capturing) : -1; }
    HotkeyCardModel* cards() { return &m_cards; }
    static QVariantList modifierChips();
    QString backend() const;
    QString backendNotice() const;
    bool canOpenDesktopSettings() const;
    static QVariantList manualCommands();
    QString boundLine(HotkeyAction action) const;
    // Opens the desktop's own settings for Kepto's shortcuts.
    Q_INVOKABLE void openDesktopSettings();

    // The binding as shown; none before loading ended.
    std::optional<HotkeyBinding> binding(HotkeyAction action) const;
    // The first other enabled action with the same combination.
    std::optional<HotkeyAction> conflictOf(HotkeyAction action) const;
    QString conflictLine(HotkeyAction action) const;
    QString failureLine(HotkeyAction action) const;

    static QString title(HotkeyAction action);
    static QString description(HotkeyAction action);
    static QString icon(HotkeyAction action);
    // usage in decimal, "|", the modifiers sorted and joined with ",".
    static QString combinationKey(const HotkeyBinding& binding);

    Q_INVOKABLE void setEnabled(int action, bool on);
    Q_INVOKABLE void toggleModifier(int action, const QString& name);
    Q_INVOKABLE void startRecording(int action);
    // A key event reaching the screen's key listener; true when it was used.
    // Escape ends a recording and keeps the old key.
    Q_INVOKABLE bool keyEvent(bool press, bool autoRepeat, int key, quint32 nativeScanCode, const QString& text);
    // Closing the screen drops a recording in progress.
    Q_INVOKABLE void stopRecording();

    // The key's caption: its name, upper-cased; "?" when it has none.
    static QString keyLabel(int key, const QString& text);
    static bool isModifierKey(int key);

    // Completes when the load, and every save started so far, have ended.
    QCoro::Task<> settled();

signals:
    void loadingChanged();
    void backendChanged();
    void capturingChanged();
    void idle();

private:
    void start() override;
    void update(HotkeyAction action, const HotkeyBinding& binding);
    void setCapturing(std::optional<HotkeyAction> action);
    QCoro::Task<> load();
    QCoro::Task<> saveBinding(HotkeyAction action, HotkeyBinding binding);
    void taskEnded();
    static std::optional<HotkeyAction> actionAt(int index);

    class PortalShortcuts* portal() const;

    QPointer<HotkeyService> m_hotkeys;
    bool m_loading = true;
    std::map<HotkeyAction, HotkeyBinding> m_bindings;
    std::optional<HotkeyAction> m_capturing;
    HotkeyCardModel m_cards;
    int m_running = 0;
};

} // namespace kepto
