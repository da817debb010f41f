#include "services/og_metadata_service.h"
#include "support/test_http_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace kepto {

void PrintTo(const OgMetadata& m, std::ostream* os)
{
    const auto show = [](const std::optional<QString>& v) {
        return v ? "\"" + v->toStdString() + "\"" : std::string("none");
    };
    *os << "{title=" << show(m.title) << ", description=" << show(m.description)
        << ", thumbnailUrl=" << show(m.thumbnailUrl) << ", siteName=" << show(m.siteName) << "}";
}

} // namespace kepto

namespace {

using namespace Qt::StringLiterals;
using kepto::OgMetadata;
using kepto::OgMetadataService;
using kepto::test::HttpRequest;
using kepto::test::TestHttpServer;

using Opt = std::optional<QString>;
const Opt none = std::nullopt;

OgMetadata record(Opt title, Opt description, Opt thumbnailUrl, Opt siteName)
{
    return OgMetadata{std::move(title), std::move(description), std::move(thumbnailUrl), std::move(siteName)};
}

OgMetadata hostOnly(const QString& host) { return record(none, none, none, host); }

// ---- Reading a page -------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* html;
    OgMetadata expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

const QString pageUrl = QStringLiteral("https://www.example.com/articles/1");

const ParseCase parseCases[] = {
    {"OgTitleWinsOverTitleElement",
     R"(<html><head><title>Plain</title><meta property="og:title" content="Open Graph"></head></html>)",
     record(u"Open Graph"_s, none, none, u"example.com"_s)},
    {"ContentIsTrimmed",
     "<meta property=\"og:title\" content=\"  \t Word \n \">"
     "<meta property=\"og:description\" content=\" about \">",
     record(u"Word"_s, u"about"_s, none, u"example.com"_s)},
    {"EmptyOgTitleWinsOverTitleElement",
     R"(<head><meta property="og:title" content=""><title>Plain</title></head>)",
     record(u""_s, none, none, u"example.com"_s)},
    {"WhiteSpaceOnlyContentIsEmptyText",
     R"(<meta property="og:title" content="   "><meta name="twitter:title" content="Tw">)",
     record(u""_s, none, none, u"example.com"_s)},
    {"OgTitleWithoutContentFallsToTwitterTitle",
     R"(<meta property="og:title"><meta name="twitter:title" content="Tweet title"><title>Plain</title>)",
     record(u"Tweet title"_s, none, none, u"example.com"_s)},
    {"TitleElementIsLastTitleSource",
     R"(<meta property="og:title"><title>
        Plain &amp; simple
     </title><title>Second</title>)",
     record(u"Plain & simple"_s, none, none, u"example.com"_s)},
    {"EmptyTitleElementGivesEmptyTitle", "<head><title></title></head>",
     record(u""_s, none, none, u"example.com"_s)},
    {"NoTagsAndEmptyHead", "<html><head></head><body><p>Hello</p></body></html>",
     record(none, none, none, u"example.com"_s)},
    {"NotHtmlAtAll", "\x01\x02 plain text, {\"json\": true}", record(none, none, none, u"example.com"_s)},
    {"FirstMatchingElementInDocumentOrder",
     R"(<body><meta property="og:title" content="First"></body><meta property="og:title" content="Second">)",
     record(u"First"_s, none, none, u"example.com"_s)},
    {"OpenGraphOnlyUnderPropertyTwitterOnlyUnderName",
     R"(<meta name="og:title" content="wrong attribute"><meta property="twitter:title" content="wrong too">
        <meta property="description" content="nor this"><title>Right</title>)",
     record(u"Right"_s, none, none, u"example.com"_s)},
    {"AttributeValueMatchIsCaseSensitive",
     R"(<meta property="OG:TITLE" content="upper"><meta name="Twitter:Title" content="mixed"><title>Right</title>)",
     record(u"Right"_s, none, none, u"example.com"_s)},
    {"AttributeNamesAreCaseInsensitive", R"(<META PROPERTY="og:title" CONTENT="Shouting">)",
     record(u"Shouting"_s, none, none, u"example.com"_s)},
    {"DescriptionSourcesInOrder",
     R"(<meta name="description" content="plain"><meta name="twitter:description" content="tweet">
        <meta property="og:description" content="og">)",
     record(none, u"og"_s, none, u"example.com"_s)},
    {"DescriptionFallsToTwitterThenPlain",
     R"(<meta name="description" content="plain"><meta name="twitter:description" content="tweet">)",
     record(none, u"tweet"_s, none, u"example.com"_s)},
    {"PlainDescription", R"(<meta name="description" content=" plain ">)",
     record(none, u"plain"_s, none, u"example.com"_s)},
    {"RelativeImageStaysUnchanged", R"(<meta property="og:image" content="/img/cover.png?w=1200&amp;h=630">)",
     record(none, none, u"/img/cover.png?w=1200&h=630"_s, u"example.com"_s)},
    {"TwitterImageIsFallback", R"(<meta property="og:image"><meta name="twitter:image" content="https://cdn.test/a.jpg">)",
     record(none, none, u"https://cdn.test/a.jpg"_s, u"example.com"_s)},
    {"SiteNameFromPage", R"(<meta property="og:site_name" content=" 한국 뉴스 ">)",
     record(none, none, none, u"한국 뉴스"_s)},
    {"EmptySiteNameStaysEmpty", R"(<meta property="og:site_name" content="">)",
     record(none, none, none, u""_s)},
    {"SiteNameUnderNameIsNotASource", R"(<meta name="og:site_name" content="wrong">)",
     record(none, none, none, u"example.com"_s)},
    {"TagsInsideTemplateAreNotPartOfThePage",
     R"(<template><meta property="og:title" content="hidden"></template><title>Shown</title>)",
     record(u"Shown"_s, none, none, u"example.com"_s)},
    {"BrokenMarkupIsStillRead", "<meta property=og:title content='Loose <b>markup'><div><p>unclosed",
     record(u"Loose <b>markup"_s, none, none, u"example.com"_s)},
};

class OgPageTags : public testing::TestWithParam<ParseCase> {};

TEST_P(OgPageTags, ReadsFieldsFromTheirSourcesInOrder)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(OgMetadataService::parseHtml(QByteArray(c.html), pageUrl), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OgPageTags, testing::ValuesIn(parseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OgPageBytes, InvalidUtf8BecomesReplacementCharacters)
{
    // "한국" in EUC-KR: the bytes are not UTF-8 and the declared charset is ignored.
    const QByteArray html = "<meta charset=\"euc-kr\"><title>\xC7\xD1\xB1\xB9 News</title>";
    const OgMetadata m = OgMetadataService::parseHtml(html, pageUrl);
    ASSERT_TRUE(m.title.has_value());
    EXPECT_TRUE(m.title->contains(QChar(0xFFFD))) << m.title->toStdString();
    EXPECT_TRUE(m.title->endsWith(u" News"_s));
    EXPECT_FALSE(m.title->contains(u"한국"_s));
}

TEST(OgPageBytes, LongValuesAreKeptWhole)
{
    const QString longTitle(100000, QLatin1Char('x'));
    const QByteArray html = "<meta property=\"og:title\" content=\"" + longTitle.toUtf8() + "\">";
    EXPECT_EQ(OgMetadataService::parseHtml(html, pageUrl), record(longTitle, none, none, u"example.com"_s));
}

TEST(OgPageBytes, DeeplyNestedPageIsRead)
{
    QByteArray html = "<title>Deep</title><body>";
    for (int i = 0; i < 100000; ++i)
        html += "<span>";
    html += "<meta property=\"og:description\" content=\"bottom\">";
    EXPECT_EQ(OgMetadataService::parseHtml(html, pageUrl), record(u"Deep"_s, u"bottom"_s, none, u"example.com"_s));
}

TEST(OgPageBytes, PagesNestedBeyondTheLimitAreReadInFull)
{
    // Block elements deep enough to keep the parser busy for minutes unless the
    // nesting is bounded; metadata below and after them is still found.
    QByteArray html = "<head><title>Deep</title></head><body>";
    for (int i = 0; i < 300000; ++i)
        html += i % 3 ? "<div class='a>b'>" : "<p><ul>";
    html += "<script>var s = '</div><meta property=\"og:image\" content=\"no\">';</script>";
    html += "<meta property=\"og:description\" content=\"bottom\">";
    html += QByteArray("</div>").repeated(300000);
    html += "<meta property=\"og:image\" content=\"after.png\">";
    EXPECT_EQ(OgMetadataService::parseHtml(html, pageUrl),
              record(u"Deep"_s, u"bottom"_s, u"after.png"_s, u"example.com"_s));
}

// ---- Host of an address ---------------------------------------------------

struct HostCase {
    const char* url;
    std::optional<const char*> host;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.url; }

class OgHostOf : public testing::TestWithParam<HostCase> {};

TEST_P(OgHostOf, DerivesSiteName)
{
    const HostCase& c = GetParam();
    const Opt expected = c.host ? Opt(QString::fromUtf8(*c.host)) : none;
    EXPECT_EQ(OgMetadataService::hostOf(QString::fromUtf8(c.url)), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OgHostOf,
                         testing::Values(HostCase{"https://www.example.com/a?b=c", "example.com"},
                                         HostCase{"https://WWW.Example.COM/", "example.com"},
                                         HostCase{"https://www1.example.com/", "www1.example.com"},
                                         HostCase{"https://wwwexample.com/", "wwwexample.com"},
                                         HostCase{"https://blog.www.example.com/", "blog.www.example.com"},
                                         HostCase{"http://example.com:8080/x", "example.com"},
                                         HostCase{"https://user:secret@www.example.com:443/", "example.com"},
                                         HostCase{"http://127.0.0.1:5000/", "127.0.0.1"},
                                         HostCase{"http://[::1]:8080/", "::1"},
                                         HostCase{"not a url", std::nullopt},
                                         HostCase{"", std::nullopt},
                                         HostCase{"https://", std::nullopt},
                                         HostCase{"mailto:someone@example.com", std::nullopt},
                                         HostCase{"http://exa mple.com/", std::nullopt}));

// ---- Fetching through a real server ---------------------------------------

const QByteArray fullPage = R"(<!doctype html><html><head>
<title>Fallback</title>
<meta property="og:title" content=" A page ">
<meta property="og:description" content="What it is about">
<meta property="og:image" content="/cover.png">
</head><body>Hello</body></html>)";

const OgMetadata fullPageRecord = record(u"A page"_s, u"What it is about"_s, u"/cover.png"_s, u"127.0.0.1"_s);

class OgFetch : public testing::Test {
protected:
    void SetUp() override
    {
        OgMetadataService::Options options;
        options.connectTimeoutMs = 2000;
        options.receiveTimeoutMs = 400;
        OgMetadataService::setOptionsForTesting(options);
    }
    void TearDown() override { OgMetadataService::setOptionsForTesting({}); }

    static OgMetadata fetch(const QString& url) { return QCoro::waitFor(OgMetadataService::fetch(url)); }

    // Serves /hop1 ... /hopN as a redirect chain ending at /final on "localhost".
    void serveRedirectChain(int hops)
    {
        for (int i = 1; i <= hops; ++i) {
            const QByteArray location = i == hops ? server.url(u"/final"_s, u"localhost"_s).toUtf8()
                                                  : "/hop" + QByteArray::number(i + 1);
            const int statuses[] = {301, 302, 303, 307, 308};
            server.serve("/hop" + QByteArray::number(i), statuses[(i - 1) % 5], "text/html",
                         R"(<meta property="og:title" content="a hop">)", {{"Location", location}});
        }
        server.serve("/final", 200, "text/html", fullPage);
    }

    TestHttpServer server;
};

TEST_F(OgFetch, ReadsPageWithCrawlerUserAgent)
{
    qputenv("CRAWLER_HOME_URL", "https://kepto.test/crawler");
    server.serve("/page", 200, "text/html; charset=utf-8", fullPage);

    EXPECT_EQ(fetch(server.url(u"/page?q=1"_s)), fullPageRecord);

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/page?q=1");
    EXPECT_EQ(request.header("User-Agent"),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 KeptoBot/1.0 "
              "(+https://kepto.test/crawler)");
    qunsetenv("CRAWLER_HOME_URL");
}

TEST_F(OgFetch, PageWithoutContentTypeIsRead)
{
    server.serve("/page", 200, {}, fullPage);
    EXPECT_EQ(fetch(server.url(u"/page"_s)), fullPageRecord);
}

TEST_F(OgFetch, EveryFetchDownloadsAgain)
{
    server.serve("/page", 200, "text/html", fullPage);
    EXPECT_EQ(fetch(server.url(u"/page"_s)), fullPageRecord);
    EXPECT_EQ(fetch(server.url(u"/page"_s)), fullPageRecord);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(OgFetch, ConcurrentFetchesShareTheClient)
{
    server.serve("/a", 200, "text/html", R"(<title>A</title>)");
    server.serve("/b", 200, "text/html", R"(<title>B</title>)");
    auto a = OgMetadataService::fetch(server.url(u"/a"_s));
    auto b = OgMetadataService::fetch(server.url(u"/b"_s));
    EXPECT_EQ(QCoro::waitFor(b).title, u"B"_s);
    EXPECT_EQ(QCoro::waitFor(a).title, u"A"_s);
}

TEST_F(OgFetch, FollowsFiveRedirectsAndKeepsFirstHost)
{
    serveRedirectChain(5);
    EXPECT_EQ(fetch(server.url(u"/hop1"_s)), fullPageRecord);
    QList<QByteArray> paths;
    for (const HttpRequest& request : server.requests())
        paths.append(request.path);
    EXPECT_EQ(paths, (QList<QByteArray>{"/hop1", "/hop2", "/hop3", "/hop4", "/hop5", "/final"}));
    EXPECT_EQ(server.requests().last().header("Host"), "localhost:" + QByteArray::number(server.port()));
    EXPECT_EQ(server.requests().last().header("User-Agent"), OgMetadataService::userAgent().toUtf8());
}

TEST_F(OgFetch, MoreThanFiveRedirectsFail)
{
    serveRedirectChain(6);
    EXPECT_EQ(fetch(server.url(u"/hop1"_s)), hostOnly(u"127.0.0.1"_s));
}

TEST_F(OgFetch, RedirectToAnotherSchemeFails)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.html"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(fullPage);
    out.close();
    server.serve("/page", 302, "text/html", {}, {{"Location", QUrl::fromLocalFile(file).toEncoded()}});
    EXPECT_EQ(fetch(server.url(u"/page"_s)), hostOnly(u"127.0.0.1"_s));
}

TEST_F(OgFetch, OnlyWebAddressesAreDownloaded)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"page.html"_s);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(fullPage);
    out.close();
    EXPECT_EQ(fetch(QUrl::fromLocalFile(file).toString()), OgMetadata{});
    EXPECT_EQ(fetch(u"not a url"_s), OgMetadata{});
}

TEST_F(OgFetch, RefusedConnectionGivesHostOnly)
{
    const QString url = u"http://127.0.0.1:%1/page"_s.arg(TestHttpServer::closedPort());
    EXPECT_EQ(fetch(url), hostOnly(u"127.0.0.1"_s));
}

TEST_F(OgFetch, LegacyCharsetPageIsReadAsUtf8)
{
    server.serve("/page", 200, "text/html; charset=euc-kr",
                 "<html><head><meta charset=\"euc-kr\"><title>\xC7\xD1\xB1\xB9 \xB4\xBA\xBD\xBA</title>"
                 "<meta name=\"description\" content=\"plain ascii\"></head></html>");
    const OgMetadata m = fetch(server.url(u"/page"_s));
    ASSERT_TRUE(m.title.has_value());
    EXPECT_TRUE(m.title->contains(QChar(0xFFFD)));
    EXPECT_EQ(m.description, u"plain ascii"_s);
    EXPECT_EQ(m.siteName, u"127.0.0.1"_s);
}

TEST_F(OgFetch, BodyBeyondTheCapIsCutAndParsed)
{
    OgMetadataService::Options options = OgMetadataService::options();
    options.maxBodyBytes = 256 * 1024;
    OgMetadataService::setOptionsForTesting(options);
    // Far more than the cap, then the server goes silent without closing: only a
    // download that stops at the cap sees the tags.
    server.route("/huge", [](const HttpRequest&, QTcpSocket* socket) {
        TestHttpServer::writeHead(socket, 200, {{"Content-Type", "text/html"}});
        socket->write(fullPage);
        socket->write(QByteArray(4 * 1024 * 1024, 'x'));
    });
    EXPECT_EQ(fetch(server.url(u"/huge"_s)), fullPageRecord);
}

TEST_F(OgFetch, SlowButSteadyBodyIsReadToTheEnd)
{
    // Each pause is far under the receive limit; the whole body takes longer than it.
    OgMetadataService::Options options = OgMetadataService::options();
    options.receiveTimeoutMs = 1000;
    OgMetadataService::setOptionsForTesting(options);
    server.route("/slow", [](const HttpRequest&, QTcpSocket* socket) {
        TestHttpServer::writeHead(socket, 200, {{"Content-Type", "text/html"}});
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
            if (++*sent <= 16) {
                socket->write("<p>more</p>");
                return;
            }
            timer->stop();
            socket->write(R"(<meta property="og:title" content="at the end">)");
            TestHttpServer::closeWhenSent(socket);
        });
        timer->start(80);
    });
    EXPECT_EQ(fetch(server.url(u"/slow"_s)), record(u"at the end"_s, none, none, u"127.0.0.1"_s));
}

// ---- Failures that leave only the host --------------------------------------

struct FailureCase {
    const char* name;
    kepto::test::TestHttpServer::Handler handler;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const QByteArray tagsPage = R"(<meta property="og:title" content="Should not be read"><title>No</title>)";

TestHttpServer::Handler status(int code, const QByteArray& contentType = "text/html", const QByteArray& body = tagsPage)
{
    return [=](const HttpRequest&, QTcpSocket* socket) {
        TestHttpServer::respond(socket, code, {{"Content-Type", contentType}}, body);
    };
}

const FailureCase failureCases[] = {
    {"Status404WithTags", status(404)},
    {"RedirectWithoutLocation", status(302)},
    {"NotModified", status(304, "text/html", {})},
    {"Status403", status(403)},
    {"Status410", status(410)},
    {"Status500", status(500)},
    {"Status503", status(503)},
    {"NoContent", status(204, "text/html", {})},
    {"EmptyBody", status(200, "text/html", {})},
    {"Json", status(200, "application/json", R"({"html": "<meta property=\"og:title\" content=\"x\">"})")},
    {"JsonWithCharset", status(200, "application/json; charset=utf-8", tagsPage)},
    {"JsonUpperCase", status(200, "Application/JSON", tagsPage)},
    {"TextJson", status(200, "text/json", tagsPage)},
    {"StructuredJson", status(200, "application/ld+json", tagsPage)},
    {"StallBeforeHeaders", [](const HttpRequest&, QTcpSocket*) {}},
    {"StallAfterHeaders",
     [](const HttpRequest&, QTcpSocket* socket) {
         TestHttpServer::writeHead(socket, 200, {{"Content-Type", "text/html"}, {"Content-Length", "1000"}});
     }},
    {"StallInsideBody",
     [](const HttpRequest&, QTcpSocket* socket) {
         TestHttpServer::writeHead(socket, 200, {{"Content-Type", "text/html"}});
         socket->write(tagsPage);
     }},
    {"ConnectionDroppedMidBody",
     [](const HttpRequest&, QTcpSocket* socket) {
         TestHttpServer::writeHead(socket, 200, {{"Content-Type", "text/html"}, {"Content-Length", "100000"}});
         socket->write(tagsPage);
         TestHttpServer::closeWhenSent(socket);
     }},
    {"NotHttp",
     [](const HttpRequest&, QTcpSocket* socket) {
         socket->write("SSH-2.0-OpenSSH_9.2\r\n");
         TestHttpServer::closeWhenSent(socket);
     }},
};

class OgFetchFailure : public OgFetch, public testing::WithParamInterface<FailureCase> {};

TEST_P(OgFetchFailure, GivesOnlyTheHost)
{
    server.route("/page", GetParam().handler);
    EXPECT_EQ(fetch(server.url(u"/page"_s)), hostOnly(u"127.0.0.1"_s));
}

INSTANTIATE_TEST_SUITE_P(Cases, OgFetchFailure, testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
