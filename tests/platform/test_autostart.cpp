#include "platform/autostart.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kepto;

namespace {

QByteArray execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return line;
    return {};
}

} // namespace

// Where the program lies decides how Exec must quote it; the desktop reads the
// value first as a string (backslashes), then as a command line (quotes, %).
TEST(Autostart, ExecQuotesAndEscapesTheProgram)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kepto", R"(Exec=/usr/bin/kepto --hidden)"},
        {"/opt/My Apps/kepto", R"(Exec="/opt/My Apps/kepto" --hidden)"},
        {"/home/a$b/kepto", R"(Exec="/home/a\\$b/kepto" --hidden)"},
        {"/home/say \"hi\"/kepto", R"(Exec="/home/say \\"hi\\"/kepto" --hidden)"},
        {"/home/back\\slash/kepto", R"(Exec="/home/back\\\\slash/kepto" --hidden)"},
        {"/srv/100%/kepto", R"(Exec=/srv/100%%/kepto --hidden)"},
        {"/srv/100% sure/kepto", R"(Exec="/srv/100%% sure/kepto" --hidden)"},
        {"/home/u/빌드/kepto", R"(Exec=/home/u/빌드/kepto --hidden)"},
    };
    for (const auto& [program, expected] : cases)
        EXPECT_EQ(execLine(Autostart::entryText(QString::fromUtf8(program))), QByteArray(expected)) << program;
}

TEST(Autostart, WritesReadsBackAndRemovesTheEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The autostart folder does not exist yet on a fresh account.
    const QString path = dir.filePath(QStringLiteral("config/autostart/kepto.desktop"));
    Autostart autostart(path, QStringLiteral("/opt/My Apps/kepto"));
    EXPECT_FALSE(autostart.isEnabled());

    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.isEnabled());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(written.contains("\nType=Application\n"));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess check;
        check.start(validator, {path});
        ASSERT_TRUE(check.waitForFinished());
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().constData();
    }

    // Turned on twice stays one entry; off removes it, and off again is no error.
    autostart.setEnabled(true);
    EXPECT_TRUE(autostart.isEnabled());
    autostart.setEnabled(false);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_NO_THROW(autostart.setEnabled(false));
}

// A desktop that switches the entry off without deleting it leaves one of these lines.
TEST(Autostart, AnEntryTheDesktopTurnedOffReadsAsOff)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kepto.desktop"));
    Autostart autostart(path, QStringLiteral("/usr/bin/kepto"));
    for (const QByteArray off : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Kepto\nExec=kepto --hidden\n" + off + "\n");
        file.close();
        EXPECT_FALSE(autostart.isEnabled()) << off.constData();
        autostart.setEnabled(true);
        EXPECT_TRUE(autostart.isEnabled()) << off.constData();
    }
}

TEST(Autostart, AnUnwritablePlaceIsAnError)
{
    QTemporaryDir dir;
    // A file where the folder should be.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Autostart autostart(dir.filePath(QStringLiteral("autostart/kepto.desktop")), QStringLiteral("/usr/bin/kepto"));
    EXPECT_ANY_THROW(autostart.setEnabled(true));
    EXPECT_FALSE(autostart.isEnabled());
}
