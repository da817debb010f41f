#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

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

namespace detail {

inline size_t mixHash(size_t seed, size_t h) noexcept
{
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed) noexcept
{
    return value ? mixHash(seed, qHash(*value, seed) + 1) : mixHash(seed, 0);
}

inline std::optional<QDateTime> toDateTime(const std::optional<Timestamp>& value)
{
    if (!value)
        return std::nullopt;
    return value->dateTime();
}

} // namespace detail

namespace json_value {

// Deep equality of JSON values: objects regardless of key order, lists in order,
// numbers by value (1 equals 1.0).
bool equal(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

// A hash that agrees with equal().
size_t hash(const nlohmann::ordered_json& value, size_t seed = 0) noexcept;

// A value as screens show it: a JSON string by its text, anything else as compact JSON.
QString textForm(const nlohmann::ordered_json& value);

} // namespace json_value

// Reads the fields of one row object for one record kind; every failure is a
// FormatException naming "<Record>.<field>".
class RowReader {
public:
    // Throws FormatException when `row` is not a JSON object.
    RowReader(const char* record, const nlohmann::ordered_json& row);

    QString requiredText(const char* field, const char* key) const;
    std::optional<QString> optionalText(const char* field, const char* key) const;
    QString textOr(const char* field, const char* key, const QString& fallback) const;
    bool boolOr(const char* field, const char* key, bool fallback) const;
    // Any JSON number; a fraction is truncated toward zero.
    qint64 integerOr(const char* field, const char* key, qint64 fallback) const;
    std::optional<Timestamp> optionalTimestamp(const char* field, const char* key) const;
    // Missing or null is the empty list.
    QStringList textList(const char* field, const char* key) const;
    // Missing or null is the empty list; elements are kept exactly as read.
    nlohmann::ordered_json jsonList(const char* field, const char* key) const;

private:
    // The value under `key`, or nullptr when the key is missing or null.
    const nlohmann::ordered_json* find(const char* key) const;
    [[noreturn]] void fail(const char* field, const QString& expected, const nlohmann::ordered_json* found) const;

    const char* m_record;
    const nlohmann::ordered_json& m_row;
};

} // namespace kepto
