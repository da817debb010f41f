#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kepto {

// A backend timestamp as read from a row: a UTC instant (the text had "Z" or an
// offset) or a local time (it had neither), kept to the microsecond.
// QDateTime holds milliseconds, so the remaining microseconds are kept beside it.
class Timestamp {
public:
    Timestamp() = default;

    // Reads an ISO-8601 text ("2024-05-01T10:00:00.123456+09:00", "...Z",
    // "2024-05-01 10:00:00"); std::nullopt when the text is not one.
    static std::optional<Timestamp> parse(const QString& text);

    // UTC for an absolute instant, local time otherwise; millisecond precision.
    const QDateTime& dateTime() const { return m_dateTime; }
    bool isUtc() const { return m_dateTime.timeSpec() == Qt::UTC; }
    // Microseconds beyond dateTime()'s milliseconds (0..999).
    int extraMicroseconds() const { return m_extraMicros; }

    // Same instant, same microsecond and both UTC or both local.
    friend bool operator==(const Timestamp& a, const Timestamp& b);

private:
    QDateTime m_dateTime;
    int m_extraMicros = 0;
};

size_t qHash(const Timestamp& value, size_t seed = 0) noexcept;

} // namespace kepto
