#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kepto {

// Typed key-value store for the user's small choices (integers, booleans,
// texts, lists of texts), kept as one JSON file that is rewritten atomically.
// Reading a key that holds a value of another type is an error (StateError).
class Preferences {
public:
    // Opens the store at `filePath`; a missing or unreadable file is an empty store.
    explicit Preferences(QString filePath);

    // <app data folder>/preferences.json
    static QString defaultPath();

    const QString& filePath() const { return m_path; }

    bool contains(const QString& key) const;

    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each write is stored before it returns; a failed write throws StateError.
    void setInt(const QString& key, qint64 value);
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

private:
    const nlohmann::ordered_json* find(const QString& key) const;
    void put(const QString& key, nlohmann::ordered_json value);
    void store(nlohmann::ordered_json values);

    QString m_path;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
};

} // namespace kepto
