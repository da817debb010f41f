#pragma once

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace kepto {

// The preset palettes the user can choose from, in the order the customizer shows them.
enum class AppMood { clean, snow, mono, warm, rose, vivid, dark, midnight };

inline constexpr std::array<AppMood, 8> allAppMoods = {
    AppMood::clean, AppMood::snow, AppMood::mono, AppMood::warm,
    AppMood::rose,  AppMood::vivid, AppMood::dark, AppMood::midnight,
};

// Stored name of a preset ("clean" … "midnight").
QString appMoodName(AppMood mood);
// Caption shown under the preset's tile.
QString appMoodLabel(AppMood mood);
// Material icon name drawn on the preset's tile.
QString appMoodIcon(AppMood mood);
// Emoji stand-in for the icon, for views without the Material icon font.
QString appMoodGlyph(AppMood mood);
std::optional<AppMood> appMoodFromName(std::string_view name);

// Card corner styles.
enum class CardShape { sharp, soft, round };

inline constexpr std::array<CardShape, 3> allCardShapes = {CardShape::sharp, CardShape::soft, CardShape::round};

QString cardShapeName(CardShape shape);
QString cardShapeLabel(CardShape shape);
// Corner radius in logical pixels: 10, 20 or 30.
double cardShapeRadius(CardShape shape);
std::optional<CardShape> cardShapeFromName(std::string_view name);

// Named changes for ThemeConfig::copyWith; unset fields keep their values.
struct ThemeConfigChanges {
    std::optional<AppMood> preset = std::nullopt;
    std::optional<quint32> accent = std::nullopt;
    std::optional<bool> forceDark = std::nullopt;
    std::optional<CardShape> cardShape = std::nullopt;
    bool clearAccent = false; // wins over `accent`
};

// The user's appearance choice: preset, optional custom accent, dark flag, card corners.
class ThemeConfig {
public:
    ThemeConfig() = default;
    ThemeConfig(AppMood preset, std::optional<quint32> accent, bool forceDark, CardShape cardShape);

    AppMood preset() const { return m_preset; }
    // ARGB, alpha in the highest byte.
    std::optional<quint32> accent() const { return m_accent; }
    bool forceDark() const { return m_forceDark; }
    CardShape cardShape() const { return m_cardShape; }

    // The custom accent as a colour; none when the preset's own accent applies.
    std::optional<QColor> accentColor() const;

    ThemeConfig copyWith(const ThemeConfigChanges& changes) const;

    // {"preset":…,"accent":…,"forceDark":…,"cardShape":…} in that order.
    nlohmann::ordered_json toJson() const;
    // Tolerant of missing members and unknown names; throws FormatException when
    // the value is no object, "accent" is not an integer/null or "forceDark" not a boolean/null.
    static ThemeConfig fromJson(const nlohmann::ordered_json& json);

    bool operator==(const ThemeConfig&) const = default;

private:
    AppMood m_preset = AppMood::clean;
    std::optional<quint32> m_accent;
    bool m_forceDark = false;
    CardShape m_cardShape = CardShape::soft;
};

} // namespace kepto
