/*
 * Keeps a JSON object in memory, read once from disk when the store is built, and answers the
 * typed getters from it without touching the file again. The getters share one path: find() turns
 * a missing key into no value, then a type check either converts the value or throws through
 * wrongType(). Changes go the other way: put() and remove() edit a copy of the whole object and
 * hand it to store(), which writes the file first and replaces the object in memory last. A failed
 * write therefore leaves the readable values as they were.
 */
#include "services/preferences.h"

#include "core/errors.h"

#include <supabase/json_limits.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kepto {
namespace {

using json = nlohmann::ordered_json;

// The JSON library keys its objects by std::string, so keys are looked up and stored as UTF-8.
std::string key8(const QString& key) { return key.toStdString(); }

const char* typeName(const json& value)
{
    switch (value.type()) {
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "int";
    case json::value_t::number_float:
        return "double";
    case json::value_t::boolean:
        return "bool";
    case json::value_t::string:
        return "String";
    case json::value_t::array:
        return "List<String>";
    default:
        return "Object";
    }
}

// Because this never returns, the getters can convert the value right after their check without
// another branch.
[[noreturn]] void wrongType(const QString& key, const json& value, const char* wanted)
{
    throw StateError(QStringLiteral("preference \"%1\" holds %2, not %3")
                         .arg(key, QString::fromLatin1(typeName(value)), QString::fromLatin1(wanted)));
}

} // namespace

Preferences::Preferences(QString filePath)
    : m_path(std::move(filePath))
{
    // A damaged file reads as empty and is replaced by the next change; too deep a
    // value would otherwise overflow the stack when the file is written back.
    json parsed = supa::readStoredJson<json>(m_path);
    // Valid JSON with another root, such as [1, 2], is ignored: m_values must stay an object,
    // since the lookups and next[key] in put() work by key.
    if (parsed.is_object())
        m_values = std::move(parsed);
}

QString Preferences::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

bool Preferences::contains(const QString& key) const { return find(key) != nullptr; }

const json* Preferences::find(const QString& key) const
{
    // A stored null counts as absent: with {"a": null}, contains("a") is false and getInt("a")
    // gives no value instead of throwing. The pointer returned leads into m_values, so it must not
    // be kept across a write, which replaces that object.
    const auto it = m_values.find(key8(key));
    if (it == m_values.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    // True for signed and unsigned integers, but not for a number written with a fraction: 5 is
    // returned, while 5.0 throws "holds double, not int".
    if (!value->is_number_integer())
        wrongType(key, *value, "int");
    return value->get<qint64>();
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, *value, "bool");
    return value->get<bool>();
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, *value, "String");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const
{
    const json* value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_array())
        wrongType(key, *value, "List<String>");
    QStringList result;
    for (const json& element : *value) {
        // One element that isn't a string fails the whole list; nothing is skipped or converted.
        // An empty array passes and gives an empty list, which differs from no value.
        if (!element.is_string())
            wrongType(key, *value, "List<String>");
        result.append(QString::fromStdString(element.get<std::string>()));
    }
    return result;
}

void Preferences::setInt(const QString& key, qint64 value) { put(key, json(static_cast<std::int64_t>(value))); }
void Preferences::setBool(const QString& key, bool value) { put(key, json(value)); }
void Preferences::setString(const QString& key, const QString& value) { put(key, json(value.toStdString())); }

void Preferences::setStringList(const QString& key, const QStringList& value)
{
    json list = json::array();
    for (const QString& element : value)
        list.push_back(element.toStdString());
    put(key, std::move(list));
}

void Preferences::remove(const QString& key)
{
    // Asks m_values directly and not contains(), so that an entry holding null is erased too. An
    // absent key returns here without rewriting the file.
    if (!m_values.contains(key8(key)))
        return;
    json next = m_values;
    next.erase(key8(key));
    store(std::move(next));
}

void Preferences::put(const QString& key, json value)
{
    // A value already stored is not written again (callers save whole views).
    const auto current = m_values.find(key8(key));
    if (current != m_values.end() && *current == value)
        return;
    // Works on a copy because store() may throw; m_values then still matches what was last loaded
    // or saved.
    json next = m_values;
    next[key8(key)] = std::move(value);
    store(std::move(next));
}

void Preferences::store(json values)
{
    // The folder may not exist on a first run, and QSaveFile doesn't create it. A failure here
    // isn't checked, as open() below then fails and reports it.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    const std::string text = values.dump(2);
    // The order matters: the text goes to a temporary file, and only commit() puts that in place
    // of the old one. If any step fails, the rest are skipped and the previous file stays intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit())
        throw StateError(QStringLiteral("preferences could not be written to %1").arg(m_path));
    // Kept only once on disk, so a failed write is tried again next time.
    m_values = std::move(values);
}

} // namespace kepto
