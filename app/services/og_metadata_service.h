#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <QCoroTask>

#include <optional>

namespace kepto {

// Title, description, picture address and site name read from a web page.
// No value is distinct from the empty text: a page may carry an empty title.
struct OgMetadata {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> siteName;

    bool operator==(const OgMetadata&) const = default;
};

// A download's metadata and whether the download worked. A page that arrived but
// gave nothing to read (no body, a JSON answer) counts as worked.
struct OgFetched {
    OgMetadata metadata; // on failure, only the site name derived from the address
    bool ok = true;
    QString reason; // why it failed, for the user ("페이지를 불러오지 못했어요 (시간 초과)")
};

// Downloads a web page and reads its Open Graph, Twitter card and HTML metadata.
class OgMetadataService {
public:
    // Limits of one download; the defaults are the production values.
    struct Options {
        int connectTimeoutMs = 5000;
        // The download fails when no response data arrives for this long.
        int receiveTimeoutMs = 8000;
        // Reading stops here and the page is parsed as far as it arrived.
        qint64 maxBodyBytes = 10 * 1024 * 1024;
    };

    // Reads the metadata of the page at `url`. Never throws: any failure gives a
    // record holding only the site name derived from `url`.
    static QCoro::Task<OgMetadata> fetch(QString url);
    // The same download, also saying whether it failed and why. Never throws.
    static QCoro::Task<OgFetched> fetchReporting(QString url);

    // Reads the metadata from an already downloaded page body (any bytes;
    // decoded as UTF-8). `url` is the requested address, for the site name.
    static OgMetadata parseHtml(const QByteArray& body, const QString& url);

    // The lower-cased host of `url` without port, user information and a
    // leading "www."; no value when there is none.
    static std::optional<QString> hostOf(const QString& url);

    // The User-Agent sent with every download.
    static QString userAgent();

    static Options options();
    static void setOptionsForTesting(const Options& options);
};

} // namespace kepto
