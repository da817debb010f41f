/*
 * Describes the presets and card shapes, and stores a ThemeConfig as JSON and reads it back. Two
 * tables, indexed by enum value, answer the lookups in both directions, and their names are also
 * the stored form. Reading is lenient with names, which fall back to a default, but strict with
 * the accent and the dark switch, which throw on a wrong type.
 */
#include "theme/theme_config.h"

#include "core/errors.h"

namespace kepto {
namespace {

// The name is written to stored configurations, so changing one makes older data fall back to
// "clean". The other members are never stored and can change freely.
struct MoodInfo {
    const char* name;
    const char* label;
    const char* icon;
    const char* glyph;
};

// Indexed by AppMood.
constexpr MoodInfo moodInfo[] = {
    {"clean", "기본", "auto_awesome", "✨"},
    {"snow", "스노우", "ac_unit", "❄️"},
    {"mono", "모노", "contrast", "◐"},
    {"warm", "따뜻", "wb_sunny", "☀️"},
    {"rose", "로즈", "local_florist", "🌸"},
    {"vivid", "비비드", "bolt", "⚡"},
    {"dark", "다크", "dark_mode", "🌙"},
    {"midnight", "미드나잇", "nights_stay", "🌌"},
};

struct ShapeInfo {
    const char* name;
    const char* label;
    double radius;
};

// Indexed by CardShape.
constexpr ShapeInfo shapeInfo[] = {
    {"sharp", "각진", 10.0},
    {"soft", "기본", 20.0},
    {"round", "둥근", 30.0},
};

const MoodInfo& info(AppMood mood) { return moodInfo[static_cast<int>(mood)]; }
const ShapeInfo& info(CardShape shape) { return shapeInfo[static_cast<int>(shape)]; }

// Gives nothing both for a missing key and for a value that is not a string. The type is tested
// first because get<std::string>() throws on other types.
std::optional<std::string> stringMember(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

QString appMoodName(AppMood mood) { return QString::fromUtf8(info(mood).name); }
QString appMoodLabel(AppMood mood) { return QString::fromUtf8(info(mood).label); }
QString appMoodIcon(AppMood mood) { return QString::fromUtf8(info(mood).icon); }
QString appMoodGlyph(AppMood mood) { return QString::fromUtf8(info(mood).glyph); }

// Exact, case-sensitive match: "dark" is found, "Dark" is not. The search runs over allAppMoods,
// so a mood absent from that list cannot be read back.
std::optional<AppMood> appMoodFromName(std::string_view name)
{
    for (AppMood mood : allAppMoods)
        if (name == info(mood).name)
            return mood;
    return std::nullopt;
}

QString cardShapeName(CardShape shape) { return QString::fromUtf8(info(shape).name); }
QString cardShapeLabel(CardShape shape) { return QString::fromUtf8(info(shape).label); }
double cardShapeRadius(CardShape shape) { return info(shape).radius; }

std::optional<CardShape> cardShapeFromName(std::string_view name)
{
    for (CardShape shape : allCardShapes)
        if (name == info(shape).name)
            return shape;
    return std::nullopt;
}

ThemeConfig::ThemeConfig(AppMood preset, std::optional<quint32> accent, bool forceDark, CardShape cardShape)
    : m_preset(preset)
    , m_accent(accent)
    , m_forceDark(forceDark)
    , m_cardShape(cardShape)
{
}

std::optional<QColor> ThemeConfig::accentColor() const
{
    if (!m_accent)
        return std::nullopt;
    // Unlike the preset colours, the top byte counts as alpha here: 0xFF6366F1 is opaque,
    // 0x006366F1 fully transparent.
    return QColor::fromRgba(*m_accent);
}

ThemeConfig ThemeConfig::copyWith(const ThemeConfigChanges& changes) const
{
    ThemeConfig next = *this;
    if (changes.preset)
        next.m_preset = *changes.preset;
    // An unset accent in the changes means "keep", so removing one needs its own flag. The flag
    // wins when both are given.
    if (changes.clearAccent)
        next.m_accent.reset();
    else if (changes.accent)
        next.m_accent = changes.accent;
    if (changes.forceDark)
        next.m_forceDark = *changes.forceDark;
    if (changes.cardShape)
        next.m_cardShape = *changes.cardShape;
    return next;
}

nlohmann::ordered_json ThemeConfig::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["preset"] = info(m_preset).name;
    // Written as a plain unsigned number, 0xFF6366F1 as 4284704497, or as null without an accent,
    // which fromJson reads as none.
    json["accent"] = m_accent ? nlohmann::ordered_json(std::uint64_t(*m_accent)) : nlohmann::ordered_json(nullptr);
    json["forceDark"] = m_forceDark;
    json["cardShape"] = info(m_cardShape).name;
    return json;
}

// Starts from a default configuration and overwrites what is present. A preset of 5 leaves the
// default in place, while an unknown preset name selects clean. Unknown keys are ignored.
ThemeConfig ThemeConfig::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw FormatException(QStringLiteral("theme configuration is not an object"));

    ThemeConfig config;
    if (const auto name = stringMember(json, "preset"))
        config.m_preset = appMoodFromName(*name).value_or(AppMood::clean);

    // The unsigned test comes first because is_number_integer() is also true for unsigned values.
    // The cast keeps the low 32 bits, so the signed form -10262799 gives the same colour as
    // 4284704497.
    if (const auto it = json.find("accent"); it != json.end() && !it->is_null()) {
        // A real number is refused even when it has an integral value: the stored
        // form always writes an integer, so anything else is not ours.
        if (it->is_number_unsigned())
            config.m_accent = quint32(it->get<std::uint64_t>());
        else if (it->is_number_integer())
            config.m_accent = quint32(it->get<std::int64_t>());
        else
            throw FormatException(QStringLiteral("theme accent is not an integer"));
    }

    // Missing and null both keep the default; 0 or "true" throws, as neither is a JSON boolean.
    if (const auto it = json.find("forceDark"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean())
            throw FormatException(QStringLiteral("theme forceDark is not a boolean"));
        config.m_forceDark = it->get<bool>();
    }

    if (const auto name = stringMember(json, "cardShape"))
        config.m_cardShape = cardShapeFromName(*name).value_or(CardShape::soft);

    return config;
}

} // namespace kepto
