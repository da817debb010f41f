/*
 * Runs DetailsFiller with the real page download against a local server that holds its answers, so
 * that overlapping requests can be counted. Tasks go in through enqueue, pages come back over the
 * Qt event loop, and the results reach the fixture in two ways: through the store function and
 * through the finished and idle signals. One test checks the limits per host and in total along
 * with the outcome of each task; the other checks what cancel and destruction do to downloads
 * under way. The event loop has to be pumped for anything to progress, which waitUntil does.
 */
#include "usecases/details_filler.h"

#include "support/await.h"
#include "support/holding_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kepto;
using kepto::test::HoldingServer;

namespace {

// Polls the condition while handling events on this thread, since replies and signals arrive
// through its loop. The condition is tested before the deadline, so one that already holds
// succeeds at once; false means the time ran out.
bool waitUntil(const std::function<bool()>& done, int limitMs = 30000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so the short sleep keeps this loop
        // from spinning.
        QThread::msleep(2);
    }
    return true;
}

// The filler's pages: a title and a description each; "/missing…" is not found and
// "/hang…" is never answered (the download's receive limit ends it).
std::optional<QByteArray> pageAnswer(const QByteArray& path)
{
    if (path.startsWith("/hang"))
        return std::nullopt;
    const bool missing = path.startsWith("/missing");
    const QByteArray body = "<html><head><title>Page " + path + "</title>"
                            "<meta property=\"og:description\" content=\"About " + path + "\"></head></html>";
    return QByteArray(missing ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n")
           + "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One call of the store function, kept in the order of arrival.
struct Stored {
    QString itemId;
    OgMetadata details;
    bool setTitle;
};

struct Outcome {
    bool ok;
    QString reason;
    // Counts the reports for one item, because a second report overwrites the other two fields and
    // would otherwise go unnoticed.
    int times = 0;
};

class DetailsFillerTest : public ::testing::Test {
protected:
    // The download options are shared by the whole process, so they are saved here and put back in
    // TearDown. The short receive limit ends the "/hang" page after half a second.
    void SetUp() override
    {
        saved = OgMetadataService::options();
        OgMetadataService::Options options = saved;
        options.receiveTimeoutMs = 500;
        OgMetadataService::setOptionsForTesting(options);
    }
    void TearDown() override { OgMetadataService::setOptionsForTesting(saved); }

    DetailsFiller::StoreFunction recordingStore()
    {
        // The parameters are taken by value so that they live in the coroutine's own frame. A
        // throw in here is kept in the task and reaches the filler when it awaits it. The lambda
        // holds `this`, so the filler must not store anything after the fixture is gone.
        return [this](QString itemId, OgMetadata details, bool setTitle) -> QCoro::Task<> {
            if (itemId == QLatin1String("refused"))
                throw std::runtime_error("the backend refused");
            stored.append({itemId, details, setTitle});
            co_return;
        };
    }

    void record(DetailsFiller& filler)
    {
        QObject::connect(&filler, &DetailsFiller::finished, [this](QString itemId, bool ok, QString reason) {
            // Creates the entry on the first report, so an id missing from `outcomes` means that
            // nothing was reported for it.
            Outcome& o = outcomes[itemId];
            o.ok = ok;
            o.reason = reason;
            ++o.times;
        });
        QObject::connect(&filler, &DetailsFiller::idle, [this] { ++idles; });
    }

    OgMetadataService::Options saved;
    QList<Stored> stored;
    QHash<QString, Outcome> outcomes;
    int idles = 0;
};

} // namespace

TEST_F(DetailsFillerTest, NeverTwoPagesOfOneHostAtOnceAndNoMoreThanTheLimit)
{
    constexpr int kLimit = 3;
    HoldingServer pages(kLimit, pageAnswer);
    DetailsFiller filler(&OgMetadataService::fetchReporting, recordingStore(), kLimit);
    record(filler);

    // Five hosts, the first one with most of the pages, queued host by host.
    QList<DetailsTask> tasks;
    // Host 1 gets 8 pages and the other four get 3 each, 20 in all; the four special tasks below
    // make it 24. The queue starts with eight tasks of one host, so the filler has to look past
    // them to use its other slots.
    for (int host = 1; host <= 5; ++host)
        for (int n = 0; n < (host == 1 ? 8 : 3); ++n)
            tasks.append({QStringLiteral("h%1-%2").arg(host).arg(n), pages.url(host, QStringLiteral("/p%1").arg(n)), n % 2 == 0});
    tasks.append({QStringLiteral("missing"), pages.url(2, QStringLiteral("/missing")), true});
    tasks.append({QStringLiteral("hang"), pages.url(3, QStringLiteral("/hang")), true});
    tasks.append({QStringLiteral("refused"), pages.url(4, QStringLiteral("/refused")), true});
    tasks.append({QStringLiteral("unusable"), QStringLiteral("javascript:alert(1)"), true});
    filler.enqueue(tasks);
    // Still the full count: enqueue itself settles no task, not even the one with the unusable
    // address.
    EXPECT_EQ(filler.pending(), int(tasks.size()));

    ASSERT_TRUE(waitUntil([&] { return idles > 0; }));
    EXPECT_EQ(pages.peakPerHost, 1);
    // Equal rather than at most: the filler must also make use of all its slots.
    EXPECT_EQ(pages.peakTotal, kLimit);
    EXPECT_EQ(pages.requests, int(tasks.size()) - 1); // all but the unusable address
    EXPECT_EQ(filler.pending(), 0);
    EXPECT_EQ(idles, 1);

    ASSERT_EQ(outcomes.size(), tasks.size());
    for (const DetailsTask& task : tasks) {
        const Outcome o = outcomes.value(task.itemId);
        EXPECT_EQ(o.times, 1) << task.itemId.toStdString();
        // The ordinary ids look like "h1-2"; "hang" begins with the same letter and has to be
        // excluded by name.
        const bool good = task.itemId.startsWith(u'h') && task.itemId != QLatin1String("hang");
        EXPECT_EQ(o.ok, good) << task.itemId.toStdString();
    }
    EXPECT_EQ(outcomes.value("missing").reason, QStringLiteral("페이지를 불러오지 못했어요 (HTTP 404)"));
    EXPECT_EQ(outcomes.value("hang").reason, QStringLiteral("페이지를 불러오지 못했어요 (시간 초과)"));
    EXPECT_EQ(outcomes.value("refused").reason, QStringLiteral("정보를 저장하지 못했어요"));
    EXPECT_EQ(outcomes.value("unusable").reason, QStringLiteral("열 수 없는 주소예요"));

    // What a page gave reaches the store with the task's title choice; a failed download
    // still stores the site name taken from the address.
    for (const Stored& s : stored) {
        // Page n = 2 of host 1: its path is /p2, and 2 % 2 == 0 gave the task a true title flag.
        if (s.itemId == QLatin1String("h1-2")) {
            EXPECT_EQ(s.details.title, QStringLiteral("Page /p2"));
            EXPECT_EQ(s.details.description, QStringLiteral("About /p2"));
            EXPECT_TRUE(s.setTitle);
        }
        if (s.itemId == QLatin1String("missing")) {
            EXPECT_FALSE(s.details.title);
            EXPECT_EQ(s.details.siteName, QStringLiteral("127.0.0.2"));
        }
    }
}

TEST_F(DetailsFillerTest, CancelAndDestructionLeaveRunningDownloadsUnreported)
{
    HoldingServer pages(100, pageAnswer); // answers only after a quiet spell
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto filler = std::make_unique<DetailsFiller>(&OgMetadataService::fetchReporting, recordingStore(), 2);
    record(*filler);
    QList<DetailsTask> tasks;
    // The hosts run 1, 2, 3, 1, 2, 3, so the first two tasks are on different hosts and can start
    // together.
    for (int n = 0; n < 6; ++n)
        tasks.append({QStringLiteral("c%1").arg(n), pages.url(1 + n % 3, QStringLiteral("/c%1").arg(n)), false});
    filler->enqueue(tasks);
    ASSERT_TRUE(waitUntil([&] { return pages.requests == 2; }));
    filler->cancel();
    EXPECT_EQ(filler->pending(), 0);

    // Queued again after a cancel: the hosts still busy with the forgotten downloads wait.
    filler->enqueue({{QStringLiteral("after"), pages.url(1, QStringLiteral("/after")), false}});
    // Were cancel to signal idle too, this wait would end early and "after" would be missing from
    // the outcomes below.
    ASSERT_TRUE(waitUntil([&] { return idles == 1; }));
    EXPECT_EQ(pages.peakPerHost, 1);
    EXPECT_EQ(outcomes.keys(), QList<QString>{QStringLiteral("after")});

    // Destroyed while a download runs: it ends later without reaching the store.
    filler->enqueue({{QStringLiteral("orphan"), pages.url(2, QStringLiteral("/orphan")), false}});
    // Two cancelled downloads and "after" make three requests, so the fourth is the orphan's and
    // its download is under way.
    ASSERT_TRUE(waitUntil([&] { return pages.requests == 4; }));
    const qsizetype storedBefore = stored.size();
    filler.reset();
    // Three times the receive limit, so the orphaned download has ended by then, answered or not.
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(stored.size(), storedBefore);
    EXPECT_FALSE(outcomes.contains("orphan"));
}
