#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

namespace localbase {

// One HTTP request as the services see it, after the gateway stripped the
// service prefix ("/rest/v1", "/auth/v1", ...) from the path.
struct HttpRequest {
    QByteArray method;                        // "GET", "POST", ...
    QString path;                             // percent-decoded, e.g. "/items" or "/rpc/soft_delete_item"
    QByteArray rawPath;                       // the whole path as received, still encoded
    QByteArray rawQuery;                      // query string exactly as received (still encoded)
    QMap<QByteArray, QByteArray> headers;     // names in lower case
    QByteArray body;
    QHostAddress peer;

    QByteArray header(const QByteArray& lowerCaseName) const { return headers.value(lowerCaseName); }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(int status, const nlohmann::ordered_json& body)
    {
        HttpResponse r;
        r.status = status;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        const std::string text = body.dump();
        r.body = QByteArray(text.data(), qsizetype(text.size()));
        return r;
    }
    static HttpResponse empty(int status)
    {
        HttpResponse r;
        r.status = status;
        return r;
    }
};

} // namespace localbase
