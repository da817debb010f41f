#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kepto {

// Reads a stored colour text ("#RRGGBB", "RRGGBB" or "AARRGGBB"); #6366F1 when
// there is no text or it is not hexadecimal. Bits above the lowest 32 are ignored.
QColor hexColor(const std::optional<QString>& text);

// The colour with its HSL lightness lowered by `amount` (clamped to 0…1);
// hue, saturation and alpha stay.
QColor darken(const QColor& color, double amount);

// The colour with its alpha replaced by `opacity` (0…1), on the 8-bit alpha scale.
QColor withOpacity(QColor color, double opacity);

// The contrast ratio of two opaque colours (1…21), from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// Text in `ink` on an opaque `background`. On a dark background a colour too
// close to it is mixed towards white, no further than to reach 4.5:1; on a
// light background, or when it already reads, the colour stays as it is.
QColor readableOn(const QColor& ink, const QColor& background);

} // namespace kepto
