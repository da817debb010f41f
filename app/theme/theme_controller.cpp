#include "theme/theme_controller.h"

#include "services/preferences.h"

#include <QCoroSignal>
#include <QTimer>

namespace kepto {

ThemeController::ThemeController(Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // The first frames use the default; the stored look replaces it right after.
    QTimer::singleShot(0, this, &ThemeController::restore);
}

void ThemeController::restore()
{
    // A choice the user made before the store was read is newer than what is stored.
    if (!m_changedBeforeRestore) {
        try {
            if (const auto text = m_preferences.getString(storageKey)) {
                const QByteArray bytes = text->toUtf8();
                const auto json = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
                if (json.is_object()) {
                    const ThemeConfig stored = ThemeConfig::fromJson(json);
                    if (!(stored == m_config)) {
                        m_config = stored;
                        Q_EMIT configChanged();
                    }
                }
            }
        } catch (...) {
            // An unreadable stored look leaves the default in force; the next change overwrites it.
        }
    }
    m_restored = true;
    Q_EMIT restoreFinished();
}

QCoro::Task<> ThemeController::restored()
{
    if (m_restored)
        co_return;
    co_await qCoro(this, &ThemeController::restoreFinished);
}

void ThemeController::setPreset(AppMood preset)
{
    replace(m_config.copyWith({.preset = preset, .forceDark = false, .clearAccent = true}));
}

void ThemeController::setAccent(const QColor& color)
{
    replace(m_config.copyWith({.accent = quint32(color.rgba())}));
}

void ThemeController::resetAccent() { replace(m_config.copyWith({.clearAccent = true})); }

void ThemeController::setCardShape(CardShape shape) { replace(m_config.copyWith({.cardShape = shape})); }

void ThemeController::replace(const ThemeConfig& next)
{
    if (!m_restored)
        m_changedBeforeRestore = true;
    m_config = next;
    Q_EMIT configChanged();
    save();
}

void ThemeController::save() const
{
    try {
        m_preferences.setString(storageKey, QString::fromStdString(m_config.toJson().dump()));
    } catch (...) {
        // Not reported: the change stays in force for this run.
    }
}

} // namespace kepto
