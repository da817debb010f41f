// The HTML side of the metadata service, apart from the download: it reads
// outside input, and it is fuzzed on its own.
#include "services/og_metadata_service.h"

#include <QUrl>

#include <gumbo.h>

#include <cstring>
#include <vector>

namespace kepto {
namespace {

// Elements in document order, without descending into template contents
// (they are not part of the document, as in a browser).
template<typename Visit>
void forEachElement(const GumboNode* root, Visit&& visit)
{
    // Explicit stack: deeply nested pages must not exhaust the call stack.
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        if (node->type == GUMBO_NODE_ELEMENT && visit(node))
            return;
        const GumboVector& children =
            node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
        for (unsigned int i = children.length; i > 0; --i)
            pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
}

QString textContent(const GumboNode* root)
{
    QByteArray text;
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text += node->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            for (unsigned int i = node->v.element.children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode*>(node->v.element.children.data[i - 1]));
            break;
        default:
            break;
        }
    }
    return QString::fromUtf8(text);
}

GumboOptions parserOptions()
{
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded parse error copies the stack of open elements; a page of
    // thousands of unclosed tags would need gigabytes. The errors are never used.
    options.max_errors = 0;
    return options;
}

const GumboOptions kParserOptions = parserOptions();

class Document {
public:
    explicit Document(const QByteArray& utf8)
        : m_output(gumbo_parse_with_options(&kParserOptions, utf8.constData(), static_cast<size_t>(utf8.size())))
    {
    }
    ~Document() { gumbo_destroy_output(&kParserOptions, m_output); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The trimmed `content` of the first <meta> whose `attribute` equals `value`
    // exactly; no value when there is no such element or it has no content.
    std::optional<QString> meta(const char* attribute, const char* value) const
    {
        const GumboNode* found = nullptr;
        forEachElement(m_output->document, [&](const GumboNode* node) {
            if (node->v.element.tag != GUMBO_TAG_META)
                return false;
            const GumboAttribute* attr = gumbo_get_attribute(&node->v.element.attributes, attribute);
            if (attr == nullptr || std::strcmp(attr->value, value) != 0)
                return false;
            found = node;
            return true;
        });
        if (found == nullptr)
            return std::nullopt;
        const GumboAttribute* content = gumbo_get_attribute(&found->v.element.attributes, "content");
        if (content == nullptr)
            return std::nullopt;
        return QString::fromUtf8(content->value).trimmed();
    }

    std::optional<QString> title() const
    {
        const GumboNode* found = nullptr;
        forEachElement(m_output->document, [&](const GumboNode* node) {
            if (node->v.element.tag != GUMBO_TAG_TITLE)
                return false;
            found = node;
            return true;
        });
        if (found == nullptr)
            return std::nullopt;
        return textContent(found).trimmed();
    }

private:
    GumboOutput* m_output;
};

// Deepest element nesting handed to the HTML parser. Its tree building
// checks the stack of open elements for many tags, so a page nested a few
// hundred thousand <div>s deep takes minutes; start tags beyond this depth
// are dropped (with their end tags) and their contents read one level up.
constexpr int kMaxNesting = 256;

bool isVoidElement(const QByteArray& name)
{
    static const QByteArrayList names = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                         "link", "meta", "param", "source", "track", "wbr"};
    return names.contains(name);
}

bool isRawTextElement(const QByteArray& name)
{
    static const QByteArrayList names = {"script", "style", "textarea", "title", "xmp", "iframe",
                                         "noembed", "noframes", "plaintext"};
    return names.contains(name);
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Index just past the '>' ending the tag that starts at `from`, quotes in
// attribute values respected; the end of the text when there is none.
qsizetype tagEnd(const QByteArray& html, qsizetype from)
{
    char quote = 0;
    for (qsizetype i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            if (i > 0 && html[i - 1] == '=')
                quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// The page with start tags deeper than kMaxNesting (and as many end tags
// after them) left out; everything else as it was.
QByteArray flattenedBeyondLimit(const QByteArray& html)
{
    QByteArray out;
    out.reserve(html.size());
    int depth = 0;
    int dropped = 0;
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf('<', i);
        if (lt < 0) {
            out.append(html.constData() + i, html.size() - i);
            break;
        }
        out.append(html.constData() + i, lt - i);
        i = lt;
        if (html.mid(i, 4) == "<!--") {
            const qsizetype close = html.indexOf("-->", i + 4);
            const qsizetype end = close < 0 ? html.size() : close + 3;
            out.append(html.constData() + i, end - i);
            i = end;
            continue;
        }
        const bool closing = i + 1 < html.size() && html[i + 1] == '/';
        const qsizetype nameStart = i + (closing ? 2 : 1);
        if (nameStart >= html.size() || !isAsciiLetter(html[nameStart])) {
            out.append('<');
            ++i;
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < html.size() && (isAsciiLetter(html[nameEnd]) || (html[nameEnd] >= '0' && html[nameEnd] <= '9')))
            ++nameEnd;
        const QByteArray name = html.mid(nameStart, nameEnd - nameStart).toLower();
        const qsizetype end = tagEnd(html, nameEnd);
        if (closing) {
            if (dropped > 0 && !isVoidElement(name)) {
                --dropped;
            } else {
                out.append(html.constData() + i, end - i);
                if (!isVoidElement(name))
                    depth = qMax(0, depth - 1);
            }
            i = end;
            continue;
        }
        const bool selfClosing = end >= 2 && html[end - 2] == '/';
        if (isRawTextElement(name)) {
            // Copied whole up to its end tag: its text is not markup.
            const QByteArray endTag = "</" + name;
            qsizetype close = end;
            while ((close = html.indexOf('<', close)) >= 0 && html.mid(close, endTag.size()).toLower() != endTag)
                ++close;
            const qsizetype stop = close < 0 ? html.size() : tagEnd(html, close);
            out.append(html.constData() + i, stop - i);
            i = stop;
            continue;
        }
        if (!isVoidElement(name) && !selfClosing) {
            if (depth >= kMaxNesting) {
                ++dropped;
                i = end;
                continue;
            }
            ++depth;
        }
        out.append(html.constData() + i, end - i);
        i = end;
    }
    return out;
}

template<typename... Sources>
std::optional<QString> firstOf(Sources&&... sources)
{
    std::optional<QString> value;
    ((value = sources()) || ...);
    return value;
}

} // namespace

OgMetadata OgMetadataService::parseHtml(const QByteArray& body, const QString& url)
{
    // Whatever the page declares, it is read as UTF-8; broken sequences become U+FFFD.
    const Document doc(flattenedBeyondLimit(QString::fromUtf8(body).toUtf8()));
    OgMetadata result;
    result.title = firstOf([&] { return doc.meta("property", "og:title"); },
                           [&] { return doc.meta("name", "twitter:title"); },
                           [&] { return doc.title(); });
    result.description = firstOf([&] { return doc.meta("property", "og:description"); },
                                 [&] { return doc.meta("name", "twitter:description"); },
                                 [&] { return doc.meta("name", "description"); });
    result.thumbnailUrl = firstOf([&] { return doc.meta("property", "og:image"); },
                                  [&] { return doc.meta("name", "twitter:image"); });
    result.siteName = firstOf([&] { return doc.meta("property", "og:site_name"); },
                              [&] { return hostOf(url); });
    return result;
}

std::optional<QString> OgMetadataService::hostOf(const QString& url)
{
    const QUrl parsed(url);
    if (!parsed.isValid())
        return std::nullopt;
    QString host = parsed.host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace kepto
