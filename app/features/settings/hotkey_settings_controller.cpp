/*
 * Shows, edits and stores hotkey bindings. The controller loads them into a map and the card model
 * reads its rows back from the controller on demand. Each edit goes through update(), which
 * changes the map, refreshes the cards and then starts an asynchronous save. What the texts say
 * depends on which registrar sits behind the hotkey service. Edits do nothing until loading has
 * filled the map, and a counter of running tasks lets settled() wait for the load and the saves.
 */
#include "hotkey_settings_controller.h"

#include "core/errors.h"
#include "core/guarded.h"
#include "core/logging.h"
#include "platform/portal_shortcuts.h"
#include "platform/system_hotkey_registrar.h"

#include <QGuiApplication>

#include <QCoroSignal>
#include <QKeySequence>

#include <algorithm>
#include <exception>

namespace kepto {

// ---- cards ----

HotkeyCardModel::HotkeyCardModel(HotkeySettingsController& owner)
    : m_owner(owner)
{
}

// The list is flat: a valid parent is a card, and cards have no children. Before loading has ended
// the count is 0.
int HotkeyCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant HotkeyCardModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const HotkeyAction action = allHotkeyActions[size_t(index.row())];
    // load() fills the map for every action or not at all, so the defaults only step in if a row
    // is read without a stored binding.
    const HotkeyBinding binding = m_owner.binding(action).value_or(HotkeyService::defaults(action));
    switch (role) {
    case ActionRole: return int(action);
    case TitleRole: return HotkeySettingsController::title(action);
    case DescriptionRole: return HotkeySettingsController::description(action);
    case IconRole: return HotkeySettingsController::icon(action);
    case EnabledRole: return binding.enabled;
    case ModsRole: return binding.mods;
    case LabelRole: return binding.label;
    case DisplayRole: return HotkeyService::display(binding);
    case RecordingRole: return m_owner.capturing() == int(action);
    case ConflictRole: return m_owner.conflictLine(action);
    case FailureRole: return m_owner.failureLine(action);
    case BoundRole: return m_owner.boundLine(action);
    default: return {};
    }
}

QHash<int, QByteArray> HotkeyCardModel::roleNames() const
{
    return {{ActionRole, "action"},       {TitleRole, "title"},         {DescriptionRole, "description"},
            {IconRole, "icon"},           {EnabledRole, "on"},          {ModsRole, "mods"},
            {LabelRole, "keyLabel"},      {DisplayRole, "display"},     {RecordingRole, "recording"},
            {ConflictRole, "conflict"},   {FailureRole, "failure"},     {BoundRole, "bound"}};
}

void HotkeyCardModel::refresh()
{
    // The cards appear when loading ends; afterwards only their contents change.
    const int rows = m_owner.loading() ? 0 : int(allHotkeyActions.size());
    // A changed row count needs a model reset, because dataChanged only covers rows the view
    // already knows.
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    // Every card is announced, not just the edited one: changing one combination can create or
    // clear the conflict line of another card.
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1));
}

// ---- controller ----

HotkeySettingsController::HotkeySettingsController(QObject* parent)
    : ScreenController(parent)
    , m_cards(*this)
{
}

HotkeySettingsController::~HotkeySettingsController() = default;

void HotkeySettingsController::start()
{
    m_hotkeys = services()->hotkeys();
    if (m_hotkeys)
        connect(m_hotkeys, &HotkeyService::registrationFailuresChanged, &m_cards, &HotkeyCardModel::refresh);
    if (PortalShortcuts* shortcuts = portal()) {
        connect(shortcuts, &PortalShortcuts::boundChanged, &m_cards, &HotkeyCardModel::refresh);
        connect(shortcuts, &PortalShortcuts::boundChanged, this, &HotkeySettingsController::backendChanged);
    }
    // Until here backend() answered "keyGrabs" for want of a service, so whatever was read earlier
    // has to be read again.
    emit backendChanged();
    // Not awaited: start() returns while the bindings are still being read, and settled() is the
    // way to wait for them.
    load();
}

QVariantList HotkeySettingsController::modifierChips()
{
    QVariantList chips;
    for (const char* name : {"meta", "control", "shift", "alt"}) {
        const QString mod = QString::fromLatin1(name);
        chips.append(QVariantMap{{QStringLiteral("name"), mod},
                                 {QStringLiteral("caption"), HotkeyService::prettify({mod}, QString())}});
    }
    return chips;
}

// The type of the registrar decides whether the desktop manages the keys. The result is null both
// without a service and with another kind of registrar, so callers need only one check.
PortalShortcuts* HotkeySettingsController::portal() const
{
    return m_hotkeys ? dynamic_cast<PortalShortcuts*>(&m_hotkeys->registrar()) : nullptr;
}

QString HotkeySettingsController::backend() const
{
    // Before the service is known the answer is the one whose notice is empty, so no warning
    // flashes up while the screen starts.
    if (!m_hotkeys)
        return QStringLiteral("keyGrabs");
    // A portal registrar that reports version 0 counts as no backend at all.
    if (const PortalShortcuts* shortcuts = portal())
        return shortcuts->version() > 0 ? QStringLiteral("portal") : QStringLiteral("none");
    // X11 grabs see every window only in an X11 session with an X11 connection.
    if (dynamic_cast<SystemHotkeyRegistrar*>(&m_hotkeys->registrar())
        && (QGuiApplication::platformName() != QLatin1String("xcb") || PortalShortcuts::waylandSession()))
        return QStringLiteral("none");
    // Also the answer for a registrar that is neither of the two types tested above.
    return QStringLiteral("keyGrabs");
}

QString HotkeySettingsController::backendNotice() const
{
    // The portal text is built in up to three parts: the explanation, a line if binding failed,
    // and one of two endings depending on whether the desktop's settings can be opened from here.
    const QString kind = backend();
    if (kind == u"portal") {
        QString text = QStringLiteral("이 데스크톱에서는 단축키를 데스크톱이 관리해요. 아래 조합은 처음 등록할 때 "
                                      "제안하는 키이고, 실제로 쓰이는 키는 카드마다 \"데스크톱에 지정된 키\"로 보여요.");
        if (const PortalShortcuts* shortcuts = portal(); shortcuts && !shortcuts->bindError().isEmpty())
            text += QStringLiteral("\n데스크톱이 단축키 등록을 받아 주지 않았어요. 데스크톱 설정에서 확인해 주세요.");
        text += canOpenDesktopSettings()
                    ? QStringLiteral("\n키를 바꾸려면 데스크톱의 단축키 설정을 여세요.")
                    : QStringLiteral("\nKepto에서는 키를 바꿀 수 없어요. 데스크톱의 시스템 설정 > 단축키에서 바꿔 주세요.");
        return text;
    }
    if (kind == u"none")
        return QStringLiteral("이 환경에서는 Kepto가 전역 단축키를 등록할 수 없어요. 아래 조합은 작동하지 않아요.\n"
                              "데스크톱의 단축키 설정에서 아래 명령을 원하는 키에 직접 연결하면 같은 일을 해요.");
    return {};
}

bool HotkeySettingsController::canOpenDesktopSettings() const
{
    const PortalShortcuts* shortcuts = portal();
    return shortcuts && shortcuts->canConfigure();
}

QVariantList HotkeySettingsController::manualCommands()
{
    const std::pair<HotkeyAction, const char*> commands[] = {
        {HotkeyAction::openSave, "kepto --open-save"},
        {HotkeyAction::quickSave, "kepto --quick-save"},
        {HotkeyAction::showWindow, "kepto --show"},
    };
    QVariantList list;
    for (const auto& [action, command] : commands)
        list.append(QVariantMap{{QStringLiteral("title"), title(action)},
                                {QStringLiteral("command"), QString::fromLatin1(command)}});
    return list;
}

QString HotkeySettingsController::boundLine(HotkeyAction action) const
{
    const PortalShortcuts* shortcuts = portal();
    const auto mine = binding(action);
    // A portal of version 0 is already covered by the "none" notice, and a switched-off hotkey has
    // no desktop key worth reporting.
    if (!shortcuts || shortcuts->version() == 0 || !mine || !mine->enabled)
        return {};
    // Triggers are looked up by the action's name; a missing entry gives an empty string, which
    // becomes the "not yet" line below.
    const QString trigger = shortcuts->boundTriggers().value(hotkeyActionName(action));
    if (trigger.isEmpty())
        return QStringLiteral("데스크톱에 지정된 키: 아직 없어요");
    return QStringLiteral("데스크톱에 지정된 키: ") + trigger;
}

void HotkeySettingsController::openDesktopSettings()
{
    if (PortalShortcuts* shortcuts = portal())
        shortcuts->configure();
}

QString HotkeySettingsController::title(HotkeyAction action)
{
    // There is no default case, so a compiler with switch warnings enabled can point out an action
    // that was added without a text. The return after the switch covers values outside the
    // enumeration.
    switch (action) {
    case HotkeyAction::openSave: return QStringLiteral("저장 창 열기");
    case HotkeyAction::quickSave: return QStringLiteral("복사한 링크 바로 저장");
    case HotkeyAction::showWindow: return QStringLiteral("Kepto 창 열기");
    }
    return {};
}

QString HotkeySettingsController::description(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::openSave: return QStringLiteral("어디서든 저장 창을 띄워요 · 복사한 링크는 자동으로 채워져요");
    case HotkeyAction::quickSave: return QStringLiteral("창을 열지 않고 클립보드의 링크를 최근 컬렉션에 즉시 저장해요");
    case HotkeyAction::showWindow: return QStringLiteral("숨어 있던 메인 창을 앞으로 가져와요");
    }
    return {};
}

QString HotkeySettingsController::icon(HotkeyAction action)
{
    // Material icon names.
    switch (action) {
    case HotkeyAction::openSave: return QStringLiteral("bookmark_add");
    case HotkeyAction::quickSave: return QStringLiteral("bolt");
    case HotkeyAction::showWindow: return QStringLiteral("open_in_full");
    }
    return {};
}

// Turns a card's row into its action, using the same array as the model. Indexes come from the
// view, so -1 or a value equal to the array's size gives no action instead of reading past the
// end.
std::optional<HotkeyAction> HotkeySettingsController::actionAt(int index)
{
    if (index < 0 || index >= int(allHotkeyActions.size()))
        return std::nullopt;
    return allHotkeyActions[size_t(index)];
}

// An empty result also means "not loaded yet", which is how the editing methods know to do
// nothing.
std::optional<HotkeyBinding> HotkeySettingsController::binding(HotkeyAction action) const
{
    const auto found = m_bindings.find(action);
    if (found == m_bindings.end())
        return std::nullopt;
    return found->second;
}

QString HotkeySettingsController::combinationKey(const HotkeyBinding& binding)
{
    QStringList mods = binding.mods;
    // Sorting a copy makes the order of clicks irrelevant: usage 7 with {"shift", "control"} and
    // with {"control", "shift"} both give "7|control,shift". The label is left out, so two
    // captions for one key still compare equal.
    std::sort(mods.begin(), mods.end());
    return QString::number(binding.usage) + QLatin1Char('|') + mods.join(QLatin1Char(','));
}

std::optional<HotkeyAction> HotkeySettingsController::conflictOf(HotkeyAction action) const
{
    const auto mine = binding(action);
    // A disabled hotkey neither has a conflict nor causes one; the loop below applies the same
    // test to the other side.
    if (!mine || !mine->enabled)
        return std::nullopt;
    const QString key = combinationKey(*mine);
    for (HotkeyAction other : allHotkeyActions) {
        if (other == action)
            continue;
        const auto theirs = binding(other);
        // Conflicts show on both cards, since each finds the other. If three actions share a
        // combination, each card names only the first other one in array order.
        if (theirs && theirs->enabled && combinationKey(*theirs) == key)
            return other;
    }
    return std::nullopt;
}

QString HotkeySettingsController::conflictLine(HotkeyAction action) const
{
    const auto other = conflictOf(action);
    if (!other)
        return {};
    return QLatin1Char('"') + title(*other) + QStringLiteral("\"와 같은 조합이에요. 하나만 작동할 수 있어요.");
}

QString HotkeySettingsController::failureLine(HotkeyAction action) const
{
    // A failure is only worth a line while the hotkey is switched on.
    const auto mine = binding(action);
    if (!mine || !mine->enabled || !m_hotkeys || !m_hotkeys->registrationFailed(action))
        return {};
    // Where nothing can be registered the screen's notice says so once, not on every card.
    if (backend() != u"keyGrabs")
        return {};
    return QStringLiteral("이 조합을 등록하지 못했어요. 다른 프로그램이 쓰고 있을 수 있어요.");
}

// ---- loading and saving ----

QCoro::Task<> HotkeySettingsController::load()
{
    QPointer<HotkeyService> hotkeys = m_hotkeys;
    // Counted before the first suspension, so a settled() called right after start() already sees
    // the load. Every path from here must reach taskEnded().
    ++m_running;
    // Collected aside, so that a failure partway leaves m_bindings empty rather than half filled.
    std::map<HotkeyAction, HotkeyBinding> loaded;
    bool ok = false;
    try {
        if (!hotkeys)
            throw StateError(QStringLiteral("단축키 서비스가 없습니다"));
        for (HotkeyAction action : allHotkeyActions) {
            HotkeyBinding b = co_await whileAlive(this, hotkeys->load(action));
            loaded[action] = b;
        }
        ok = true;
    } catch (const std::exception& e) {
        // The progress indicator stays; nothing else is shown.
        qCWarning(lcHotkeys) << "bindings not loaded:" << errorText(e);
    }
    // After a failure m_loading stays true: the model keeps zero rows and edits find no binding to
    // change.
    if (ok) {
        m_bindings = std::move(loaded);
        // Must be cleared before m_cards.refresh(), which reads loading() to decide whether there
        // are rows.
        m_loading = false;
        emit loadingChanged();
        m_cards.refresh();
    }
    taskEnded();
}

void HotkeySettingsController::update(HotkeyAction action, const HotkeyBinding& binding)
{
    // The map comes first because the cards read from it; the screen shows the change without
    // waiting for the save.
    m_bindings[action] = binding;
    m_cards.refresh();
    saveBinding(action, binding);
}

// Both parameters are taken by value: update() passes on a reference to a temporary that would be
// gone once the coroutine suspends.
QCoro::Task<> HotkeySettingsController::saveBinding(HotkeyAction action, HotkeyBinding binding)
{
    QPointer<HotkeyService> hotkeys = m_hotkeys;
    // Leaves before the counter is raised, so no taskEnded() is owed.
    if (!hotkeys)
        co_return;
    ++m_running;
    try {
        co_await whileAlive(this, hotkeys->save(action, binding));
    } catch (const std::exception& e) {
        // The changed binding stays on screen.
        qCWarning(lcHotkeys) << "binding not saved:" << errorText(e);
    }
    // The failure lines are read from the service, whose registration state may differ after the
    // save.
    m_cards.refresh();
    taskEnded();
}

void HotkeySettingsController::taskEnded()
{
    // Overlapping tasks share one signal: with a load and a save running, the first to end takes
    // the count from 2 to 1 silently and the second reaches 0 and emits idle().
    if (--m_running == 0)
        emit idle();
}

QCoro::Task<> HotkeySettingsController::settled()
{
    // Checked in a loop because another save may have started by the time this coroutine resumes.
    // With nothing running it completes at once.
    while (m_running > 0)
        co_await qCoro(this, &HotkeySettingsController::idle);
}

// ---- changes ----

void HotkeySettingsController::setCapturing(std::optional<HotkeyAction> action)
{
    // Ending a recording that is not running sends no signals, so stopRecording() may be called at
    // any time.
    if (m_capturing == action)
        return;
    m_capturing = action;
    emit capturingChanged();
    m_cards.refresh();
}

void HotkeySettingsController::setEnabled(int index, bool on)
{
    const auto action = actionAt(index);
    // One check serves both cases: an index out of range and a binding not loaded yet.
    const auto current = action ? binding(*action) : std::nullopt;
    if (!current)
        return;
    update(*action, current->copyWith({.enabled = on}));
    // Switching a card off ends its own recording only; one running on another card goes on.
    if (!on && m_capturing == action)
        setCapturing(std::nullopt);
}

void HotkeySettingsController::toggleModifier(int index, const QString& name)
{
    const auto action = actionAt(index);
    const auto current = action ? binding(*action) : std::nullopt;
    if (!current)
        return;
    // The last modifier cannot be removed: with {"meta", "shift"}, toggling "meta" leaves
    // {"shift"}, and toggling "shift" after that changes nothing.
    QStringList mods = current->mods;
    if (!mods.contains(name))
        mods.append(name);
    else if (mods.size() > 1)
        mods.removeAll(name);
    // Stored also when nothing changed: the only modifier stays.
    update(*action, current->copyWith({.mods = mods}));
}

void HotkeySettingsController::startRecording(int index)
{
    const auto action = actionAt(index);
    // There is a single recording slot, so starting on a second card moves the recording there.
    if (action && binding(*action))
        setCapturing(action);
}

void HotkeySettingsController::stopRecording() { setCapturing(std::nullopt); }

bool HotkeySettingsController::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

QString HotkeySettingsController::keyLabel(int key, const QString& text)
{
    // The portable form keeps key names untranslated. Key_A gives "A", an unknown key that typed
    // "é" falls back to its text and gives "É", and key 0 without text gives "?".
    QString label;
    if (key != 0 && key != Qt::Key_unknown)
        label = QKeySequence(key).toString(QKeySequence::PortableText);
    if (label.isEmpty())
        label = text.trimmed();
    label = label.toUpper();
    return label.isEmpty() ? QStringLiteral("?") : label;
}

bool HotkeySettingsController::keyEvent(bool press, bool autoRepeat, int key, quint32 nativeScanCode,
                                        const QString& text)
{
    // Releases, repeats and keys pressed outside a recording are reported as unused.
    if (!m_capturing || !press || autoRepeat)
        return false;
    // A modifier alone does not end the recording.
    if (isModifierKey(key))
        return true;
    // Escape cancels, as everywhere else; it is never a hotkey's key.
    if (key == Qt::Key_Escape) {
        // Ending without update() is what keeps the old key.
        setCapturing(std::nullopt);
        return true;
    }
    // Copied out because setCapturing() below empties m_capturing before the action is used.
    const HotkeyAction action = *m_capturing;
    const auto current = binding(action);
    if (!current)
        return false;
    const qint64 usage = SystemHotkeyRegistrar::usageFromKeyEvent(nativeScanCode, key);
    setCapturing(std::nullopt);
    // Only the key and its caption are replaced. Modifiers held down while recording are not read;
    // the ones chosen with the chips stay.
    update(action, current->copyWith({.usage = usage, .label = keyLabel(key, text)}));
    return true;
}

} // namespace kepto
