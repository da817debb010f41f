#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kepto {

// Reader of the ".env" asset: KEY=value lines, "#" comment lines, blank lines,
// an optional "export " prefix, values bare or in single or double quotes.
class EnvFile {
public:
    using Values = QHash<QString, QString>;

    // Parses the text; malformed lines are skipped and a later duplicate key wins.
    static Values parse(const QByteArray& text);

    // Largest file load() reads; a real one is a few hundred bytes.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    // Reads and parses the file; a missing, unreadable, empty or oversized
    // (over kMaxBytes) file throws StateError.
    static Values load(const QString& path);
};

// Where the ".env" asset is read from: $KEPTO_ENV_FILE when set, else <app data folder>/.env.
QString envFilePath();

// The backend's address and public client key.
struct BackendConfig {
    QString supabaseUrl;
    QString supabaseAnonKey;
};

// Takes SUPABASE_URL and SUPABASE_ANON_KEY; either missing or blank throws StateError
// "SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을 확인하세요.".
BackendConfig readBackendConfig(const EnvFile::Values& values);

// readBackendConfig() of the ".env" file at envFilePath().
BackendConfig loadBackendConfig();

} // namespace kepto
