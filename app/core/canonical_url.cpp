/*
 * Rewrites an address into a comparable form by cutting it into scheme, user info, host, port,
 * path and query and joining them again. Scheme and host are lowercased, while user info, path and
 * the remaining query keep their case. Default ports, fragments and tracking parameters are
 * dropped.
 */
#include "core/canonical_url.h"

#include <QList>

namespace kepto {
namespace {

// Tracking parameters: they differ per click but name the same page.
bool isTrackingKey(QStringView key)
{
    if (key.startsWith(u"utm_", Qt::CaseInsensitive))
        return true;
    static const char16_t* const names[] = {u"fbclid", u"gclid", u"mc_cid", u"mc_eid", u"igshid", u"ref_src"};
    for (const char16_t* name : names) {
        if (key.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString withoutTracking(QStringView query)
{
    QString kept;
    // Tells whether a part was kept, which kept.isEmpty() could not: an empty first part, as in
    // "&a=1", is kept and still needs its separator. "a=1&utm_source=x&b=2" becomes "a=1&b=2".
    bool first = true;
    for (QStringView part : query.split(u'&')) {
        const qsizetype eq = part.indexOf(u'=');
        if (isTrackingKey(eq < 0 ? part : part.left(eq)))
            continue;
        if (!first)
            kept += u'&';
        kept += part;
        first = false;
    }
    return kept;
}

} // namespace

// Plain string steps only (no percent-decoding, no IDNA), so the backend's SQL
// can compute exactly the same form.
QString canonicalUrl(const QString& url)
{
    const QString text = url.trimmed();
    const qsizetype schemeEnd = text.indexOf(u"://");
    // Text without a scheme is returned trimmed but otherwise unchanged.
    if (schemeEnd < 0)
        return text;
    const QString scheme = text.left(schemeEnd).toLower();
    const QStringView rest = QStringView(text).mid(schemeEnd + 3);

    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?'
           && rest[authorityEnd] != u'#')
        ++authorityEnd;
    const QStringView authority = rest.left(authorityEnd);
    QStringView tail = rest.mid(authorityEnd);

    const qsizetype at = authority.lastIndexOf(u'@');
    const QStringView userinfo = at < 0 ? QStringView() : authority.left(at + 1);
    const QStringView hostPort = at < 0 ? authority : authority.mid(at + 1);
    qsizetype hostEnd;
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the
    // closing bracket.
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        hostEnd = close < 0 ? hostPort.size() : close + 1;
    } else {
        hostEnd = hostPort.indexOf(u':');
        if (hostEnd < 0)
            hostEnd = hostPort.size();
    }
    const QString host = hostPort.left(hostEnd).toString().toLower();
    QStringView port = hostPort.mid(hostEnd);  // ":NN" or empty
    // The port still carries its colon here: ":443" is dropped under https but kept under http.
    if ((scheme == u"http" && port == u":80") || (scheme == u"https" && port == u":443"))
        port = QStringView();

    // The fragment goes first, so a "?" inside it is not taken for a query: "/a#b?c" leaves "/a".
    const qsizetype hash = tail.indexOf(u'#');
    if (hash >= 0)
        tail = tail.left(hash);
    const qsizetype question = tail.indexOf(u'?');
    const QStringView path = question < 0 ? tail : tail.left(question);
    const QString query = question < 0 ? QString() : withoutTracking(tail.mid(question + 1));

    QString out;
    out.reserve(text.size());
    out += scheme;
    out += u"://";
    out += userinfo;
    out += host;
    out += port;
    // An empty path and "/" name the same page, so both come out as "/".
    if (path.isEmpty())
        out += u'/';
    else
        out += path;
    if (!query.isEmpty()) {
        out += u'?';
        out += query;
    }
    return out;
}

} // namespace kepto
