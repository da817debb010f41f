/*
 * Runs SystemClipboard against real shell scripts written into a temporary directory, so exit
 * codes, timeouts and pipe limits come from actual processes. The first two tests hand a Helper
 * straight to readThrough; the last goes through read() and checks when the helper is consulted
 * before the application's own clipboard. A script lives only as long as its QTemporaryDir, so the
 * directory has to outlast the read.
 */
#include "platform/system_clipboard.h"

#include "support/await.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kepto;
using kepto::test::await;

namespace {

// A stand-in for the clipboard helper: a shell script with the given body.
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    // The file is closed before anything runs it: Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

TEST(SystemClipboard, TheHelpersAnswerIsTakenOnlyWhenItIsWholeAndInTime)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"a link", "printf 'see https://a.example/x'", QStringLiteral("see https://a.example/x")},
        {"korean text", "printf '웨딩 https://b.example/'", QStringLiteral("웨딩 https://b.example/")},
        {"nothing copied", "exit 1", std::nullopt},
        {"failed after writing", "printf 'https://c.example/'; exit 2", std::nullopt},
        {"empty", "exit 0", std::nullopt},
        {"too slow", "sleep 5; printf 'https://late.example/'", std::nullopt},
        {"the helper is missing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemClipboard::Helper helper;
        // An empty body writes no script at all, so the program path names a file that does not
        // exist.
        helper.program = c.body.isEmpty() ? dir.filePath(QStringLiteral("missing"))
                                          : script(dir, QString::fromLatin1(c.name).replace(' ', '_'), c.body);
        // Well below the five seconds the slow script sleeps, and ample for the others.
        helper.timeout = std::chrono::milliseconds(500);
        EXPECT_EQ(await(SystemClipboard::readThrough(helper)), c.expected);
    }
}

TEST(SystemClipboard, AHugeClipboardIsCutAtTheLimit)
{
    QTemporaryDir dir;
    SystemClipboard::Helper helper;
    // Far more than the limit, and more than a pipe holds: the helper is stopped.
    helper.program = script(dir, QStringLiteral("huge"), "printf 'https://d.example/'; head -c 5000000 /dev/zero | tr '\\0' 'x'");
    helper.maxBytes = 4096;
    const std::optional<QString> text = await(SystemClipboard::readThrough(helper));
    ASSERT_TRUE(text);
    // The address takes 18 characters and 4078 of the x's fill the rest. The output is ASCII, so
    // bytes and characters count the same.
    EXPECT_EQ(text->size(), 4096);
    EXPECT_TRUE(text->startsWith(QStringLiteral("https://d.example/xxx")));
}

TEST(SystemClipboard, WithoutFocusTheHelperIsAskedFirstWhenWanted)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("asked"));
    SystemClipboard::Helper helper;
    helper.program = script(dir, QStringLiteral("helper"),
                            "touch '" + marker.toUtf8() + "'; printf 'https://helper.example/'");
    SystemClipboard::Helper empty;
    empty.program = script(dir, QStringLiteral("empty"), "exit 1");
    // No window here has the focus.
    ASSERT_NE(QGuiApplication::applicationState(), Qt::ApplicationActive);
    QGuiApplication::clipboard()->setText(QStringLiteral("https://own.example/"));

    EXPECT_EQ(await(SystemClipboard(false, helper).read()), QStringLiteral("https://own.example/"));
    // Checked before the next read, whose script creates the marker.
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(await(SystemClipboard(true, helper).read()), QStringLiteral("https://helper.example/"));
    EXPECT_TRUE(QFile::exists(marker));
    // A helper that fails falls back to the application's own text.
    EXPECT_EQ(await(SystemClipboard(true, empty).read()), QStringLiteral("https://own.example/"));
}
