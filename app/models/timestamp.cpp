#include "models/timestamp.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace kepto {

std::optional<Timestamp> Timestamp::parse(const QString& text)
{
    // Date, optional time (seconds and fraction optional), optional zone; the
    // backend sends "2024-05-01T10:00:00.123456+00:00".
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2}))"
        R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
        R"(\s?([Zz]|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int micros = 0;
    if (m.hasCaptured(7)) {
        // Digits beyond the sixth are below the backend's precision; drop them.
        const QString fraction = m.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
        micros = fraction.toInt();
    }
    const QTime time(m.hasCaptured(4) ? m.captured(4).toInt() : 0,
                     m.hasCaptured(5) ? m.captured(5).toInt() : 0,
                     m.hasCaptured(6) ? m.captured(6).toInt() : 0,
                     micros / 1000);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    Timestamp result;
    result.m_extraMicros = micros % 1000;
    const QString zone = m.captured(8);
    if (zone.isEmpty()) {
        result.m_dateTime = QDateTime(date, time, Qt::LocalTime);
    } else {
        int offsetSeconds = 0;
        if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            const int hours = digits.mid(1, 2).toInt();
            const int minutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
            if (hours > 23 || minutes > 59)
                return std::nullopt;
            offsetSeconds = (hours * 3600 + minutes * 60) * (digits.startsWith(QLatin1Char('-')) ? -1 : 1);
        }
        result.m_dateTime = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    }
    if (!result.m_dateTime.isValid())
        return std::nullopt;
    return result;
}

bool operator==(const Timestamp& a, const Timestamp& b)
{
    return a.isUtc() == b.isUtc() && a.m_dateTime == b.m_dateTime && a.m_extraMicros == b.m_extraMicros;
}

size_t qHash(const Timestamp& value, size_t seed) noexcept
{
    return qHashMulti(seed, value.dateTime().toMSecsSinceEpoch(), value.extraMicroseconds(), value.isUtc());
}

} // namespace kepto
