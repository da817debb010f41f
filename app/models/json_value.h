#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace kepto {

namespace detail {

inline size_t mixHash(size_t seed, size_t h) noexcept
{
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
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

} // namespace kepto
