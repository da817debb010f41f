/*
 * Finds the ".env" file, reads it under a size limit and turns its lines into a key-value table,
 * from which the backend's address and key are taken. load() reports problems with the file by
 * throwing, whereas parse() skips lines it cannot use, so a misspelt line shows up only when
 * readBackendConfig() misses its value.
 */
#include "core/config.h"

#include "core/errors.h"

#include <QFile>
#include <QStandardPaths>

namespace kepto {

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// A double-quoted value starting after the opening quote; std::nullopt when it never closes.
std::optional<QString> readDoubleQuoted(QStringView rest)
{
    QString value;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == QLatin1Char('"'))
            return value;
        if (c == QLatin1Char('\\') && i + 1 < rest.size()) {
            const QChar next = rest[i + 1];
            if (next == QLatin1Char('n')) {
                value += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('"') || next == QLatin1Char('\\')) {
                value += next;
                ++i;
                continue;
            }
        }
        value += c;
    }
    return std::nullopt;
}

QString readValue(QStringView rest)
{
    const QStringView raw = rest.trimmed();
    // "KEY= # note" is an empty value with a comment.
    if (raw.startsWith(QLatin1Char('#')) && !rest.isEmpty() && isBlank(rest[0]))
        return {};
    if (raw.startsWith(QLatin1Char('"'))) {
        // Text after the closing quote is ignored. An unclosed quote falls through to the last
        // return, which keeps the quote mark and any "#" after it.
        if (auto value = readDoubleQuoted(raw.mid(1)))
            return *value;
    } else if (raw.startsWith(QLatin1Char('\''))) {
        const qsizetype end = raw.indexOf(QLatin1Char('\''), 1);
        if (end > 0)
            return raw.mid(1, end - 1).toString();
    } else {
        // A bare value ends at a " #" comment; a "#" inside the value (URL fragments) stays.
        for (qsizetype i = 1; i < raw.size(); ++i) {
            // Starting at 1 keeps raw[i - 1] in range. "a#b # c" gives "a#b", and "KEY=#abc" keeps
            // "#abc".
            if (raw[i] == QLatin1Char('#') && isBlank(raw[i - 1]))
                return raw.left(i).trimmed().toString();
        }
    }
    // Bare, or a quote that never closes: the text as written.
    return raw.toString();
}

} // namespace

EnvFile::Values EnvFile::parse(const QByteArray& text)
{
    Values values;
    QString content = QString::fromUtf8(text);
    // A byte order mark left in place would become part of the first key.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const auto lines = QStringView(content).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        // Trimming also removes the carriage return of Windows line endings.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The size test guards line[6]. "export=1" has "=" there, so it stays a key named
        // "export".
        if (line.startsWith(QLatin1String("export")) && line.size() > 6 && isBlank(line[6]))
            line = line.mid(7).trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Covers both a line without "=" and one with nothing before it.
        if (eq <= 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        if (key.isEmpty() || key.contains(QLatin1Char(' ')) || key.contains(QLatin1Char('\t')))
            continue;
        values.insert(key.toString(), readValue(line.mid(eq + 1)));
    }
    return values;
}

EnvFile::Values EnvFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral(".env 파일을 읽을 수 없습니다: %1").arg(path));
    // Read one byte past the limit to tell "at the limit" from "over it",
    // whatever size the file claims (a pipe or device claims none).
    const QByteArray text = file.read(kMaxBytes + 1);
    // A failed read can still return some bytes, so the error is checked before the text is used.
    if (file.error() != QFileDevice::NoError)
        throw StateError(QStringLiteral(".env 파일을 읽을 수 없습니다: %1").arg(path));
    // 65536 bytes pass and 65537 throw.
    if (text.size() > kMaxBytes)
        throw StateError(QStringLiteral(".env 파일이 너무 큽니다 (최대 64 KB): %1").arg(path));
    // A file of comments alone passes this test and parses to an empty table.
    if (text.trimmed().isEmpty())
        throw StateError(QStringLiteral(".env 파일이 비어 있습니다: %1").arg(path));
    return parse(text);
}

QString envFilePath()
{
    const QString overridden = qEnvironmentVariable("KEPTO_ENV_FILE");
    // A variable that is set but empty counts as not set.
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/.env");
}

BackendConfig readBackendConfig(const EnvFile::Values& values)
{
    const QString url = values.value(QStringLiteral("SUPABASE_URL")).trimmed();
    const QString key = values.value(QStringLiteral("SUPABASE_ANON_KEY")).trimmed();
    if (url.isEmpty() || key.isEmpty())
        throw StateError(QStringLiteral("SUPABASE_URL / SUPABASE_ANON_KEY 누락. .env 파일을 확인하세요."));
    return {url, key};
}

BackendConfig loadBackendConfig()
{
    return readBackendConfig(EnvFile::load(envFilePath()));
}

} // namespace kepto
