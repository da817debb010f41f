#include "platform/autostart.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kepto {

namespace {

// An entry is a few hundred bytes; anything far larger is not ours to read whole.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

} // namespace

Autostart::Autostart(QString entryPath, QString program)
    : m_entryPath(entryPath.isEmpty() ? defaultEntryPath() : std::move(entryPath))
    , m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

QString Autostart::defaultEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/kepto.desktop");
}

QString Autostart::execWord(const QString& program)
{
    // Exec's own quoting: inside double quotes, ", `, $ and \ take a backslash; a
    // word with none of the reserved characters stays bare.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = program.isEmpty();
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString word;
    if (needsQuotes) {
        word += QLatin1Char('"');
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        word += QLatin1Char('"');
    } else {
        word = program;
    }
    // A literal percent is doubled (field codes), then the value as a whole is a
    // desktop entry string, where a backslash is itself escaped.
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    word.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return word;
}

QByteArray Autostart::entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kepto\n"
                          "Comment=로그인할 때 Kepto를 숨긴 채로 시작합니다\n"
                          "Exec=%1 --hidden\n"
                          "Icon=kepto\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execWord(program))
        .toUtf8();
}

bool Autostart::isEnabled() const
{
    QFile file(m_entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(kMaxEntryBytes);
    // A desktop that turns the entry off without removing it writes one of these.
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

void Autostart::setEnabled(bool on)
{
    if (!on) {
        if (QFileInfo::exists(m_entryPath) && !QFile::remove(m_entryPath))
            throw StateError(QStringLiteral("the autostart entry %1 could not be removed").arg(m_entryPath));
        return;
    }
    QDir().mkpath(QFileInfo(m_entryPath).absolutePath());
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(m_program)) < 0 || !file.commit())
        throw StateError(QStringLiteral("the autostart entry %1 could not be written").arg(m_entryPath));
}

} // namespace kepto
