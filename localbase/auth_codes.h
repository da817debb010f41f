#pragma once

#include "auth_users.h"
#include "db_connection.h"
#include "mailbox.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace localbase {

// One-time codes and confirmation links: made, mailed, and used up once.
class AuthCodes {
public:
    AuthCodes(DbConnection& db, QByteArray secret, Mailbox& mailbox, QString publicUrl);

    // At most one mail per address per interval, like the hosted service:
    // AuthError 429 when the last one went out too recently.
    void checkMailInterval(const QString& userId);

    // Makes a new code (voiding the earlier ones) and mails it; with a
    // confirmation link when `withLink`.
    void send(const AuthUser& user, const QString& kind, const QString& subject, bool withLink);

    // True when `code` is the user's live code; counts a wrong guess, and a
    // code that was guessed wrong too often is void.
    bool consumeCode(const QString& userId, const QString& code);

    // The user whose live confirmation link carries `token`, consuming it.
    std::optional<QString> consumeLink(const QString& token);

private:
    DbConnection& m_db;
    QByteArray m_secret;
    Mailbox& m_mailbox;
    QString m_publicUrl;
};

} // namespace localbase
