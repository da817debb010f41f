#pragma once

#include "http.h"

#include <QString>

namespace localbase {

// Public objects of the storage API (GET/HEAD /storage/v1/object/public/<bucket>/<file>),
// read from a folder with one sub-folder per bucket. Flat buckets and plain names only:
// anything else is "not found", so no request can reach outside a bucket's folder.
class PublicStorage {
public:
    static constexpr qint64 kMaxObjectBytes = 4 * 1024 * 1024;

    // `origin` ("http://127.0.0.1:<port>") replaces {{origin}} in HTML objects, so that
    // pages can carry absolute addresses of their pictures.
    PublicStorage(QString root, QString origin);

    static bool routes(const QString& path);
    // `request.rawPath` is read, still encoded, so an encoded "/" never splits a name.
    HttpResponse handle(const HttpRequest& request) const;

private:
    QString m_root;
    QString m_origin;
};

} // namespace localbase
