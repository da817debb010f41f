/*
 * Compares, hashes and prints JSON values. equal() and hash() belong together: reordered object
 * keys, or 1 against 1.0, count as the same in both, so a change to one needs a matching change in
 * the other. Both call themselves once per nesting level, so the depth of the input sets how much
 * stack they use.
 */
#include "models/json_value.h"

#include <functional>
#include <string>

namespace kepto::json_value {

using Json = nlohmann::ordered_json;
using kepto::detail::mixHash;

bool equal(const Json& a, const Json& b)
{
    if (a.is_object() && b.is_object()) {
        // With equal sizes and unique keys, finding each key of a in b is enough; no second pass
        // from b is needed.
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
        // The tag keeps an empty array apart from null, and seeding each element with the previous
        // result makes order count.
        size_t h = mixHash(seed, 5);
        for (const auto& element : value)
            h = hash(element, h);
        return h;
    }
    case Json::value_t::object: {
        // Key order does not count, so combine the entries commutatively.
        size_t sum = 0;
        // Key and value are mixed before adding, so swapping the values of two keys normally
        // changes the sum, while reordering the entries does not.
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
        return QString::fromStdString(value.get_ref<const std::string&>());
    // The replace handler substitutes U+FFFD for invalid UTF-8, where dump() would by default
    // throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace kepto::json_value
