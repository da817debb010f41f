/*
 * Derives a complete Theme from a ThemeConfig and holds the fixed colour tables behind it.
 * themeForConfig settles brightness, palettes and accents first, then fills every control style
 * from those few values, so the parts agree with each other. ThemeColorsX reads the main colours
 * back out of a finished theme, and hairline goes through it to follow the theme's ink. The tables
 * are constants and the functions keep no changing state, so the same configuration gives the same
 * theme.
 */
#include "theme/app_theme.h"

#include "core/utils/hex_color.h"

#include <QHash>

namespace kepto {
namespace {

// fromRgb ignores the alpha byte and makes the colour opaque, which is why six-digit values work:
// 0x6366F1 has a zero top byte and would be fully transparent through fromRgba.
QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// Indexed by AppMood.
const Palette palettes[] = {
    {rgb(0xF5F5F7), rgb(0xFFFFFF), rgb(0x16161C), rgb(0x71717F), rgb(0x6366F1), rgb(0x4338CA), Brightness::light},
    {rgb(0xFCFCFE), rgb(0xFFFFFF), rgb(0x17171C), rgb(0x8A8A96), rgb(0x6366F1), rgb(0x4338CA), Brightness::light},
    {rgb(0xF4F4F5), rgb(0xFFFFFF), rgb(0x1A1A1E), rgb(0x71717A), rgb(0x52525B), rgb(0x3F3F46), Brightness::light},
    {rgb(0xF7F2EA), rgb(0xFFFDF8), rgb(0x2A2622), rgb(0x8A7F70), rgb(0xE0795B), rgb(0xC85A3C), Brightness::light},
    {rgb(0xFBF4F5), rgb(0xFFFDFD), rgb(0x2A2024), rgb(0x917B81), rgb(0xD16D8C), rgb(0xB8547A), Brightness::light},
    {rgb(0xEEF0FF), rgb(0xFFFFFF), rgb(0x1A1430), rgb(0x6B6685), rgb(0x7C3AED), rgb(0xDB2777), Brightness::light},
    {rgb(0x0B0B11), rgb(0x17171F), rgb(0xF5F5F7), rgb(0x9A9AA8), rgb(0x818CF8), rgb(0x6366F1), Brightness::dark},
    {rgb(0x0E1420), rgb(0x19212F), rgb(0xE6EBF2), rgb(0x8B97A8), rgb(0x5B8DEF), rgb(0x4574D4), Brightness::dark},
};

// Must stay above lightNamed, which copies it: constants in one file are initialised from top to
// bottom.
const QColor white = rgb(0xFFFFFF);
// The text field fill of every dark theme; light themes fill their fields with the card colour.
const QColor darkFieldFill = rgb(0x1E1E27);

// Each dark form is at least 3:1 against both dark cards (#17171F, #19212F);
// the lock and danger colours at least 3:1 against a white card too.
const NamedColors lightNamed{
    .lock = rgb(0xEF6C00),
    .lockLight = rgb(0xFFB74D),
    .danger = rgb(0xE5484D),
    .success = rgb(0x16A34A),
    .noticeFill = rgb(0x23232B),
    .knob = white,
    .quietFill = rgb(0xF2F2F7),
};
const NamedColors darkNamed{
    .lock = rgb(0xF57C00),
    .lockLight = rgb(0xFFB74D),
    .danger = rgb(0xEF5350),
    .success = rgb(0x22C55E),
    .noticeFill = rgb(0x2A2F3A),
    .knob = rgb(0xD0D0D8),
    .quietFill = rgb(0x26262F),
};

// Brand colours, light then dark: near-black brands turn grey on a dark card.
struct SiteColors {
    QRgb light;
    QRgb dark;
};
constexpr SiteColors defaultSite{0x6366F1, 0x6366F1};

TextStyle style(int weight, std::optional<double> letterSpacing, std::optional<double> lineHeight, const QColor& color)
{
    return TextStyle{weight, letterSpacing, lineHeight, color};
}

} // namespace

// The mood's number is the row, so a new mood needs its row at the same position here and in the
// mood table of theme_config.cpp. The reference points into the table and stays valid while the
// program runs.
const Palette& paletteFor(AppMood mood) { return palettes[static_cast<int>(mood)]; }

// Linear blend: from 20 to 30 at t = 0.25 gives 22.5. t is not clamped, so values outside 0 to 1
// run past the two ends.
KeptoTokens KeptoTokens::lerp(const std::optional<KeptoTokens>& other, double t) const
{
    if (!other)
        return *this;
    return KeptoTokens{cardRadius + (other->cardRadius - cardRadius) * t};
}

// Two palettes are at work: p, the chosen preset, supplies the accents, and n supplies background,
// card and text. They differ only for a light preset forced dark. Rose forced dark keeps its
// accent #D16D8C but takes the card #17171F and ink #F5F5F7 from the dark preset; midnight is dark
// already and keeps its own card #19212F.
Theme AppTheme::themeForConfig(const ThemeConfig& config)
{
    const Palette& p = paletteFor(config.preset());
    const bool dark = p.brightness == Brightness::dark || config.forceDark();
    // A light preset forced dark borrows the dark preset's surfaces and text.
    const Palette& n = p.brightness == Brightness::dark ? p : (config.forceDark() ? paletteFor(AppMood::dark) : p);
    const std::optional<QColor> custom = config.accentColor();
    const QColor accent = custom.value_or(p.accent);
    // A custom accent brings its own darker partner, since the preset's second accent was paired
    // with the colour being replaced: vivid's pink #DB2777 would otherwise stay beside any chosen
    // colour.
    const QColor accent2 = custom ? darken(*custom, 0.14) : p.accent2;
    // The card shape sets the radius of cards only, through both the tokens and the card style;
    // fields and buttons keep 14.
    const double radius = cardShapeRadius(config.cardShape());

    Theme theme;
    // Set before the rest because the error role and the named colours below are looked up by it.
    // It follows the forced result, not the preset's own brightness.
    theme.brightness = dark ? Brightness::dark : Brightness::light;
    theme.colors = ColorRoles{
        .brightness = theme.brightness,
        .primary = accent,
        .onPrimary = white,
        .secondary = accent2,
        .onSecondary = white,
        .error = AppTheme::namedColors(theme.brightness).danger,
        .onError = white,
        .surface = n.card,
        .onSurface = n.ink,
        .onSurfaceVariant = n.inkSoft,
    };
    theme.background = n.bg;
    theme.fontFamily = fontFamily;
    // Only the body styles set a line height, as a multiple: 1.4 at size 16 is 22.4. Display and
    // title styles leave it to the font.
    theme.text = TextStyles{
        .smallDisplay = style(800, -0.5, std::nullopt, n.ink),
        .mediumHeadline = style(800, -0.5, std::nullopt, n.ink),
        .largeTitle = style(700, -0.3, std::nullopt, n.ink),
        .mediumTitle = style(700, std::nullopt, std::nullopt, n.ink),
        .largeBody = style(400, std::nullopt, 1.4, n.ink),
        .mediumBody = style(400, std::nullopt, 1.4, n.ink),
    };
    theme.tokens = KeptoTokens{radius};
    theme.topBar = TopBarStyle{
        .background = Qt::transparent,
        .foreground = n.ink,
        .elevation = 0.0,
        .scrolledUnderElevation = 0.0,
        .centerTitle = false,
    };
    theme.card = CardStyle{.color = n.card, .elevation = 0.0, .radius = radius};
    theme.textField = TextFieldStyle{
        .filled = true,
        .fill = dark ? darkFieldFill : n.card,
        .contentPadding = 16.0,
        .hint = n.inkSoft,
        .borderRadius = 14.0,
        .border = BorderLine{1.0, withOpacity(n.ink, 0.08)},
        .focusedBorder = BorderLine{1.6, accent},
        .floatLabelOnFocusOrContent = true,
    };
    theme.filledButton = FilledButtonStyle{
        .background = accent,
        .foreground = white,
        .elevation = 0.0,
        .paddingHorizontal = 24.0,
        .paddingVertical = 16.0,
        .radius = 14.0,
        .fontFamily = fontFamily,
        .fontSize = 15.0,
        .fontWeight = 700,
    };
    // The same 6 % of ink as hairline's default, so dividers and card borders match.
    theme.divider = DividerStyle{.color = withOpacity(n.ink, 0.06), .height = 1.0, .thickness = 1.0};
    theme.listRow = ListRowStyle{.iconColor = n.ink, .textColor = n.ink};
    theme.named = namedColors(theme.brightness);
    return theme;
}

// Dark themes need a much stronger shadow, 28 % black, because the light themes' 4.5 % would
// hardly show on a near-black background. Light themes add a second, tight shadow that defines the
// edge.
QList<Shadow> AppTheme::softShadow(bool dark)
{
    if (dark)
        return {Shadow{withOpacity(Qt::black, 0.28), 0.0, 4.0, 16.0}};
    const QColor shade = rgb(0x0B0B1A);
    return {
        Shadow{withOpacity(shade, 0.045), 0.0, 4.0, 16.0},
        Shadow{withOpacity(shade, 0.02), 0.0, 1.0, 2.0},
    };
}

BorderLine AppTheme::hairline(const Theme& theme, double opacity)
{
    return BorderLine{1.0, withOpacity(ThemeColorsX::ink(theme), opacity)};
}

NamedColors AppTheme::namedColors(Brightness brightness)
{
    return brightness == Brightness::dark ? darkNamed : lightNamed;
}

QColor AppTheme::siteColor(const QString& siteName, Brightness brightness)
{
    static const QHash<QString, SiteColors> sites{
        {QStringLiteral("instagram"), {0xE1306C, 0xE1306C}}, {QStringLiteral("youtube"), {0xFF0000, 0xFF0000}},
        {QStringLiteral("naver"), {0x03C75A, 0x03C75A}},     {QStringLiteral("github"), {0x24292E, 0x8B949E}},
        {QStringLiteral("supabase"), {0x3ECF8E, 0x3ECF8E}},  {QStringLiteral("google"), {0x4285F4, 0x4285F4}},
        {QStringLiteral("twitter"), {0x1DA1F2, 0x1DA1F2}},   {QStringLiteral("x"), {0x15151E, 0x8B8B99}},
    };
    // Table keys must be lower case, as the name is lowered before the lookup. "GitHub" finds
    // "github" and gives #24292E on light, #8B949E on dark. The whole name has to match, so
    // "github.com" gets the default.
    const SiteColors colors = sites.value(siteName.toLower(), defaultSite);
    return rgb(brightness == Brightness::dark ? colors.dark : colors.light);
}

QList<QColor> AppTheme::hueStops()
{
    // Starts and ends with the same red because hue is a circle.
    return {rgb(0xFF0000), rgb(0xFF9900), rgb(0xFFFF00), rgb(0x33CC33), rgb(0x00CCCC),
            rgb(0x0066FF), rgb(0x6633FF), rgb(0xCC33FF), rgb(0xFF0000)};
}

QList<QColor> AppTheme::rainbow()
{
    return {rgb(0xFF3B30), rgb(0xFFCC00), rgb(0x34C759), rgb(0x0A84FF), rgb(0xAF52DE)};
}

QColor ThemeColorsX::ink(const Theme& theme) { return theme.colors.onSurface; }

QColor ThemeColorsX::inkSoft(const Theme& theme)
{
    // themeForConfig always sets this role; the fallback serves a Theme filled in some other way.
    return theme.colors.onSurfaceVariant.value_or(theme.colors.onSurface);
}

QColor ThemeColorsX::accent(const Theme& theme) { return theme.colors.primary; }
QColor ThemeColorsX::accent2(const Theme& theme) { return theme.colors.secondary; }
QColor ThemeColorsX::bg(const Theme& theme) { return theme.background; }
QColor ThemeColorsX::cardColor(const Theme& theme) { return theme.colors.surface; }

// The fallback of 20 equals the default in KeptoTokens and the radius of the "soft" shape.
double ThemeColorsX::cardRadius(const Theme& theme) { return theme.tokens ? theme.tokens->cardRadius : 20.0; }

} // namespace kepto
