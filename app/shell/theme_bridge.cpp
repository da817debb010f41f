/*
 * Hands the current theme to QML as colours, lists and string-keyed maps. The constructor builds a
 * Theme from the controller's configuration, each configChanged builds a new one, and changed()
 * then makes the bindings read again. The style getters assemble their maps from m_theme at each
 * read, so there is no second copy to keep in step. Only the line fit is kept: it is measured once
 * and raises the line heights given out later.
 */
#include "shell/theme_bridge.h"

#include "screen_kit/list_look.h"
#include "shell/shadow_image.h"

#include "core/utils/hex_color.h"
#include "theme/theme_controller.h"

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>

namespace kepto {

// Keeps a reference to the controller, which must outlive the bridge. The first theme is built
// here, so the getters give real values before any configChanged arrives.
ThemeBridge::ThemeBridge(ThemeController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_theme(AppTheme::themeForConfig(controller.config()))
{
    connect(&m_controller, &ThemeController::configChanged, this, &ThemeBridge::rebuild);
}

void ThemeBridge::rebuild()
{
    // The new theme must be in place before the signal: bindings call the getters while changed()
    // is being emitted and would otherwise pick up the old colours again.
    m_theme = AppTheme::themeForConfig(m_controller.config());
    emit changed();
}

// Comes from the configuration because a finished Theme does not record which preset it was built
// from.
QString ThemeBridge::preset() const { return appMoodName(m_controller.config().preset()); }

// Uses the same four keys that shadowPlan reads, so QML can pass this list straight back. A dark
// theme gives one entry, a light theme two.
QVariantList ThemeBridge::softShadow() const
{
    QVariantList shadows;
    for (const Shadow& shadow : AppTheme::softShadow(m_theme.isDark())) {
        shadows.append(QVariantMap{
            {QStringLiteral("color"), shadow.color},
            {QStringLiteral("dx"), shadow.dx},
            {QStringLiteral("dy"), shadow.dy},
            {QStringLiteral("blur"), shadow.blur},
        });
    }
    return shadows;
}

QVariantMap ThemeBridge::shadowPlan(const QVariantList& shadows, double radius, double width, double height,
                                    double scale) const
{
    QList<shadow_image::Shadow> list;
    for (const QVariant& entry : shadows) {
        const QVariantMap map = entry.toMap();
        // A missing key does not fail: it gives an invalid colour or 0.0.
        list.append({map.value(QStringLiteral("color")).value<QColor>(), map.value(QStringLiteral("dx")).toDouble(),
                     map.value(QStringLiteral("dy")).toDouble(), map.value(QStringLiteral("blur")).toDouble()});
    }
    const shadow_image::Plan plan = shadow_image::plan(list, radius, width, height, scale);
    return {
        {QStringLiteral("source"), plan.source},
        {QStringLiteral("margin"), plan.margin},
        {QStringLiteral("borderX"), plan.borderX},
        {QStringLiteral("borderY"), plan.borderY},
    };
}

QVariantMap ThemeBridge::topBar() const
{
    const TopBarStyle& bar = m_theme.topBar;
    return {
        {QStringLiteral("background"), bar.background},
        {QStringLiteral("foreground"), bar.foreground},
        {QStringLiteral("centerTitle"), bar.centerTitle},
    };
}

// The keys are the contract with QML, where a misspelt one reads as undefined instead of failing
// to compile. Both borders are flattened into a colour and a width.
QVariantMap ThemeBridge::textField() const
{
    const TextFieldStyle& field = m_theme.textField;
    return {
        {QStringLiteral("fill"), field.fill},
        {QStringLiteral("padding"), field.contentPadding},
        {QStringLiteral("hint"), field.hint},
        {QStringLiteral("radius"), field.borderRadius},
        {QStringLiteral("borderColor"), field.border.color},
        {QStringLiteral("borderWidth"), field.border.width},
        {QStringLiteral("focusedBorderColor"), field.focusedBorder.color},
        {QStringLiteral("focusedBorderWidth"), field.focusedBorder.width},
    };
}

QVariantMap ThemeBridge::filledButton() const
{
    const FilledButtonStyle& button = m_theme.filledButton;
    return {
        {QStringLiteral("background"), button.background},
        {QStringLiteral("foreground"), button.foreground},
        {QStringLiteral("paddingHorizontal"), button.paddingHorizontal},
        {QStringLiteral("paddingVertical"), button.paddingVertical},
        {QStringLiteral("radius"), button.radius},
        {QStringLiteral("fontFamily"), button.fontFamily},
        {QStringLiteral("fontSize"), button.fontSize},
        {QStringLiteral("fontWeight"), button.fontWeight},
    };
}

QVariantMap ThemeBridge::textStyle(const TextStyle& style, double size)
{
    return {
        {QStringLiteral("size"), size},
        {QStringLiteral("weight"), style.weight},
        {QStringLiteral("letterSpacing"), style.letterSpacing.value_or(0.0)},
        // 0 means the font's own line height.
        {QStringLiteral("lineHeight"), style.lineHeight ? std::max(*style.lineHeight, lineFit()) : 0.0},
        {QStringLiteral("color"), style.color},
    };
}

double ThemeBridge::lineFit()
{
    // Read once the fonts are registered (the first theme read comes after);
    // the boldest weight and the emoji font reach furthest above and below.
    static const double fit = [] {
        double most = 1.0;
        for (const QString& family : {AppTheme::fontFamily, list_look::emojiFontFamily()}) {
            for (const QFont::Weight weight : {QFont::Normal, QFont::Black}) {
                QFont font(family);
                // At 100 pixels the sum divided by 100 is a multiple of the font size: ascent 95
                // and descent 24 give 1.19.
                font.setPixelSize(100);
                font.setWeight(weight);
                const QFontMetricsF metrics(font);
                most = std::max(most, (metrics.ascent() + metrics.descent()) / 100.0);
            }
        }
        return most;
    }();
    return fit;
}

QColor ThemeBridge::alpha(const QColor& color, double opacity) const { return withOpacity(color, opacity); }

QColor ThemeBridge::hairlineAt(double opacity) const { return AppTheme::hairline(m_theme, opacity).color; }

QColor ThemeBridge::hexColor(const QString& text) const
{
    // Null text becomes an absent value; other text is passed on unchanged.
    return kepto::hexColor(text.isNull() ? std::nullopt : std::optional<QString>(text));
}

// The namespace prefix is needed: without it the name finds this member, which would call itself
// without end.
QColor ThemeBridge::darken(const QColor& color, double amount) const { return kepto::darken(color, amount); }

QColor ThemeBridge::siteColor(const QString& siteName, bool dark) const
{
    return AppTheme::siteColor(siteName, dark ? Brightness::dark : Brightness::light);
}

namespace {

QVariantList colorList(const QList<QColor>& colors)
{
    QVariantList list;
    for (const QColor& color : colors)
        list.append(color);
    return list;
}

} // namespace

QVariantList ThemeBridge::hueStops() { return colorList(AppTheme::hueStops()); }

QVariantList ThemeBridge::rainbow() { return colorList(AppTheme::rainbow()); }

} // namespace kepto
