#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kepto::rows {

using Json = nlohmann::ordered_json;

inline Json text(const QString& value) { return value.toStdString(); }

inline Json textOrNull(const std::optional<QString>& value) { return value ? text(*value) : Json(); }

inline Json textList(const QStringList& values)
{
    Json list = Json::array();
    for (const QString& v : values)
        list.push_back(text(v));
    return list;
}

// A list answer; anything but an array is an error.
inline void requireList(const Json& answer, const char* what)
{
    if (!answer.is_array())
        throw FormatException(QStringLiteral("%1: expected a list of rows, found %2")
                                  .arg(QLatin1String(what), QString::fromLatin1(answer.type_name())));
}

// A list answer read row by row with `read` (e.g. Item::fromRow); anything but an
// array is an error, as is any row the reader refuses.
template <typename Record, typename Reader>
QList<Record> readList(const Json& answer, const char* what, Reader read)
{
    requireList(answer, what);
    QList<Record> records;
    records.reserve(qsizetype(answer.size()));
    for (const Json& row : answer)
        records.append(read(row));
    return records;
}

// A text cell of a row that may be missing or null; any other form is an error.
inline std::optional<QString> optionalTextCell(const Json& row, const char* key, const char* what)
{
    if (!row.is_object())
        throw FormatException(QStringLiteral("%1: expected a row object, found %2")
                                  .arg(QLatin1String(what), QString::fromLatin1(row.type_name())));
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatException(QStringLiteral("%1.%2: expected a text, found %3")
                                  .arg(QLatin1String(what), QLatin1String(key), QString::fromLatin1(it->type_name())));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace kepto::rows
