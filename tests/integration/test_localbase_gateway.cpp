/*
 * These integration tests send real HTTP requests to the backend that LocalbaseEnv::load
 * describes. They check that its gateway answers 401 with an exact message when the API key is
 * absent or wrong, that the mailbox can be read without a key, and that a new address can sign in
 * with a mailed code. Each test has its own network manager and blocks on its coroutines with
 * QCoro::waitFor.
 */
#include "support/localbase_env.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

struct Answer {
    int status = 0;
    QJsonObject body;
};

// The address and key are taken by value so that they live in the coroutine across the co_await;
// nam is a reference and must outlive the task. An empty key sends no header at all. Without an
// HTTP answer the status stays 0.
QCoro::Task<Answer> get(QNetworkAccessManager& nam, QString url, QByteArray apikey)
{
    QNetworkRequest request{QUrl(url)};
    if (!apikey.isEmpty())
        request.setRawHeader("apikey", apikey);
    std::unique_ptr<QNetworkReply> reply(co_await nam.get(request));
    co_return Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     QJsonDocument::fromJson(reply->readAll()).object()};
}

} // namespace

TEST(LocalbaseGateway, RefusesRequestsWithoutAValidApiKey)
{
    const auto env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    struct Case {
        QString path;
        QByteArray apikey;
        const char* message;
    };
    // As long as the real key, with only its last two characters replaced.
    const QByteArray forged = env.anonKey.toUtf8().chopped(2) + "xx";
    for (const Case& c : {Case{"/rest/v1/items", "", "No API key found in request"},
                          Case{"/auth/v1/user", "", "No API key found in request"},
                          Case{"/realtime/v1/api", "", "No API key found in request"},
                          Case{"/rest/v1/items", forged, "Invalid API key"},
                          Case{"/auth/v1/user", "not-a-jwt", "Invalid API key"}}) {
        const Answer answer = QCoro::waitFor(get(nam, env.url + c.path, c.apikey));
        EXPECT_EQ(answer.status, 401) << c.path.toStdString();
        EXPECT_EQ(answer.body.value("message").toString(), c.message) << c.path.toStdString();
    }
}

TEST(LocalbaseGateway, MailboxNeedsNoApiKey)
{
    const auto env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    EXPECT_TRUE(QCoro::waitFor(mailboxMessages(nam, env, uniqueEmail())).isEmpty());
}

TEST(LocalbaseGateway, SignsANewUserInWithACodeFromTheMailbox)
{
    const auto env = LocalbaseEnv::load();
    QNetworkAccessManager nam;
    const TestSession session = QCoro::waitFor(signInWithCode(nam, env, uniqueEmail("gateway")));
    EXPECT_FALSE(session.userId.isEmpty());
    // Two dots separate the three parts of a signed JWT.
    EXPECT_EQ(session.accessToken.count('.'), 2);
    EXPECT_FALSE(session.refreshToken.isEmpty());
}
