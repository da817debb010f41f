/*
 * Answers public storage requests with files from disk. routes() tells whether a path belongs
 * here, and handle() then narrows the request step by step: method, names, content type, resolved
 * location, size, and finally the read. After the method check every refusal is the same 404, so a
 * caller cannot tell a missing file from a refused one. Requests change no state; they only use
 * the root and origin given at construction.
 */
#include "public_storage.h"

#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace localbase {

namespace {

const QString kRoute = QStringLiteral("/storage/v1/object/public");

HttpResponse notFound()
{
    return HttpResponse::json(404, {{"statusCode", "404"}, {"error", "not_found"}, {"message", "Object not found"}});
}

QByteArray contentTypeOf(const QString& file)
{
    // suffix() is the part after the last dot, so "Logo.min.PNG" gives "png".
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix == u"html")
        return "text/html; charset=utf-8";
    if (suffix == u"css")
        return "text/css; charset=utf-8";
    if (suffix == u"png")
        return "image/png";
    if (suffix == u"jpg" || suffix == u"jpeg")
        return "image/jpeg";
    if (suffix == u"svg")
        return "image/svg+xml";
    // Empty means an unlisted type, which handle() answers with 404.
    return {};
}

// Whether `path` is `folder` itself or lies below it (both canonical).
bool isUnder(const QString& path, const QString& folder)
{
    // The added slash keeps "/srv/ab/x" from counting as under "/srv/a"; the folder itself does
    // not count either. canonicalFilePath() is empty for a missing folder, and without the first
    // test every absolute path would pass.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

PublicStorage::PublicStorage(QString root, QString origin)
    : m_root(std::move(root))
    , m_origin(std::move(origin))
{
}

bool PublicStorage::routes(const QString& path)
{
    return path == kRoute || path.startsWith(kRoute + QLatin1Char('/'));
}

HttpResponse PublicStorage::handle(const HttpRequest& request) const
{
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refused = HttpResponse::json(
            405, {{"statusCode", "405"}, {"error", "method_not_allowed"}, {"message", "Method not allowed"}});
        refused.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return refused;
    }
    // Names are matched as sent: no percent sign, no dot segment, no hidden file.
    static const QRegularExpression bucketName(QStringLiteral("^[a-z0-9_-]{1,63}$"));
    // Dots are allowed after the first character, so "a..png" matches and the separate ".." test
    // is what refuses it.
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,127}$"));
    const QString raw = QString::fromLatin1(request.rawPath);
    if (!raw.startsWith(kRoute + QLatin1Char('/')))
        return notFound();
    // "/storage/v1/object/public/avatars/a.png" gives two parts; a trailing slash adds an empty
    // third and is refused.
    const QStringList parts = raw.mid(kRoute.size() + 1).split(QLatin1Char('/'));
    if (parts.size() != 2 || !bucketName.match(parts[0]).hasMatch() || !fileName.match(parts[1]).hasMatch()
        || parts[1].contains(QLatin1String("..")))
        return notFound();
    const QByteArray contentType = contentTypeOf(parts[1]);
    if (contentType.isEmpty())
        return notFound();

    // Links inside the folder may point anywhere: the resolved file must still be in its bucket.
    const QString root = QFileInfo(m_root).canonicalFilePath();
    const QString bucket = QFileInfo(QDir(m_root).filePath(parts[0])).canonicalFilePath();
    const QFileInfo file(QFileInfo(QDir(m_root).filePath(parts[0] + QLatin1Char('/') + parts[1])).canonicalFilePath());
    if (!isUnder(bucket, root) || !isUnder(file.filePath(), bucket) || !file.isFile())
        return notFound();
    if (file.size() > kMaxObjectBytes) {
        qCWarning(lcStorage, "%s is larger than %lld bytes, not served", qPrintable(file.filePath()),
                  static_cast<long long>(kMaxObjectBytes));
        return notFound();
    }
    QFile source(file.filePath());
    if (!source.open(QIODevice::ReadOnly))
        return notFound();
    // Reading one byte past the limit reveals a file that grew after the size check; exactly
    // 4194304 bytes is still served.
    QByteArray body = source.read(kMaxObjectBytes + 1);
    if (body.size() > kMaxObjectBytes)
        return notFound();
    if (contentType.startsWith("text/html"))
        body.replace("{{origin}}", m_origin.toUtf8());

    HttpResponse response;
    response.headers = {{"Content-Type", contentType},
                        {"Cache-Control", "no-cache"},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body = std::move(body);
    return response;
}

} // namespace localbase
