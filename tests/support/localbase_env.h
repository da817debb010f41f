#pragma once

// Access to the localbase instance the ctest fixture starts: its addresses and
// keys (from $LOCALBASE_DIR/test.env) and its development mailbox, so that
// integration tests can sign users in with one-time codes.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <stdexcept>

namespace kepto::test {

struct LocalbaseEnv {
    QString url;            // SUPABASE_URL
    QString anonKey;        // SUPABASE_ANON_KEY
    QString serviceRoleKey; // SUPABASE_SERVICE_ROLE_KEY
    QString mailboxUrl;     // MAILBOX_URL

    // Reads $LOCALBASE_DIR/test.env; throws std::runtime_error when missing.
    static LocalbaseEnv load()
    {
        const QString dir = qEnvironmentVariable("LOCALBASE_DIR");
        if (dir.isEmpty())
            throw std::runtime_error("LOCALBASE_DIR is not set (run through ctest, which starts localbase)");
        QFile file(dir + "/test.env");
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.fileName().toStdString() + " (is localbase running?)");
        LocalbaseEnv env;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const qsizetype eq = raw.indexOf('=');
            if (eq <= 0)
                continue;
            const QByteArray key = raw.left(eq).trimmed();
            const QString value = QString::fromUtf8(raw.mid(eq + 1).trimmed());
            if (key == "SUPABASE_URL")
                env.url = value;
            else if (key == "SUPABASE_ANON_KEY")
                env.anonKey = value;
            else if (key == "SUPABASE_SERVICE_ROLE_KEY")
                env.serviceRoleKey = value;
            else if (key == "MAILBOX_URL")
                env.mailboxUrl = value;
        }
        if (env.url.isEmpty() || env.anonKey.isEmpty())
            throw std::runtime_error("incomplete " + file.fileName().toStdString());
        return env;
    }
};

// A fresh address for each call: the server limits mails per address.
inline QString uniqueEmail(const QString& prefix = QStringLiteral("user"))
{
    return prefix + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12) + "@example.com";
}

// The messages of an address, newest first: [{to, subject, code, link?, created_at}].
inline QCoro::Task<QJsonArray> mailboxMessages(QNetworkAccessManager& nam, const LocalbaseEnv& env, QString email)
{
    QUrl url(env.mailboxUrl);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    url.setQuery(query);
    std::unique_ptr<QNetworkReply> reply(co_await nam.get(QNetworkRequest(url)));
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("mailbox: " + reply->errorString().toStdString());
    co_return QJsonDocument::fromJson(reply->readAll()).array();
}

// The newest 6-digit code sent to `email`, or an empty text when none.
inline QCoro::Task<QString> latestCode(QNetworkAccessManager& nam, const LocalbaseEnv& env, QString email)
{
    const QJsonArray messages = co_await mailboxMessages(nam, env, email);
    co_return messages.isEmpty() ? QString() : messages.first().toObject().value(QStringLiteral("code")).toString();
}

// POSTs JSON to /auth/v1<path> with the anon key; returns {status, body}.
inline QCoro::Task<std::pair<int, QJsonObject>> authPost(QNetworkAccessManager& nam, const LocalbaseEnv& env,
                                                         QString path, QJsonObject body)
{
    QNetworkRequest request(QUrl(env.url + "/auth/v1" + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("apikey", env.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + env.anonKey.toUtf8());
    request.setRawHeader("X-Supabase-Api-Version", "2024-01-01");
    std::unique_ptr<QNetworkReply> reply(co_await nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return std::pair{status, QJsonDocument::fromJson(reply->readAll()).object()};
}

// A signed-in user as the server returned it.
struct TestSession {
    QString email;
    QString userId;
    QString accessToken;
    QString refreshToken;
};

// Signs `email` in (creating the user when new) with a one-time code read
// from the mailbox. Throws std::runtime_error when the server refuses.
inline QCoro::Task<TestSession> signInWithCode(QNetworkAccessManager& nam, const LocalbaseEnv& env, QString email)
{
    // (no structured bindings: GCC 12 miscompiles them in coroutines)
    QJsonObject otpBody;
    otpBody.insert(QStringLiteral("email"), email);
    otpBody.insert(QStringLiteral("create_user"), true);
    const auto otp = co_await authPost(nam, env, QStringLiteral("/otp"), otpBody);
    if (otp.first != 200)
        throw std::runtime_error("otp refused: " + QJsonDocument(otp.second).toJson().toStdString());
    const QString code = co_await latestCode(nam, env, email);
    QJsonObject verifyBody;
    verifyBody.insert(QStringLiteral("type"), QStringLiteral("email"));
    verifyBody.insert(QStringLiteral("email"), email);
    verifyBody.insert(QStringLiteral("token"), code);
    const auto verified = co_await authPost(nam, env, QStringLiteral("/verify"), verifyBody);
    if (verified.first != 200)
        throw std::runtime_error("verify refused: " + QJsonDocument(verified.second).toJson().toStdString());
    const QJsonObject& session = verified.second;
    TestSession result;
    result.email = email;
    result.userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    result.accessToken = session.value(QStringLiteral("access_token")).toString();
    result.refreshToken = session.value(QStringLiteral("refresh_token")).toString();
    co_return result;
}

} // namespace kepto::test
