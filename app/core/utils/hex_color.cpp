/*
 * Parses stored colour text into a QColor and derives other colours from a given one: a darker
 * shade, another opacity, or a lighter ink that reads on a dark background. The functions keep no
 * state and depend only on their arguments. Computed channels pass through one helper that clamps
 * and rounds them to 8 bits. The readability search relies on the contrast ratio, which in turn
 * rests on relative luminance.
 */
#include "core/utils/hex_color.h"

#include <algorithm>
#include <cmath>

namespace kepto {
namespace {

constexpr QRgb fallbackColor = 0xFF6366F1;

// Returns -1 for anything but ASCII hex digits, so digits of other scripts are refused too.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Non-negative remainder, so negative hue differences wrap into 0…6.
double positiveMod(double value, double modulus)
{
    // fmod keeps the sign of the dividend: -0.5 over 6 stays -0.5 and becomes 5.5 here.
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

// Clamping comes before scaling, so a small overshoot cannot leave 0…255; 0.5 gives 127.5, rounded
// to 128.
int channel(double unit) { return int(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

} // namespace

QColor hexColor(const std::optional<QString>& text)
{
    if (!text)
        return QColor::fromRgba(fallbackColor);
    QString digits = text->trimmed();
    digits.remove(QLatin1Char('#'));
    // Six digits carry no alpha, so they are made opaque: "336699" is read as FF336699.
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    // Without this check empty text would skip the loop and come out as 0, a fully transparent
    // black.
    if (digits.isEmpty())
        return QColor::fromRgba(fallbackColor);

    // Accumulating in 32 bits keeps exactly the lowest 32 bits of longer values.
    quint32 value = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return QColor::fromRgba(fallbackColor);
        value = (value << 4) | quint32(digit);
    }
    return QColor::fromRgba(value);
}

// Goes from RGB to HSL, lowers the lightness and goes back. Pure red darkened by 0.2 has hue 0,
// saturation 1 and lightness 0.5; at lightness 0.3 the chroma is 0.6 and the match 0, which gives
// (153, 0, 0).
QColor darken(const QColor& color, double amount)
{
    const QColor rgb = color.toRgb();
    const double r = rgb.red() / 255.0;
    const double g = rgb.green() / 255.0;
    const double b = rgb.blue() / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;

    double hue = 0.0;
    // Equal channels have no hue, and delta would be a zero divisor, so hue stays 0.
    if (max != 0.0 && delta != 0.0) {
        if (max == r)
            hue = 60.0 * positiveMod((g - b) / delta, 6.0);
        else if (max == g)
            hue = 60.0 * ((b - r) / delta + 2.0);
        else
            hue = 60.0 * ((r - g) / delta + 4.0);
    }
    const double lightness = (max + min) / 2.0;
    const double saturation =
        lightness == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * lightness - 1.0)), 0.0, 1.0);

    const double newLightness = std::clamp(lightness - amount, 0.0, 1.0);

    // The old saturation is applied to the new lightness, because the chroma that fits a
    // saturation depends on the lightness.
    const double chroma = (1.0 - std::abs(2.0 * newLightness - 1.0)) * saturation;
    const double secondary = chroma * (1.0 - std::abs(positiveMod(hue / 60.0, 2.0) - 1.0));
    // Added to all three channels, this puts the midpoint of the largest and smallest at the new
    // lightness.
    const double match = newLightness - chroma / 2.0;

    double red, green, blue;
    if (hue < 60.0) {
        red = chroma, green = secondary, blue = 0.0;
    } else if (hue < 120.0) {
        red = secondary, green = chroma, blue = 0.0;
    } else if (hue < 180.0) {
        red = 0.0, green = chroma, blue = secondary;
    } else if (hue < 240.0) {
        red = 0.0, green = secondary, blue = chroma;
    } else if (hue < 300.0) {
        red = secondary, green = 0.0, blue = chroma;
    } else {
        red = chroma, green = 0.0, blue = secondary;
    }

    QColor result = QColor::fromRgb(channel(red + match), channel(green + match), channel(blue + match));
    result.setAlphaF(rgb.alphaF()); // keeps the full alpha precision
    return result;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlpha(channel(opacity));
    return color;
}

namespace {

// The sRGB curve is undone before weighting, since the weights hold for linear light. They add up
// to 1, so black gives 0 and white 1; alpha plays no part.
double luminance(const QColor& color)
{
    auto linear = [](double unit) { return unit <= 0.04045 ? unit / 12.92 : std::pow((unit + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor towardsWhite(const QColor& color, double share)
{
    const QColor rgb = color.toRgb();
    auto mix = [share](double unit) { return channel(unit + (1.0 - unit) * share); };
    return QColor(mix(rgb.redF()), mix(rgb.greenF()), mix(rgb.blueF()), rgb.alpha());
}

} // namespace

// The order of the arguments does not matter. The 0.05 keeps black from being a zero divisor:
// white on black is 1.05 / 0.05 = 21.
double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& ink, const QColor& background)
{
    constexpr double wanted = 4.5;
    // Above about 0.18 black contrasts more than white: the background counts as light.
    if (luminance(background) >= 0.18 || contrastRatio(ink, background) >= wanted)
        return ink;
    // Contrast grows with the share of white: the least share that reads, to a 256th.
    int low = 0, high = 256;
    // A share of 256 is plain white, which always passes here: with a background luminance below
    // 0.18 it reaches at least 1.05 / 0.23, about 4.56. An ink darker than the background first
    // loses contrast, but it started below 4.5, so the test still turns from failing to passing
    // only once.
    while (low < high) {
        const int middle = (low + high) / 2;
        if (contrastRatio(towardsWhite(ink, middle / 256.0), background) >= wanted)
            high = middle;
        else
            low = middle + 1;
    }
    return towardsWhite(ink, low / 256.0);
}

} // namespace kepto
