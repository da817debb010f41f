#pragma once

// Bounds for JSON read from outside: nlohmann parses iteratively, but dumping,
// comparing and converting a value recurse once per level, so a document
// nested a few hundred thousand levels deep would overflow the stack later.

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

namespace supa {

// Deepest nesting of arrays and objects accepted from outside; real
// documents stay far below it.
inline constexpr int kMaxJsonDepth = 512;

// True when the JSON text nests arrays and objects at most `maxDepth` levels
// deep. A single pass over the raw text; brackets inside strings do not count.
// Says nothing about validity otherwise.
inline bool jsonDepthWithin(const char* begin, const char* end, int maxDepth = kMaxJsonDepth)
{
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// The nesting depth of a parsed value (a scalar is 0), measured without recursion.
template <typename Json>
int jsonDepth(const Json& value)
{
    int deepest = 0;
    std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth + 1 > deepest)
            deepest = depth + 1;
        for (const auto& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// Parses like Json::parse(begin, end, nullptr, false): a discarded value when
// the text is not JSON or nests deeper than `maxDepth`.
template <typename Json>
Json parseJsonBounded(const char* begin, const char* end, int maxDepth = kMaxJsonDepth)
{
    if (!jsonDepthWithin(begin, end, maxDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(begin, end, nullptr, false);
}

// Largest JSON file of the app's own (session, preferences) that is read back;
// a real one is a few kilobytes, so anything larger is damage, not data.
inline constexpr qint64 kMaxStoredJsonBytes = 1 << 20;

// One of the app's own JSON files, or a discarded value when it cannot be read, is
// larger than kMaxStoredJsonBytes or is not JSON nested at most kMaxJsonDepth deep.
template <typename Json>
Json readStoredJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json(Json::value_t::discarded);
    // One byte past the limit tells "at the limit" from "over it", whatever size the
    // file claims (a pipe or a device claims none).
    const QByteArray bytes = file.read(kMaxStoredJsonBytes + 1);
    if (bytes.size() > kMaxStoredJsonBytes)
        return Json(Json::value_t::discarded);
    return parseJsonBounded<Json>(bytes.constBegin(), bytes.constEnd());
}

} // namespace supa
