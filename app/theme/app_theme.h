#pragma once

#include "theme/theme_config.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace kepto {

enum class Brightness { light, dark };

// The fixed colour set of one preset.
struct Palette {
    QColor bg;
    QColor card;
    QColor ink;
    QColor inkSoft;
    QColor accent;
    QColor accent2;
    Brightness brightness;
};

// The palette of a preset.
const Palette& paletteFor(AppMood mood);

// The application's own design tokens, carried inside a Theme.
struct KeptoTokens {
    double cardRadius = 20.0;

    // Interpolates towards `other` while themes animate; unchanged without one.
    KeptoTokens lerp(const std::optional<KeptoTokens>& other, double t) const;

    bool operator==(const KeptoTokens&) const = default;
};

struct ColorRoles {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    std::optional<QColor> onSurfaceVariant;
};

// One text style; unset letter spacing / line height mean the font's normal.
struct TextStyle {
    int weight = 400;
    std::optional<double> letterSpacing;
    std::optional<double> lineHeight; // multiple of the font size
    QColor color;
};

struct TextStyles {
    TextStyle smallDisplay;
    TextStyle mediumHeadline;
    TextStyle largeTitle;
    TextStyle mediumTitle;
    TextStyle largeBody;
    TextStyle mediumBody;
};

// A line on all four sides of a box.
struct BorderLine {
    double width = 1.0;
    QColor color;
};

struct TopBarStyle {
    QColor background;
    QColor foreground;
    double elevation = 0.0;
    double scrolledUnderElevation = 0.0;
    bool centerTitle = false;
};

struct CardStyle {
    QColor color;
    double elevation = 0.0;
    double radius = 20.0;
};

struct TextFieldStyle {
    bool filled = true;
    QColor fill;
    double contentPadding = 16.0;
    QColor hint;
    double borderRadius = 14.0;
    BorderLine border;        // normal and enabled
    BorderLine focusedBorder; // while the field has focus
    bool floatLabelOnFocusOrContent = true;
};

struct FilledButtonStyle {
    QColor background;
    QColor foreground;
    double elevation = 0.0;
    double paddingHorizontal = 24.0;
    double paddingVertical = 16.0;
    double radius = 14.0;
    QString fontFamily;
    double fontSize = 15.0;
    int fontWeight = 700;
};

struct DividerStyle {
    QColor color;
    double height = 1.0;
    double thickness = 1.0;
};

struct ListRowStyle {
    QColor iconColor;
    QColor textColor;
};

// Colours that mean the same on every preset, in a light and a dark form.
struct NamedColors {
    QColor lock;         // locked items: lock icons and lines, the unlock button, warnings
    QColor lockLight;    // the light end of a lock square's gradient
    QColor danger;       // errors and destructive actions
    QColor success;      // a finished action
    QColor noticeFill;   // the notice bar's card, under white text
    QColor knob;         // a switch's knob while off
    QColor quietFill;    // an unchosen choice tile
};

// The complete visual theme built from a ThemeConfig.
struct Theme {
    Brightness brightness = Brightness::light;
    ColorRoles colors;
    QColor background;
    QString fontFamily;
    TextStyles text;
    std::optional<KeptoTokens> tokens;
    TopBarStyle topBar;
    CardStyle card;
    TextFieldStyle textField;
    FilledButtonStyle filledButton;
    DividerStyle divider;
    ListRowStyle listRow;
    NamedColors named;

    bool isDark() const { return brightness == Brightness::dark; }
};

// A drop shadow: colour, offset and blur radius in logical pixels.
struct Shadow {
    QColor color;
    double dx = 0.0;
    double dy = 0.0;
    double blur = 0.0;

    bool operator==(const Shadow&) const = default;
};

// Theme construction and the shared decoration helpers.
class AppTheme {
public:
    static inline const QString fontFamily = QStringLiteral("Pretendard");

    static Theme themeForConfig(const ThemeConfig& config);
    // The cards' shadow for a dark or light theme.
    static QList<Shadow> softShadow(bool dark);
    // A 1-wide border in the theme's ink at `opacity`.
    static BorderLine hairline(const Theme& theme, double opacity = 0.06);
    // The named colours of a light or dark theme.
    static NamedColors namedColors(Brightness brightness);
    // A site's brand colour by its name (any case), in the form that reads on
    // the theme's cards; the default collection colour for other sites.
    static QColor siteColor(const QString& siteName, Brightness brightness);
    // The hue bar of the accent picker, left to right, and the rainbow of the
    // custom-accent preset tile.
    static QList<QColor> hueStops();
    static QList<QColor> rainbow();
};

// The named colours screens use, read from a theme.
struct ThemeColorsX {
    static QColor ink(const Theme& theme);
    static QColor inkSoft(const Theme& theme);
    static QColor accent(const Theme& theme);
    static QColor accent2(const Theme& theme);
    static QColor bg(const Theme& theme);
    static QColor cardColor(const Theme& theme);
    static double cardRadius(const Theme& theme);
};

} // namespace kepto
