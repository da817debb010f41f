/*
 * Switches start-at-login on and off through one value under the current user's Run registry key:
 * the value's name is the entry path and its data the command line to run. The key is opened anew
 * for each query or change, so no state is cached between calls.
 */
#include "platform/autostart.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace kepto {

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

} // namespace

Autostart::Autostart(QString entryPath, QString program)
    : m_entryPath(entryPath.isEmpty() ? defaultEntryPath() : std::move(entryPath))
    , m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
}

// On Windows the entry "path" is the name of a registry value, not a file.
QString Autostart::defaultEntryPath() { return QStringLiteral("Kepto"); }

QString Autostart::execWord(const QString& program)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"');
}

QByteArray Autostart::entryText(const QString& program) { return (execWord(program) + QStringLiteral(" --hidden")).toUtf8(); }

bool Autostart::isEnabled() const { return QSettings(kRunKey, QSettings::NativeFormat).contains(m_entryPath); }

void Autostart::setEnabled(bool on)
{
    QSettings run(kRunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(m_entryPath, QString::fromUtf8(entryText(m_program)));
    else
        run.remove(m_entryPath);
    // Writes the change out now, so that status() can report a failed write before the function
    // returns.
    run.sync();
    if (run.status() != QSettings::NoError)
        throw StateError(QStringLiteral("the start-at-login entry could not be changed"));
}

} // namespace kepto
