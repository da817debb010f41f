#include "theme/app_theme.h"

#include "core/utils/hex_color.h"

namespace kepto {
namespace {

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

const QColor white = rgb(0xFFFFFF);
const QColor errorRed = rgb(0xE5484D);
const QColor darkFieldFill = rgb(0x1E1E27);

TextStyle style(int weight, std::optional<double> letterSpacing, std::optional<double> lineHeight, const QColor& color)
{
    return TextStyle{weight, letterSpacing, lineHeight, color};
}

} // namespace

const Palette& paletteFor(AppMood mood) { return palettes[static_cast<int>(mood)]; }

KeptoTokens KeptoTokens::lerp(const std::optional<KeptoTokens>& other, double t) const
{
    if (!other)
        return *this;
    return KeptoTokens{cardRadius + (other->cardRadius - cardRadius) * t};
}

Theme AppTheme::themeForConfig(const ThemeConfig& config)
{
    const Palette& p = paletteFor(config.preset());
    const bool dark = p.brightness == Brightness::dark || config.forceDark();
    // A light preset forced dark borrows the dark preset's surfaces and text.
    const Palette& n = p.brightness == Brightness::dark ? p : (config.forceDark() ? paletteFor(AppMood::dark) : p);
    const std::optional<QColor> custom = config.accentColor();
    const QColor accent = custom.value_or(p.accent);
    const QColor accent2 = custom ? darken(*custom, 0.14) : p.accent2;
    const double radius = cardShapeRadius(config.cardShape());

    Theme theme;
    theme.brightness = dark ? Brightness::dark : Brightness::light;
    theme.colors = ColorRoles{
        .brightness = theme.brightness,
        .primary = accent,
        .onPrimary = white,
        .secondary = accent2,
        .onSecondary = white,
        .error = errorRed,
        .onError = white,
        .surface = n.card,
        .onSurface = n.ink,
        .onSurfaceVariant = n.inkSoft,
    };
    theme.background = n.bg;
    theme.fontFamily = fontFamily;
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
    theme.divider = DividerStyle{.color = withOpacity(n.ink, 0.06), .height = 1.0, .thickness = 1.0};
    theme.listRow = ListRowStyle{.iconColor = n.ink, .textColor = n.ink};
    return theme;
}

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

QColor ThemeColorsX::ink(const Theme& theme) { return theme.colors.onSurface; }

QColor ThemeColorsX::inkSoft(const Theme& theme)
{
    return theme.colors.onSurfaceVariant.value_or(theme.colors.onSurface);
}

QColor ThemeColorsX::accent(const Theme& theme) { return theme.colors.primary; }
QColor ThemeColorsX::accent2(const Theme& theme) { return theme.colors.secondary; }
QColor ThemeColorsX::bg(const Theme& theme) { return theme.background; }
QColor ThemeColorsX::cardColor(const Theme& theme) { return theme.colors.surface; }

double ThemeColorsX::cardRadius(const Theme& theme) { return theme.tokens ? theme.tokens->cardRadius : 20.0; }

} // namespace kepto
