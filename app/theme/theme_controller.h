#pragma once

#include "theme/theme_config.h"

#include <QColor>
#include <QObject>

#include <QCoroTask>

namespace kepto {

class Preferences;

// Holds the application's current ThemeConfig, restores it from the preferences
// store after creation and stores it again after every change.
class ThemeController : public QObject {
    Q_OBJECT

public:
    static inline const QString storageKey = QStringLiteral("theme_config_v1");

    // Starts with the default configuration; the stored one is read on the next
    // turn of the event loop.
    explicit ThemeController(Preferences& preferences, QObject* parent = nullptr);

    const ThemeConfig& config() const { return m_config; }

    // Picks a preset and drops any custom accent and the dark flag.
    void setPreset(AppMood preset);
    // Uses the colour's 32-bit ARGB value as the custom accent.
    void setAccent(const QColor& color);
    // Back to the preset's own accent.
    void resetAccent();
    void setCardShape(CardShape shape);

    bool isRestored() const { return m_restored; }
    // Completes once the stored configuration has been read (or found unusable).
    QCoro::Task<> restored();

Q_SIGNALS:
    void configChanged();
    void restoreFinished();

private:
    void restore();
    void replace(const ThemeConfig& next);
    void save() const;

    Preferences& m_preferences;
    ThemeConfig m_config;
    bool m_restored = false;
    bool m_changedBeforeRestore = false;
};

} // namespace kepto
