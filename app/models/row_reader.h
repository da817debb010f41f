#pragma once

#include "models/json_value.h"
#include "models/timestamp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

namespace detail {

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
