#pragma once

#include "http.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace localbase {

// Development stand-in for e-mail: messages are printed on the console and
// kept in memory, readable per address at the loopback-only /mailbox.
class Mailbox {
public:
    struct Message {
        QString to;
        QString subject;
        QString code;   // 6 digits
        QString link;   // empty when the mail has none
        QDateTime createdAt;
    };

    void deliver(Message message);
    // Newest first.
    QList<Message> messagesFor(const QString& email) const;

    // GET /mailbox?email=<address>
    HttpResponse handle(const HttpRequest& request) const;

private:
    QHash<QString, QList<Message>> m_messages; // by lower-case address, oldest first
};

} // namespace localbase
