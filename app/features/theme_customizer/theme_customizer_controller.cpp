/*
 * Presents the current theme configuration as values a screen can bind to, and turns taps into
 * calls on the shared ThemeController. start() has to run first, since it fetches that controller;
 * without one the getters answer from a default ThemeConfig and the choices do nothing. A choice
 * is not stored here: it goes to the controller, whose configChanged comes back through
 * onConfigChanged() and makes the bindings read again. The state kept here is which sections are
 * open and whether a custom accent was in use at the last look.
 */
#include "theme_customizer_controller.h"

#include "theme/app_theme.h"
#include "theme/theme_controller.h"

#include <algorithm>
#include <cmath>

namespace kepto {

const std::array<QColor, 12>& ThemeCustomizerController::swatchColors()
{
    // The position in this array is the index that selectedSwatch() returns and chooseSwatch()
    // takes.
    static const std::array<QColor, 12> colors = {
        QColor(0x63, 0x66, 0xF1), QColor(0x7C, 0x3A, 0xED), QColor(0xA8, 0x55, 0xF7), QColor(0xEC, 0x48, 0x99),
        QColor(0xF4, 0x3F, 0x5E), QColor(0xEF, 0x44, 0x44), QColor(0xF9, 0x73, 0x16), QColor(0xF5, 0x9E, 0x0B),
        QColor(0x22, 0xC5, 0x5E), QColor(0x10, 0xB9, 0x81), QColor(0x06, 0xB6, 0xD4), QColor(0x3B, 0x82, 0xF6),
    };
    return colors;
}

ThemeCustomizerController::ThemeCustomizerController(QObject* parent)
    : ScreenController(parent)
{
}

void ThemeCustomizerController::start()
{
    m_theme = services()->theme();
    if (m_theme)
        connect(m_theme, &ThemeController::configChanged, this, &ThemeCustomizerController::onConfigChanged);
    // Each opening starts from the sections' initial states.
    m_custom = customAccent();
    // The middle entry follows m_custom, so a screen opened with a custom accent shows the accent
    // section at once.
    m_open = {true, m_custom, false};
    emit configChanged();
    emit sectionsChanged();
}

ThemeController* ThemeCustomizerController::theme() const { return m_theme; }

ThemeConfig ThemeCustomizerController::config() const { return m_theme ? m_theme->config() : ThemeConfig(); }

void ThemeCustomizerController::onConfigChanged()
{
    const bool custom = customAccent();
    // The accent section opens by itself when a custom accent comes into use; it never closes itself.
    if (custom && !m_custom && !m_open[1]) {
        m_open[1] = true;
        emit sectionsChanged();
    }
    // Updated only after the test above, so just the step from preset to custom opens the section.
    // A user who closes it and then drags along the hue bar keeps it closed.
    m_custom = custom;
    emit configChanged();
}

QVariantList ThemeCustomizerController::presets()
{
    QVariantList list;
    for (AppMood mood : allAppMoods) {
        const Palette& palette = paletteFor(mood);
        list.append(QVariantMap{{QStringLiteral("name"), appMoodName(mood)},
                                {QStringLiteral("label"), appMoodLabel(mood)},
                                {QStringLiteral("icon"), appMoodIcon(mood)},
                                {QStringLiteral("from"), palette.accent},
                                {QStringLiteral("to"), palette.accent2}});
    }
    return list;
}

QVariantList ThemeCustomizerController::swatches()
{
    QVariantList list;
    for (const QColor& color : swatchColors())
        list.append(color);
    return list;
}

QVariantList ThemeCustomizerController::shapes()
{
    QVariantList list;
    for (CardShape shape : allCardShapes)
        list.append(QVariantMap{{QStringLiteral("name"), cardShapeName(shape)},
                                {QStringLiteral("label"), cardShapeLabel(shape)},
                                {QStringLiteral("radius"), cardShapeRadius(shape)}});
    return list;
}

bool ThemeCustomizerController::customAccent() const { return config().accent().has_value(); }

int ThemeCustomizerController::selectedPreset() const
{
    // The enum value doubles as the tile index, so AppMood must count from 0 in the order of
    // allAppMoods, which presets() and choosePreset() go by.
    return customAccent() ? -1 : int(config().preset());
}

int ThemeCustomizerController::selectedSwatch() const
{
    const auto accent = config().accent();
    if (!accent)
        return -1;
    const auto& colors = swatchColors();
    for (size_t i = 0; i < colors.size(); ++i)
        if (colors[i].rgba() == *accent)
            return int(i);
    return -1;
}

// As with the presets, CardShape's values must match the order of allCardShapes.
int ThemeCustomizerController::cardShape() const { return int(config().cardShape()); }

QColor ThemeCustomizerController::accent() const
{
    const ThemeConfig c = config();
    return c.accentColor().value_or(paletteFor(c.preset()).accent);
}

QVariantList ThemeCustomizerController::sectionOpen() const { return {m_open[0], m_open[1], m_open[2]}; }

void ThemeCustomizerController::toggleSection(int section)
{
    if (section < 0 || section >= 3)
        return;
    m_open[size_t(section)] = !m_open[size_t(section)];
    emit sectionsChanged();
}

void ThemeCustomizerController::choosePreset(int index)
{
    if (m_theme && index >= 0 && index < int(allAppMoods.size()))
        m_theme->setPreset(allAppMoods[size_t(index)]);
}

void ThemeCustomizerController::chooseCustom()
{
    // With a custom accent already in use, another tap must not replace the chosen colour with
    // customStart.
    if (m_theme && !customAccent())
        m_theme->setAccent(customStart);
}

void ThemeCustomizerController::chooseSwatch(int index)
{
    if (m_theme && index >= 0 && index < int(swatchColors().size()))
        m_theme->setAccent(swatchColors()[size_t(index)]);
}

void ThemeCustomizerController::resetAccent()
{
    if (m_theme)
        m_theme->resetAccent();
}

void ThemeCustomizerController::chooseShape(int index)
{
    if (m_theme && index >= 0 && index < int(allCardShapes.size()))
        m_theme->setCardShape(allCardShapes[size_t(index)]);
}

QColor ThemeCustomizerController::hueColor(double t)
{
    // HSV to RGB by hand: hue 360 must wrap to the same red as hue 0.
    const double hue = std::fmod(std::clamp(t, 0.0, 1.0) * 360.0, 360.0);
    const double s = 0.72;
    const double v = 0.92;
    const double c = v * s;
    // The channel that rises or falls within a 60 degree sector. For t = 0.125 the hue is 45, so x
    // = 0.75 * c = 0.4968 and m = 0.2576; sector 0 then gives the colour (235, 192, 66).
    const double x = c * (1 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    // The hue stays below 360, so the sector is 0 to 5 and the default case is sector 5.
    switch (int(hue / 60.0)) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
    }
    const auto channel = [m](double value) { return int(std::lround((value + m) * 255.0)); };
    return QColor(channel(r), channel(g), channel(b));
}

double ThemeCustomizerController::hueOf(const QColor& color)
{
    const double hue = color.toHsv().hsvHueF();
    // Qt reports a hue of -1 for colours without one, such as greys.
    return hue < 0 ? 0.0 : hue * 360.0;
}

void ThemeCustomizerController::pickHue(double x, double width)
{
    if (!m_theme || width <= 0)
        return;
    // A drag may run past either end of the bar, as hueColor() clamps the ratio.
    m_theme->setAccent(hueColor(x / width));
}

double ThemeCustomizerController::hue() const { return hueOf(accent()) / 360.0; }

double ThemeCustomizerController::thumbX(double hue, double width) const
{
    // Half the thumb's width centres it on the hue: 0.5 on a bar 200 wide gives 88. At hue 0 the
    // result is -12 and is clamped to 0.
    const double left = hue * width - 12.0;
    // The inner max keeps the upper bound from going negative on a bar narrower than the thumb, as
    // std::clamp needs ordered bounds.
    return std::clamp(left, 0.0, std::max(0.0, width - 24.0));
}

} // namespace kepto
