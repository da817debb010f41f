/*
 * Reads typed fields out of one JSON row object and reports a value of the wrong kind as a
 * FormatException. Most readers look the key up through find(), which folds missing and null into
 * nullptr, and answer that with nullopt, a fallback or an empty list; a present value of the wrong
 * type goes to fail() instead. Nothing changes between calls, so the fields can be read in any
 * order.
 */
#include "models/row_reader.h"

#include "core/errors.h"

#include <supabase/json_limits.h>

#include <cmath>
#include <limits>

namespace kepto {

namespace {

using Json = nlohmann::ordered_json;

// What the backend accepts; a deeper value did not come through it.
constexpr int kMaxListDepth = supa::kMaxJsonDepth;

// Names only the kind of value, so the row's content stays out of these messages. A null pointer
// stands for a missing key and reads "nothing".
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

// Only the pointer and the reference are stored, so both the record name and the row must outlive
// the reader. A temporary row would leave m_row dangling after the constructor.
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

// Declared [[noreturn]], which is why callers use the value right after a failed check without a
// return of their own.
void RowReader::fail(const char* field, const QString& expected, const Json* found) const
{
    throw FormatException(QStringLiteral("%1.%2: expected %3, found %4")
                              .arg(QLatin1String(m_record), QLatin1String(field), expected, describe(found)));
}

QString RowReader::requiredText(const char* field, const char* key) const
{
    // Looks the key up directly because find() would hide the difference between a missing key,
    // reported as "nothing", and a null one, reported as "null". An empty text passes.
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
    // The fallback replaces only an absent value: "" in the row stays "", and a number still
    // throws.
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
    // In nlohmann, is_number_integer() is also true for unsigned numbers, so these are excluded
    // here and get the range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    if (value->is_number_unsigned()) {
        const auto number = value->get<quint64>();
        // 9223372036854775807 still fits; one more falls through to the out-of-range error, where
        // a plain cast would have turned it negative.
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(number);
    } else if (value->is_number_float()) {
        // Truncation comes first, so 2.9 gives 2 and -2.9 gives -2. The range test then has to
        // precede the cast, since converting an infinite, NaN or too large double to qint64 is
        // undefined.
        const double number = std::trunc(value->get<double>());
        // 2^63 itself is out of range; -2^63 is the smallest qint64.
        if (std::isfinite(number) && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return qint64(number);
    } else {
        fail(field, QStringLiteral("a number"), value);
    }
    // Reached by numbers that failed a range check; a value that is no number has already thrown
    // in fail().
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
    // The quoted text is cut to 64 characters to keep the message short. The multi-argument arg()
    // fills all places in one pass, so a "%1" inside the text is not replaced.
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
        // One bad element refuses the whole list; for ["a", 5] the message says "a number at index
        // 1", counting from zero.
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
    // Comparing and hashing these values recurses per level.
    if (supa::jsonDepth(*value) > kMaxListDepth)
        fail(field, QStringLiteral("a list nested at most %1 levels deep").arg(kMaxListDepth), value);
    // Returns a copy, so the list stays valid after the row is gone.
    return *value;
}

} // namespace kepto
