// The preferences file and the session file survive the app being killed
// (SIGKILL) in the middle of writing them: afterwards each holds the old or
// the new version, never a broken one.

#include "services/preferences.h"

#include <supabase/auth.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Versions differ in size, so a torn write could not pass for either.
QString version(int n) { return QString(n % 2 ? 40000 : 3, QChar(u'a' + n % 26)); }

struct Writer {
    const char* what;
    void (*write)(const QString& path, int n);
    // The version number the file holds, or -1 when it is none of them.
    int (*read)(const QString& path);
};

// One write per version: "<n>:<text of version n>".
void writePreference(const QString& path, int n)
{
    kepto::Preferences(path).setString("text", QString::number(n) + u':' + version(n));
}

int readPreference(const QString& path)
{
    const auto text = kepto::Preferences(path).getString("text");
    if (!text)
        return -1;
    bool ok = false;
    const int n = text->section(u':', 0, 0).toInt(&ok);
    return ok && *text == QString::number(n) + u':' + version(n) ? n : -1;
}

void writeSession(const QString& path, int n)
{
    const nlohmann::ordered_json session = {{"n", n}, {"refresh_token", version(n).toStdString()}};
    supa::writePrivateFile(path, QByteArray::fromStdString(session.dump()));
}

int readSession(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto stored = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (!stored.is_object() || !stored.contains("n") || !stored["n"].is_number_integer())
        return -1;
    const int n = stored["n"].get<int>();
    return stored.value("refresh_token", "") == version(n).toStdString() ? n : -1;
}

class KilledWhileWriting : public ::testing::TestWithParam<Writer> {};

TEST_P(KilledWhileWriting, LeavesTheOldOrTheNewVersion)
{
    const Writer& writer = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("file.json");
    writer.write(path, 0);
    std::mt19937 random(42);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes one version after another until killed.
            for (int n = 1;; ++n)
                writer.write(path, n);
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(2000, 30000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_GE(writer.read(path), 0) << writer.what << ": a broken file after round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, KilledWhileWriting,
                         ::testing::Values(Writer{"preferences", writePreference, readPreference},
                                           Writer{"session", writeSession, readSession}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace
