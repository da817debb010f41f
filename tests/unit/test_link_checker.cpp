// The background link checker against loopback servers, over simulated days: its
// verdicts, its manners (HEAD then GET, one request per host, Retry-After), and
// that it sends nothing at all while switched off.

#include "usecases/link_checker.h"

#include "support/await.h"
#include "support/holding_server.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kepto;
using kepto::test::HttpRequest;
using kepto::test::HoldingServer;
using kepto::test::TestHttpServer;

namespace {

// Fixed and in UTC, so results do not depend on the machine's clock or time zone; simulated days
// are added to it.
const QDateTime kDayZero = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);

// The backend's table in memory: due as link_checks_due orders it, record as a
// compare-and-set on the check time.
class MemoryStore {
public:
    // The link starts with default health and so without a check time, which makes it due at once.
    // Adding an id again resets its health.
    void add(const QString& itemId, const QString& url) { m_links[itemId] = LinkToCheck{itemId, url, {}}; }
    // at() throws for an unknown id, so a mistyped id in a test fails instead of yielding an empty
    // state.
    LinkHealth health(const QString& itemId) const { return m_links.at(itemId).health; }
    int dueCalls = 0;
    // Counts verdicts that were stored; a record call refused for a stale check time does not add
    // to it.
    int records = 0;

    LinkCheckStore store()
    {
        // Both coroutines capture this, so the MemoryStore must outlive the checker that uses
        // them.
        return LinkCheckStore{
            [this](QDateTime before, int limit) -> QCoro::Task<QList<LinkToCheck>> {
                ++dueCalls;
                QList<LinkToCheck> due;
                for (const auto& [id, link] : m_links) {
                    if (!link.health.checkedAt.isValid() || link.health.checkedAt <= before)
                        due.append(link);
                }
                // Links without a check time come first, then the one checked longest ago. Equal
                // links keep the map's order by id because the sort is stable, which lets tests
                // rely on who is asked first.
                std::stable_sort(due.begin(), due.end(), [](const LinkToCheck& a, const LinkToCheck& b) {
                    return a.health.checkedAt.isValid() < b.health.checkedAt.isValid()
                        || (a.health.checkedAt.isValid() && b.health.checkedAt.isValid()
                            && a.health.checkedAt < b.health.checkedAt);
                });
                co_return due.mid(0, limit);
            },
            [this](QString itemId, QDateTime expected, LinkHealth next) -> QCoro::Task<LinkRecordResult> {
                LinkToCheck& link = m_links.at(itemId);
                // Someone else has stored a check since the caller read the link. Nothing is
                // written, and the stored health goes back so that the caller can build its
                // verdict on it.
                if (link.health.checkedAt != expected)
                    co_return LinkRecordResult{false, link.health};
                ++records;
                link.health = next;
                co_return LinkRecordResult{true, next};
            },
        };
    }

    // Public because one test changes a link behind the checker's back.
    std::map<QString, LinkToCheck> m_links;
};

class LinkCheckerTest : public ::testing::Test {
protected:
    LinkChecker::Environment environment()
    {
        LinkChecker::Environment env;
        env.network = &network;
        // Reads the fixture's member at each call, so a test moves the clock by assigning now.
        env.now = [this] { return now; };
        // Returns at once instead of waiting, which keeps simulated runs fast. The count shows
        // that the checker did pause, and onPause lets a test act between two rounds.
        env.pause = [this](std::chrono::milliseconds) -> QCoro::Task<> {
            ++pauses;
            if (onPause)
                onPause();
            co_return;
        };
        env.enabled = [this] { return enabled; };
        return env;
    }
    LinkChecker::Options options()
    {
        LinkChecker::Options o;
        // Short, because the page that never answers costs this wait on each of its requests.
        o.probe.timeout = std::chrono::milliseconds(400);
        return o;
    }
    // Sets the clock to the same hour on the given day and waits for one run; the clock stands
    // still during that run.
    LinkChecker::RunReport runDay(LinkChecker& checker, int day)
    {
        now = kDayZero.addDays(day);
        return test::await(checker.runOnce());
    }

    QNetworkAccessManager network;
    MemoryStore memory;
    QDateTime now = kDayZero;
    bool enabled = true;
    int pauses = 0;
    std::function<void()> onPause;
};

int requestsTo(const TestHttpServer& server, const QByteArray& path)
{
    return int(std::count_if(server.requests().begin(), server.requests().end(),
                             [&](const HttpRequest& r) { return r.path == path; }));
}

TEST_F(LinkCheckerTest, VerdictsOverSimulatedDays)
{
    TestHttpServer server;
    server.serve("/ok", 200, "text/html", "<html></html>");
    // Sends an absolute Location, while /moved-308 sends a relative one; both must be stored as
    // the same full address.
    server.route("/moved", [&](const HttpRequest&, QTcpSocket* s) {
        TestHttpServer::respond(s, 301, {{"Location", server.url("/ok").toUtf8()}}, {});
    });
    server.route("/moved-308", [&](const HttpRequest&, QTcpSocket* s) {
        TestHttpServer::respond(s, 308, {{"Location", "/ok"}}, {});
    });
    // A temporary redirect: the link counts as ok, since its own address is still the right one to
    // keep.
    server.route("/found", [&](const HttpRequest&, QTcpSocket* s) {
        TestHttpServer::respond(s, 302, {{"Location", "/ok"}}, {});
    });
    server.route("/loop", [&](const HttpRequest&, QTcpSocket* s) {
        TestHttpServer::respond(s, 307, {{"Location", "/loop"}}, {});
    });
    server.serve("/missing", 404, "text/html", "gone");
    server.serve("/gone", 410, "text/html", "gone");
    // Refuses HEAD with 405 but answers GET, so the link must end up ok.
    server.route("/no-head", [&](const HttpRequest& r, QTcpSocket* s) {
        TestHttpServer::respond(s, r.method == "HEAD" ? 405 : 200, {{"Content-Type", "text/html"}},
                                r.method == "HEAD" ? QByteArray() : QByteArray(64 * 1024, 'x'));
    });
    server.route("/slow", [](const HttpRequest&, QTcpSocket*) {}); // never answers
    // A second host for the rate-limited page, so its pause holds up nothing else.
    TestHttpServer busy;
    busy.serve("/busy", 429, "text/plain", "slow down", {{"Retry-After", "120"}});

    const std::map<QString, QString> links{
        {"ok", server.url("/ok")},
        {"moved", server.url("/moved")},
        {"moved-308", server.url("/moved-308")},
        {"found", server.url("/found")},
        {"loop", server.url("/loop")},
        {"missing", server.url("/missing")},
        {"gone", server.url("/gone")},
        {"no-head", server.url("/no-head")},
        {"slow", server.url("/slow")},
        {"busy", busy.url("/busy", QStringLiteral("127.0.0.2"))},
        {"closed", QStringLiteral("http://127.0.0.3:%1/").arg(TestHttpServer::closedPort())},
        {"nameless", QStringLiteral("http://kepto-link-check.invalid/page")},
        {"mail", QStringLiteral("mailto:someone@example.com")},
    };
    for (const auto& [id, url] : links)
        memory.add(id, url);
    LinkChecker checker(memory.store(), environment(), options());

    struct Expected {
        const char* id;
        LinkStatus day0, day1, day2;
    };
    // A failing link is declared dead on the third daily failure. The host name that does not
    // resolve is dead one day earlier, and the mail address is skipped because it cannot be
    // checked over HTTP.
    const Expected expected[] = {
        {"ok", LinkStatus::ok, LinkStatus::ok, LinkStatus::ok},
        {"moved", LinkStatus::moved, LinkStatus::moved, LinkStatus::moved},
        {"moved-308", LinkStatus::moved, LinkStatus::moved, LinkStatus::moved},
        {"found", LinkStatus::ok, LinkStatus::ok, LinkStatus::ok},
        {"loop", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"missing", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"gone", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"no-head", LinkStatus::ok, LinkStatus::ok, LinkStatus::ok},
        {"slow", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"busy", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"closed", LinkStatus::failing, LinkStatus::failing, LinkStatus::dead},
        {"nameless", LinkStatus::failing, LinkStatus::dead, LinkStatus::dead},
        {"mail", LinkStatus::skipped, LinkStatus::skipped, LinkStatus::skipped},
    };
    for (int day = 0; day <= 2; ++day) {
        const LinkChecker::RunReport report = runDay(checker, day);
        // All 13 links count as checked on each day, including the skipped mail address.
        EXPECT_EQ(report.checked, int(links.size())) << "day " << day;
        // Failing hosts do not make the run offline as long as others answer.
        EXPECT_FALSE(report.offline);
        for (const Expected& e : expected) {
            const LinkStatus want = day == 0 ? e.day0 : day == 1 ? e.day1 : e.day2;
            // Compares names and not enum values, so a failure prints readable text.
            EXPECT_EQ(linkStatusName(memory.health(e.id).status).toStdString(), linkStatusName(want).toStdString()) << e.id << " on day " << day;
        }
    }
    EXPECT_EQ(memory.health("moved").movedTo, server.url("/ok"));
    // The server sent just "/ok", so the checker must have resolved it against the address it
    // asked.
    EXPECT_EQ(memory.health("moved-308").movedTo, server.url("/ok"));
    EXPECT_EQ(memory.health("missing").lastError, QStringLiteral("페이지가 없어요 (HTTP 404)"));

    // Checked at most once a day: an hour later nothing is due and nothing is sent.
    const qsizetype sent = server.requests().size() + busy.requests().size();
    // The 120 seconds of Retry-After are long over by now, so it is the daily interval that keeps
    // the links from being asked.
    now = kDayZero.addDays(2).addSecs(3600);
    EXPECT_EQ(test::await(checker.runOnce()).checked, 0);
    EXPECT_EQ(server.requests().size() + busy.requests().size(), sent);

    // HEAD first; GET only where HEAD was refused or odd; five redirects followed, no more.
    EXPECT_EQ(requestsTo(server, "/no-head"), 6);
    // A 404 to HEAD is not taken at its word: GET follows, which again makes two requests a day.
    EXPECT_EQ(requestsTo(server, "/missing"), 6);
    // One request plus five followed redirects make 6 a day, 18 in three days.
    EXPECT_EQ(requestsTo(server, "/loop"), 3 * 6);
    for (const HttpRequest& r : server.requests()) {
        // Also covers the requests that arrive here through the redirects; none of them may turn
        // into a GET.
        if (r.path == "/ok")
            EXPECT_EQ(r.method, "HEAD");
        EXPECT_TRUE(r.header("User-Agent").startsWith("Kepto-LinkCheck/")) << r.header("User-Agent").toStdString();
    }
}

TEST_F(LinkCheckerTest, ARateLimitedHostIsLeftAloneUntilItsRetryAfter)
{
    TestHttpServer server;
    server.serve("/a-busy", 429, "text/plain", "", {{"Retry-After", "7200"}});
    server.serve("/b", 200, "text/html", "");
    server.serve("/c", 200, "text/html", "");
    TestHttpServer other;
    other.serve("/d", 200, "text/html", "");
    // The ids set the order, so the busy page is asked before the two others on its host.
    memory.add("1", server.url("/a-busy"));
    memory.add("2", server.url("/b"));
    memory.add("3", server.url("/c"));
    memory.add("4", other.url("/d", QStringLiteral("127.0.0.2")));
    LinkChecker checker(memory.store(), environment(), options());

    LinkChecker::RunReport report = runDay(checker, 0);
    EXPECT_EQ(report.checked, 2); // the busy page and the other host's
    EXPECT_EQ(report.deferred, 2);
    // The 429 also holds back /b and /c, which share the host, so the first request stays the only
    // one.
    EXPECT_EQ(server.requests().size(), 1);
    // A deferred link keeps its old state and stays due.
    EXPECT_EQ(memory.health("2").status, LinkStatus::unchecked);

    // Two hours on, the host is asked again.
    now = kDayZero.addSecs(2 * 3600);
    report = test::await(checker.runOnce());
    EXPECT_EQ(report.checked, 2);
    EXPECT_EQ(memory.health("3").status, LinkStatus::ok);
}

TEST_F(LinkCheckerTest, SwitchedOffSendsNothing)
{
    TestHttpServer server;
    server.serve("/a", 200, "text/html", "");
    for (int n = 0; n < 3; ++n)
        memory.add(QString::number(n), server.url("/a"));
    LinkChecker checker(memory.store(), environment(), options());

    enabled = false;
    EXPECT_EQ(runDay(checker, 0).checked, 0);
    // The switch is looked at before the store is even asked for due links.
    EXPECT_EQ(memory.dueCalls, 0);
    EXPECT_TRUE(server.requests().isEmpty());

    // Switched off between rounds (one host, one request a round): the rest waits.
    enabled = true;
    // The pause after the first request turns the switch off, so the run must look at it again
    // before the next round.
    onPause = [this] { enabled = false; };
    EXPECT_EQ(runDay(checker, 1).checked, 1);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(LinkCheckerTest, NothingIsStoredWhenNoHostAnswersAtAll)
{
    // Two names that cannot resolve and one port where nothing listens: no host gives an answer.
    memory.add("1", QStringLiteral("http://one.kepto-link-check.invalid/"));
    memory.add("2", QStringLiteral("http://two.kepto-link-check.invalid/"));
    memory.add("3", QStringLiteral("http://127.0.0.3:%1/").arg(TestHttpServer::closedPort()));
    LinkChecker checker(memory.store(), environment(), options());

    const LinkChecker::RunReport report = runDay(checker, 0);
    EXPECT_TRUE(report.offline);
    EXPECT_EQ(report.checked, 0);
    // A run without a single answer says more about this device's connection than about the links,
    // so no failure is counted against them.
    EXPECT_EQ(memory.records, 0);
}

TEST_F(LinkCheckerTest, AnotherDevicesCheckInBetweenIsBuiltOn)
{
    memory.add("1", QStringLiteral("http://127.0.0.3:%1/").arg(TestHttpServer::closedPort()));
    TestHttpServer server;
    // This host answers, which keeps the run from being taken for offline; otherwise the verdict
    // on link 1 would not be stored.
    server.serve("/ok", 200, "text/html", "");
    memory.add("2", server.url("/ok"));
    LinkCheckStore store = memory.store();
    // Before this device's verdict lands, another device records two days of failures.
    auto record = store.record;
    bool raced = false;
    // Wraps the original function, kept as a copy, and must be in place before the store is handed
    // to the checker. On the first call for link 1 it slips in the other device's result, so the
    // expected check time no longer matches and the call is refused.
    store.record = [&, record](QString itemId, QDateTime expected, LinkHealth next) -> QCoro::Task<LinkRecordResult> {
        if (itemId == QLatin1String("1") && !raced) {
            raced = true;
            LinkHealth other;
            other.status = LinkStatus::failing;
            other.failureCount = 2;
            other.firstFailureAt = kDayZero.addDays(-2);
            other.lastFailureAt = kDayZero.addSecs(-60);
            // Differs from the empty check time this device has read, which is what makes the
            // compare-and-set fail.
            other.checkedAt = kDayZero.addSecs(-60);
            memory.m_links.at(itemId).health = other;
        }
        co_return co_await record(itemId, expected, next);
    };
    LinkChecker checker(store, environment(), options());

    EXPECT_EQ(runDay(checker, 0).checked, 2);
    // The other device's two failures plus this one. Building on the state read at the start would
    // give 1 and a link that is merely failing.
    EXPECT_EQ(memory.health("1").failureCount, 3);
    EXPECT_EQ(memory.health("1").status, LinkStatus::dead);
}

TEST_F(LinkCheckerTest, NeverTwoRequestsAtOnceOnOneHost)
{
    constexpr int kLimit = 3;
    HoldingServer server(kLimit);
    // Five hosts, the first with most of the links.
    int count = 0;
    for (int host = 1; host <= 5; ++host) {
        // Six links on the first host and two on each of the other four, 14 in all.
        for (int n = 0; n < (host == 1 ? 6 : 2); ++n) {
            memory.add(QStringLiteral("%1-%2").arg(host).arg(n), server.url(host, QStringLiteral("/p%1").arg(n)));
            ++count;
        }
    }
    LinkChecker::Options o = options();
    o.maxConcurrent = kLimit;
    // Replaces the shared 400 ms, so that an answer the server holds back is not counted as a
    // timeout.
    o.probe.timeout = std::chrono::milliseconds(30000);
    LinkChecker checker(memory.store(), environment(), o);

    EXPECT_EQ(runDay(checker, 0).checked, count);
    EXPECT_EQ(server.requests, count);
    EXPECT_EQ(server.peakPerHost, 1);
    // Equality checks both sides: the limit of three is reached, so hosts are asked in parallel,
    // and it is not exceeded.
    EXPECT_EQ(server.peakTotal, kLimit);
    // The first host's six links have to take turns, so the run cannot finish in a single round.
    EXPECT_GT(pauses, 0);
}

} // namespace
