#include "models/row_reader.h"

#include "core/errors.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>

namespace kepto {

namespace {

using Json = nlohmann::ordered_json;

QString describe(const Json* value)
{
    if (!value)
        return QStringLiteral("nothing");
    switch (value->type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("a boolean");
    case Json::value_t::string: return QStringLiteral("a text");
    case Json::value_t::array: return QStringLiteral("a list");
    case Json::value_t::object: return QStringLiteral("an object");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return QStringLiteral("a number");
    default: return QStringLiteral("an unreadable value");
    }
}

QString toQString(const Json& text)
{
    return QString::fromStdString(text.get_ref<const std::string&>());
}

} // namespace

// ---- Timestamp -------------------------------------------------------------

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

// ---- JSON values -----------------------------------------------------------

namespace json_value {

bool equal(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !equal(it.value(), *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!equal(a[i], b[i]))
                return false;
        }
        return true;
    }
    // Scalars: nlohmann compares numbers across integer and real forms.
    return a == b;
}

size_t hash(const Json& value, size_t seed) noexcept
{
    using detail::mixHash;
    switch (value.type()) {
    case Json::value_t::null: return mixHash(seed, 1);
    case Json::value_t::boolean: return mixHash(seed, value.get<bool>() ? 3 : 2);
    case Json::value_t::string:
        return mixHash(seed, std::hash<std::string>{}(value.get_ref<const std::string&>()));
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        // Equality compares mixed integer/real numbers as reals, so hash them as reals.
        double number = value.get<double>();
        if (number == 0.0)
            number = 0.0; // -0.0 equals 0.0
        return mixHash(seed ^ 4, std::hash<double>{}(number));
    }
    case Json::value_t::array: {
        size_t h = mixHash(seed, 5);
        for (const auto& element : value)
            h = hash(element, h);
        return h;
    }
    case Json::value_t::object: {
        // Key order does not count, so combine the entries commutatively.
        size_t sum = 0;
        for (auto it = value.begin(); it != value.end(); ++it)
            sum += mixHash(std::hash<std::string>{}(it.key()), hash(it.value(), 0));
        return mixHash(mixHash(seed, 6), sum);
    }
    default: return mixHash(seed, 7);
    }
}

QString textForm(const Json& value)
{
    if (value.is_string())
        return toQString(value);
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace json_value

// ---- RowReader -------------------------------------------------------------

RowReader::RowReader(const char* record, const Json& row)
    : m_record(record)
    , m_row(row)
{
    if (!row.is_object())
        throw FormatException(QStringLiteral("%1: expected a row object, found %2")
                                  .arg(QLatin1String(record), describe(&row)));
}

const Json* RowReader::find(const char* key) const
{
    const auto it = m_row.find(key);
    if (it == m_row.end() || it->is_null())
        return nullptr;
    return &*it;
}

void RowReader::fail(const char* field, const QString& expected, const Json* found) const
{
    throw FormatException(QStringLiteral("%1.%2: expected %3, found %4")
                              .arg(QLatin1String(m_record), QLatin1String(field), expected, describe(found)));
}

QString RowReader::requiredText(const char* field, const char* key) const
{
    const auto it = m_row.find(key);
    const Json* value = it == m_row.end() ? nullptr : &*it;
    if (!value || !value->is_string())
        fail(field, QStringLiteral("a text"), value);
    return toQString(*value);
}

std::optional<QString> RowReader::optionalText(const char* field, const char* key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(field, QStringLiteral("a text"), value);
    return toQString(*value);
}

QString RowReader::textOr(const char* field, const char* key, const QString& fallback) const
{
    return optionalText(field, key).value_or(fallback);
}

bool RowReader::boolOr(const char* field, const char* key, bool fallback) const
{
    const Json* value = find(key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        fail(field, QStringLiteral("a boolean"), value);
    return value->get<bool>();
}

qint64 RowReader::integerOr(const char* field, const char* key, qint64 fallback) const
{
    const Json* value = find(key);
    if (!value)
        return fallback;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<quint64>();
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(number);
    } else if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // 2^63 itself is out of range; -2^63 is the smallest qint64.
        if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return qint64(number);
    } else {
        fail(field, QStringLiteral("a number"), value);
    }
    throw FormatException(QStringLiteral("%1.%2: number out of range")
                              .arg(QLatin1String(m_record), QLatin1String(field)));
}

std::optional<Timestamp> RowReader::optionalTimestamp(const char* field, const char* key) const
{
    const Json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(field, QStringLiteral("an ISO-8601 timestamp"), value);
    const QString text = toQString(*value);
    auto result = Timestamp::parse(text);
    if (!result)
        throw FormatException(QStringLiteral("%1.%2: expected an ISO-8601 timestamp, found \"%3\"")
                                  .arg(QLatin1String(m_record), QLatin1String(field), text.left(64)));
    return result;
}

QStringList RowReader::textList(const char* field, const char* key) const
{
    const Json* value = find(key);
    if (!value)
        return {};
    if (!value->is_array())
        fail(field, QStringLiteral("a list of texts"), value);
    QStringList result;
    result.reserve(qsizetype(value->size()));
    for (size_t i = 0; i < value->size(); ++i) {
        const Json& element = (*value)[i];
        if (!element.is_string())
            throw FormatException(QStringLiteral("%1.%2: expected a list of texts, found %3 at index %4")
                                      .arg(QLatin1String(m_record), QLatin1String(field), describe(&element))
                                      .arg(i));
        result.append(toQString(element));
    }
    return result;
}

Json RowReader::jsonList(const char* field, const char* key) const
{
    const Json* value = find(key);
    if (!value)
        return Json::array();
    if (!value->is_array())
        fail(field, QStringLiteral("a list"), value);
    return *value;
}

} // namespace kepto
