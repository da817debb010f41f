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

} // namespace kepto
