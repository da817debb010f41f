/*
 * Exercises a key-value store kept in a JSON file. The tests work inside a temporary folder, and
 * where persistence matters they change values through one store object and read them through a
 * second one, so a result shows what reached the disk and not what the first object remembers.
 * They cover typed reads, unreadable content and the rule that a value is kept in memory only if
 * it could be written.
 */
#include "core/errors.h"
#include "services/preferences.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kepto::Preferences;

TEST(Preferences, ValuesSurviveReopeningTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nested/prefs.json"));
    {
        // The inner scope destroys this store before the file is read again. The folder "nested"
        // does not exist yet, so a write has to create it.
        Preferences prefs(path);
        prefs.setInt(QStringLiteral("n"), 458774);
        prefs.setBool(QStringLiteral("b"), true);
        prefs.setString(QStringLiteral("s"), QStringLiteral("컬렉션 📁"));
        prefs.setStringList(QStringLiteral("l"), {QStringLiteral("control"), QStringLiteral("shift")});
        prefs.setString(QStringLiteral("gone"), QStringLiteral("x"));
        prefs.remove(QStringLiteral("gone"));
    }
    Preferences reopened(path);
    EXPECT_EQ(reopened.getInt(QStringLiteral("n")), 458774);
    EXPECT_EQ(reopened.getBool(QStringLiteral("b")), true);
    EXPECT_EQ(reopened.getString(QStringLiteral("s")), QStringLiteral("컬렉션 📁"));
    EXPECT_EQ(reopened.getStringList(QStringLiteral("l")), QStringList({"control", "shift"}));
    EXPECT_FALSE(reopened.contains(QStringLiteral("gone")));
    EXPECT_EQ(reopened.getString(QStringLiteral("missing")), std::nullopt);
}

TEST(Preferences, ReadingAnotherTypeIsAnError)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
    prefs.setInt(QStringLiteral("n"), 1);
    prefs.setString(QStringLiteral("s"), QStringLiteral("1"));
    // A type mismatch throws, while an absent key gives nullopt. Nothing is converted: the number
    // 1 is not read as true, nor the text "1" as an integer.
    EXPECT_THROW(prefs.getString(QStringLiteral("n")), kepto::StateError);
    EXPECT_THROW(prefs.getBool(QStringLiteral("n")), kepto::StateError);
    EXPECT_THROW(prefs.getInt(QStringLiteral("s")), kepto::StateError);
    EXPECT_THROW(prefs.getStringList(QStringLiteral("s")), kepto::StateError);
}

TEST(Preferences, DamagedFileIsAnEmptyStoreThatTheNextChangeReplaces)
{
    const QByteArray deep = "{\"theme\": " + QByteArray(200'000, '[') + QByteArray(200'000, ']') + "}";
    const QByteArray huge = "{\"pad\": \"" + QByteArray(2 << 20, 'x') + "\"}";
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not JSON", "{not json"},
        {"not an object", "[1, 2]"},
        // Written back as it stood, such a value would overflow the stack.
        {"nested 200,000 levels", deep},
        {"over a megabyte", huge},
        // A device that claims no size and never ends.
        {"a link to /dev/zero", {}},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        // A default-constructed QByteArray is null, which marks the link case; the other contents
        // are non-null and go into a regular file.
        if (c.content.isNull()) {
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
            file.close();
        }
        Preferences prefs(path);
        EXPECT_FALSE(prefs.contains(QStringLiteral("theme"))) << c.what;
        EXPECT_FALSE(prefs.contains(QStringLiteral("pad"))) << c.what;
        if (c.content.isNull())
            continue; // a write would follow the link to the device
        prefs.setBool(QStringLiteral("b"), false);
        // The temporary store reads the file afresh, so this holds only if the write replaced the
        // damaged content.
        EXPECT_EQ(Preferences(path).getBool(QStringLiteral("b")), false) << c.what;
    }
}

TEST(Preferences, OnlyChangesAreWrittenAndAFailedWriteIsNotKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("blocked/prefs.json"));
    // A file where the folder should be: every write fails.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Preferences prefs(path);
    EXPECT_THROW(prefs.setInt(QStringLiteral("n"), 3), kepto::StateError);
    // The value must be dropped with the failed write. Were it kept, setting 3 again below would
    // count as unchanged and never reach the file.
    EXPECT_EQ(prefs.getInt(QStringLiteral("n")), std::nullopt);

    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    prefs.setInt(QStringLiteral("n"), 3); // the same value again is written now
    EXPECT_EQ(Preferences(path).getInt(QStringLiteral("n")), 3);

    // An unchanged value does not touch the file.
    ASSERT_TRUE(QFile::remove(path));
    // The store still holds 3 in memory, so nothing is written and the removed file stays absent;
    // the change to 4 brings it back.
    prefs.setInt(QStringLiteral("n"), 3);
    EXPECT_FALSE(QFile::exists(path));
    prefs.setInt(QStringLiteral("n"), 4);
    EXPECT_EQ(Preferences(path).getInt(QStringLiteral("n")), 4);
}
