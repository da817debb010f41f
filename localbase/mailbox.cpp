/*
 * Keeps messages in memory per address and prints each one to stdout as it arrives. deliver()
 * stamps and stores a message, and handle() answers a GET from a loopback client with the JSON
 * list that messagesFor() returns, newest first.
 */
#include "mailbox.h"

#include <QUrlQuery>

#include <cstdio>

namespace localbase {

namespace {
constexpr int kKeptPerAddress = 50;
}

void Mailbox::deliver(Message message)
{
    message.createdAt = QDateTime::currentDateTimeUtc();
    QString line = QStringLiteral("[mailbox] to %1: code %2").arg(message.to, message.code);
    if (!message.link.isEmpty())
        line += " link " + message.link;
    std::fprintf(stdout, "%s\n", qPrintable(line));
    // A piped stdout is usually block-buffered, so without the flush a waiting reader might not
    // see the line in time.
    std::fflush(stdout);

    // Lower-casing here and in messagesFor() makes lookups ignore case.
    auto& list = m_messages[message.to.toLower()];
    list.append(std::move(message));
    // One message is added per call, so dropping one is enough: the 51st pushes out the oldest.
    if (list.size() > kKeptPerAddress)
        list.removeFirst();
}

QList<Mailbox::Message> Mailbox::messagesFor(const QString& email) const
{
    // This is a copy, empty for an unknown address, so reversing it leaves the stored order oldest
    // first.
    QList<Message> result = m_messages.value(email.trimmed().toLower());
    std::reverse(result.begin(), result.end());
    return result;
}

HttpResponse Mailbox::handle(const HttpRequest& request) const
{
    if (!request.peer.isLoopback())
        return HttpResponse::json(403, {{"message", "The mailbox answers loopback clients only"}});
    if (request.method != "GET")
        return HttpResponse::json(405, {{"message", "Method not allowed"}});
    const QUrlQuery query(QString::fromUtf8(request.rawQuery));
    // The raw query is still encoded; full decoding turns a%40b into a@b.
    const QString email = query.queryItemValue("email", QUrl::FullyDecoded).trimmed();
    if (email.isEmpty())
        return HttpResponse::json(400, {{"message", "The email query parameter is required"}});

    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const Message& m : messagesFor(email)) {
        nlohmann::ordered_json entry = {
            {"to", m.to.toStdString()},
            {"subject", m.subject.toStdString()},
            {"code", m.code.toStdString()},
        };
        if (!m.link.isEmpty())
            entry["link"] = m.link.toStdString();
        entry["created_at"] = m.createdAt.toString(Qt::ISODateWithMs).toStdString();
        messages.push_back(std::move(entry));
    }
    return HttpResponse::json(200, messages);
}

} // namespace localbase
