/*
 * Issues and redeems six-digit codes and confirmation links, kept as rows of auth.one_time_codes.
 * send() stores keyed hashes and mails the plain values; consumeCode() and consumeLink() hash what
 * comes back and look for a live row, one with used_at still null and expires_at ahead. Redeeming
 * either sets used_at on all of the user's open rows, so a code and the link mailed with it cannot
 * both be used.
 */
#include "auth_codes.h"

#include "auth_common.h"

#include <openssl/crypto.h>

#include <cmath>
#include <cstring>

namespace localbase {

namespace {

constexpr qint64 kCodeLifetimeSeconds = 3600;
constexpr qint64 kMailIntervalSeconds = 60;
constexpr int kMaxCodeAttempts = 5;

QString randomDigits()
{
    // Rejection sampling keeps the six digits uniform.
    for (;;) {
        const QByteArray bytes = auth::randomBytes(4);
        quint32 value;
        std::memcpy(&value, bytes.constData(), sizeof value);
        // 4294000000 is 4294 times 1000000, so each remainder is equally likely; a higher draw is
        // thrown away. 4000000042 leaves 42, padded to 000042.
        if (value < 4294000000u)
            return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QChar('0'));
    }
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

AuthCodes::AuthCodes(DbConnection& db, QByteArray secret, Mailbox& mailbox, QString publicUrl)
    : m_db(db)
    , m_secret(std::move(secret))
    , m_mailbox(mailbox)
    , m_publicUrl(std::move(publicUrl))
{
}

void AuthCodes::checkMailInterval(const QString& userId)
{
    // Used and expired rows count too, since only created_at matters here. Without rows max()
    // gives one row holding null, and the mail is allowed.
    QSqlQuery q = m_db.exec("select extract(epoch from now() - max(created_at))::float8 "
                            "from auth.one_time_codes where user_id = cast(? as uuid)",
                            {userId});
    if (q.next() && !q.value(0).isNull()) {
        const double elapsed = q.value(0).toDouble();
        if (elapsed < kMailIntervalSeconds) {
            // Rounded up so that the wait named is not too short: 12.3 seconds elapsed leave 47.7,
            // reported as 48.
            const int wait = int(std::ceil(kMailIntervalSeconds - elapsed));
            throw AuthError{429, "over_email_send_rate_limit",
                            QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(wait)};
        }
    }
}

void AuthCodes::send(const AuthUser& user, const QString& kind, const QString& subject, bool withLink)
{
    checkMailInterval(user.id);
    const QString code = randomDigits();
    QString link;
    // Without a link a typed null is stored, which the equals test in consumeLink() cannot match.
    QVariant linkHash(QMetaType::fromType<QString>());
    if (withLink) {
        const QString token = QString::fromLatin1(auth::randomBytes(24).toHex());
        link = m_publicUrl + "/auth/v1/verify?token=" + token + "&type=signup";
        linkHash = auth::keyedHash(m_secret, "link", token);
    }
    m_db.inTransaction([&] {
        m_db.exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                  {user.id});
        // The user id is part of the hashed text, so the same digits give two users different
        // hashes.
        m_db.exec("insert into auth.one_time_codes (user_id, kind, code_hash, link_hash, expires_at) "
                  "values (cast(? as uuid), ?, ?, ?, now() + make_interval(secs => ?))",
                  {user.id, kind, auth::keyedHash(m_secret, "code", user.id + ':' + code), linkHash,
                   kCodeLifetimeSeconds});
        m_db.exec("update auth.users set confirmation_sent_at = case when email_confirmed_at is null then now() "
                  "else confirmation_sent_at end where id = cast(? as uuid)",
                  {user.id});
        return 0;
    });
    // Mailed after the transaction, so an exception from it keeps the code from going out.
    m_mailbox.deliver({user.email, subject, code, link, {}});
}

bool AuthCodes::consumeCode(const QString& userId, const QString& code)
{
    return m_db.inTransaction([&] {
        // The row lock makes simultaneous guesses count one after another. A row with five failed
        // attempts is no longer selected, so even the right code then fails.
        QSqlQuery q = m_db.exec("select id, code_hash from auth.one_time_codes where user_id = cast(? as uuid) "
                                "and used_at is null and expires_at > now() and failed_attempts < ? for update",
                                {userId, kMaxCodeAttempts});
        const QByteArray given = auth::keyedHash(m_secret, "code", userId + ':' + code).toLatin1();
        qint64 matched = -1;
        while (q.next())
            if (sameBytes(q.value(1).toString().toLatin1(), given))
                matched = q.value(0).toLongLong();
        if (matched < 0) {
            m_db.exec("update auth.one_time_codes set failed_attempts = failed_attempts + 1 "
                      "where user_id = cast(? as uuid) and used_at is null",
                      {userId});
            return false;
        }
        m_db.exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                  {userId});
        return true;
    });
}

std::optional<QString> AuthCodes::consumeLink(const QString& token)
{
    if (token.isEmpty())
        return std::nullopt;
    return m_db.inTransaction([&]() -> std::optional<QString> {
        // Checking and using up are one statement, so of two requests with the same token only one
        // gets a user id back.
        QSqlQuery q = m_db.exec("update auth.one_time_codes set used_at = now() where link_hash = ? "
                                "and used_at is null and expires_at > now() returning user_id::text",
                                {auth::keyedHash(m_secret, "link", token)});
        if (!q.next())
            return std::nullopt;
        const QString userId = q.value(0).toString();
        m_db.exec("update auth.one_time_codes set used_at = now() where user_id = cast(? as uuid) and used_at is null",
                  {userId});
        return userId;
    });
}

} // namespace localbase
