// Netscape bookmark files and Pocket's older HTML export, read as a stream of
// tags: no document tree is built, so neither memory nor time grows with how
// deeply the markup nests, and unclosed tags need no repair.
#include "interchange/import_readers.h"

#include <QHash>
#include <QList>

#include <cstring>
#include <vector>

namespace kepto::interchange::detail {
namespace {

// Writes one code point as one to four UTF-8 bytes.
void appendUtf8(QByteArray& out, char32_t cp)
{
    // Zero, surrogates and values past the Unicode range become the replacement character, so a
    // numeric reference cannot put an invalid sequence into the output.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Example: U+2013 splits into 2, 0 and 0x13, giving the bytes E2 80 93.
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

// The named character references met in bookmark files: Latin-1 and the common
// punctuation. Anything else is left as written.
const QHash<QByteArray, char32_t>& namedEntities()
{
    static const QHash<QByteArray, char32_t> table = [] {
        QHash<QByteArray, char32_t> t;
        static const char* const latin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo",
            "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
            "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",
            "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute",
            "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash",
            "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde",
            "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
            "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
            "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml"};
        // The names stand in code point order, so the position gives the value: "nbsp" at 0 is 160
        // and "yuml" at 95 is 255. Adding, dropping or moving a name would shift the characters
        // after it.
        for (int i = 0; i < 96; ++i)
            t.insert(latin1[i], char32_t(160 + i));
        const std::pair<const char*, char32_t> others[] = {
            {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62}, {"OElig", 338}, {"oelig", 339},
            {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"fnof", 402}, {"circ", 710}, {"tilde", 732},
            {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206},
            {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218},
            {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226},
            {"hellip", 8230}, {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249},
            {"rsaquo", 8250}, {"euro", 8364}, {"trade", 8482}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594},
            {"darr", 8595}, {"harr", 8596}, {"hearts", 9829}};
        for (const auto& [name, cp] : others)
            t.insert(name, cp);
        return t;
    }();
    return table;
}

// These tests are plain ASCII: they ignore the locale and are false for the bytes of multi-byte
// UTF-8 characters.
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; }

// Bytes of the reference at `p` (which points at '&') that were decoded into `out`; 0: not one.
qsizetype decodeReference(const char* p, const char* end, QByteArray& out)
{
    const char* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex)
            ++q;
        char32_t value = 0;
        const char* digits = q;
        // Eight digits at most, so the value cannot overflow 32 bits: FFFFFFFF just fits. Values
        // that are too large for Unicode are replaced in appendUtf8().
        while (q < end && q - digits < 8) {
            const char c = *q;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + char32_t(d);
            ++q;
        }
        // "&#" or "&#x" without a digit is not a reference; the caller then keeps the '&' as text.
        if (q == digits)
            return 0;
        if (q < end && *q == ';')
            ++q;
        appendUtf8(out, value);
        return q - p;
    }
    const char* name = q;
    // Takes the whole run of letters and digits, so "&ampx" is looked up as "ampx" and not found,
    // rather than read as "&amp" and "x".
    while (q < end && q - name < 32 && isAlnum(*q))
        ++q;
    if (q == name)
        return 0;
    const auto& table = namedEntities();
    // The key only borrows the input bytes, which is enough for a lookup and saves a copy.
    const auto found = table.constFind(QByteArray::fromRawData(name, q - name));
    if (found == table.constEnd())
        return 0;
    if (q < end && *q == ';') {
        appendUtf8(out, found.value());
        return q + 1 - p;
    }
    // Without ';' only the oldest four, and not where they would start a query parameter.
    static const QByteArrayList legacy = {"amp", "lt", "gt", "quot"};
    // In "?a=1&lt=5" the "&lt" stays as written because '=' follows, while "Q&amp A" becomes "Q&
    // A".
    if (!legacy.contains(QByteArray::fromRawData(name, q - name)) || (q < end && *q == '='))
        return 0;
    appendUtf8(out, found.value());
    return q - p;
}

// Resolves references on the raw bytes and converts to Unicode at the end. Searching bytes for '&'
// works because it cannot occur inside a multi-byte UTF-8 character. Decoded output is not scanned
// again, so "&amp;lt;" gives the text "&lt;".
QString decoded(const char* p, qsizetype n)
{
    const char* end = p + n;
    QByteArray out;
    out.reserve(n);
    while (p < end) {
        const char* amp = static_cast<const char*>(std::memchr(p, '&', size_t(end - p)));
        if (!amp) {
            out.append(p, end - p);
            break;
        }
        out.append(p, amp - p);
        const qsizetype used = decodeReference(amp, end, out);
        if (used == 0) {
            out.append('&');
            // Moves on by the '&' alone, so that in "&&amp;" the second one still gets its turn.
            p = amp + 1;
        } else {
            p = amp + used;
        }
    }
    return QString::fromUtf8(out);
}

// The tags that steer the reader. Other has no effect on the text being gathered, so inline markup
// such as <b> inside a title does not end it. RawText marks elements whose contents are skipped.
enum class Tag { Other, A, Dl, Dt, Dd, H3, RawText };

Tag tagOf(const char* name, qsizetype n)
{
    // The name points into the input and has no terminator, so its length must match before the
    // bytes are compared.
    auto is = [&](const char* word) { return qsizetype(std::strlen(word)) == n && qstrnicmp(name, word, uint(n)) == 0; };
    switch (n) {
    case 1:
        return is("a") ? Tag::A : Tag::Other;
    case 2:
        if (is("dl"))
            return Tag::Dl;
        if (is("dt"))
            return Tag::Dt;
        if (is("dd"))
            return Tag::Dd;
        if (is("h3"))
            return Tag::H3;
        return Tag::Other;
    default:
        if (is("script") || is("style") || is("title") || is("textarea") || is("xmp"))
            return Tag::RawText;
        return Tag::Other;
    }
}

// A piece of the input, not yet decoded. Size 0 still counts as present: an empty HREF is reported
// as a problem, while an anchor with no HREF at all is passed over.
struct Span {
    const char* data = nullptr;
    qsizetype size = -1;  // -1: absent
    bool present() const { return size >= 0; }
};

// One open list. The collection is -1 where no named folder encloses it, and the path holds the
// joined names down to here.
struct Folder {
    int collection;
    QString path;
};

// Reads the bytes in one pass, alternating between text, which collect() gathers when m_mode asks
// for it, and markup, which tag() handles. The gathered text is a title, a folder name or a note
// and is delivered by finishText(), so that must run before the mode changes. The reader borrows
// both the data and the builder, and both must outlive it.
class Reader {
public:
    Reader(const QByteArray& data, ImportBuilder& out)
        : m_d(data.constData())
        , m_n(data.size())
        , m_out(out)
    {
    }

    void run()
    {
        m_out.reserve(countLinks());
        qsizetype i = 0;
        while (i < m_n) {
            const char* lt = static_cast<const char*>(std::memchr(m_d + i, '<', size_t(m_n - i)));
            const qsizetype at = lt ? lt - m_d : m_n;
            // The text before a tag has to be gathered first, because the tag may end the title or
            // note it belongs to.
            collect(i, at);
            if (!lt)
                break;
            // tag() returns a position past '<' each time, which is what guarantees that the loop
            // ends.
            i = tag(at);
        }
        // Delivers a title or note that was still open when the input ran out.
        finish();
    }

private:
    // An upper bound of the links: every "<a" followed by a blank.
    qsizetype countLinks() const
    {
        qsizetype count = 0;
        for (const char* p = m_d; (p = static_cast<const char*>(std::memchr(p, '<', size_t(m_d + m_n - p))));) {
            ++p;
            if (m_d + m_n - p >= 2 && (*p == 'a' || *p == 'A') && isSpace(p[1]))
                ++count;
        }
        return count;
    }

    void collect(qsizetype from, qsizetype to)
    {
        if (m_mode == Mode::None || to <= from)
            return;
        // The limit counts raw bytes over all pieces of one text, since inline tags split it:
        // "News <b>today</b>" arrives as "News " and "today". What goes beyond the limit is
        // dropped without a message.
        const qsizetype room = m_out.limits().maxFieldBytes - m_text.size();
        if (room > 0)
            m_text.append(m_d + from, qMin(room, to - from));
    }

    // Counts on from where the last call stopped, so all calls together scan the input once.
    // Positions must therefore not go backwards; links are met in order, which keeps to that.
    int lineAt(qsizetype pos)
    {
        while (m_linePos < pos) {
            const void* nl = std::memchr(m_d + m_linePos, '\n', size_t(pos - m_linePos));
            if (!nl) {
                m_linePos = pos;
                break;
            }
            ++m_line;
            m_linePos = static_cast<const char*>(nl) - m_d + 1;
        }
        return m_line;
    }

    // Returns the position after the next occurrence of the text, or the end of the input if there
    // is none, so an unclosed comment takes everything after it.
    qsizetype skipPast(qsizetype from, const char* what)
    {
        const qsizetype found = QByteArray::fromRawData(m_d, m_n).indexOf(what, from);
        return found < 0 ? m_n : found + qsizetype(std::strlen(what));
    }

    // Handles the markup at `at` ('<'); returns where the text goes on.
    qsizetype tag(qsizetype at)
    {
        qsizetype i = at + 1;
        if (i >= m_n)
            return m_n;
        const char c = m_d[i];
        if (c == '!') {
            if (m_n - i >= 3 && m_d[i + 1] == '-' && m_d[i + 2] == '-')
                return skipPast(i + 3, "-->");
            return skipPast(i, ">");
        }
        if (c == '?')
            return skipPast(i, ">");
        const bool closing = c == '/';
        if (closing)
            ++i;
        if (i >= m_n || !isLetter(m_d[i])) {
            collect(at, at + 1);  // a lone '<' is text
            return at + 1;
        }
        const qsizetype nameStart = i;
        // A '/' ends the name too, so "<br/>" is read as "br".
        while (i < m_n && !isSpace(m_d[i]) && m_d[i] != '>' && m_d[i] != '/')
            ++i;
        const qsizetype nameEnd = i;
        const Tag kind = tagOf(m_d + nameStart, nameEnd - nameStart);
        if (closing) {
            endTag(kind);
            return skipPast(i, ">");
        }
        // Only positions are noted here; decoding waits until startLink() uses a value.
        Span href, addDate, timeAdded, tags;
        while (i < m_n) {
            while (i < m_n && (isSpace(m_d[i]) || m_d[i] == '/'))
                ++i;
            if (i >= m_n)
                break;
            if (m_d[i] == '>') {
                ++i;
                break;
            }
            const qsizetype attrStart = i;
            while (i < m_n && !isSpace(m_d[i]) && m_d[i] != '>' && m_d[i] != '=' && m_d[i] != '/')
                ++i;
            if (i == attrStart)
                ++i;  // a stray '=': skip it
            const QByteArray attr = QByteArray::fromRawData(m_d + attrStart, i - attrStart);
            while (i < m_n && isSpace(m_d[i]))
                ++i;
            // An attribute without '=' keeps this empty but present value.
            Span value{m_d + i, 0};
            if (i < m_n && m_d[i] == '=') {
                ++i;
                while (i < m_n && isSpace(m_d[i]))
                    ++i;
                if (i < m_n && (m_d[i] == '"' || m_d[i] == '\'')) {
                    const char quote = m_d[i++];
                    const void* close = std::memchr(m_d + i, quote, size_t(m_n - i));
                    const qsizetype stop = close ? static_cast<const char*>(close) - m_d : m_n;
                    value = {m_d + i, stop - i};
                    // Without a closing quote the value runs to the end of the input, and the tag
                    // ends there as well.
                    i = close ? stop + 1 : m_n;
                } else {
                    const qsizetype start = i;
                    // Here '/' is not an end, so an address written without quotes stays whole.
                    while (i < m_n && !isSpace(m_d[i]) && m_d[i] != '>')
                        ++i;
                    value = {m_d + start, i - start};
                }
            }
            // The attributes of other tags are still parsed up to this point, since a '>' inside
            // quotes must not end the tag.
            if (kind != Tag::A)
                continue;
            // The first of a repeated attribute counts, as in a browser.
            Span* slot = nullptr;
            if (attr.compare("href", Qt::CaseInsensitive) == 0)
                slot = &href;
            else if (attr.compare("add_date", Qt::CaseInsensitive) == 0)
                slot = &addDate;
            else if (attr.compare("time_added", Qt::CaseInsensitive) == 0)
                slot = &timeAdded;
            else if (attr.compare("tags", Qt::CaseInsensitive) == 0)
                slot = &tags;
            if (slot && !slot->present())
                *slot = value;
        }
        if (kind == Tag::RawText) {
            // Its contents are not markup: skip to its own end tag.
            const QByteArray name = QByteArray::fromRawData(m_d + nameStart, nameEnd - nameStart);
            for (qsizetype search = i; search < m_n;) {
                const void* lt = std::memchr(m_d + search, '<', size_t(m_n - search));
                if (!lt)
                    break;
                const qsizetype pos = static_cast<const char*>(lt) - m_d;
                qsizetype e = pos + 2;
                while (e < m_n && isLetter(m_d[e]))
                    ++e;
                // The first test comes before the name is touched, because e starts beyond the
                // input when '<' is the last byte. The whole run of letters is compared, so
                // "</scripts>" does not close a script.
                if (pos + 1 < m_n && m_d[pos + 1] == '/'
                    && QByteArray::fromRawData(m_d + pos + 2, e - pos - 2).compare(name, Qt::CaseInsensitive) == 0)
                    return skipPast(e, ">");
                search = pos + 1;
            }
            // With no end tag the rest of the input counts as raw text and is skipped.
            return m_n;
        }
        startTag(kind, at, href, addDate, timeAdded, tags);
        return i;
    }

    void startTag(Tag kind, qsizetype at, Span href, Span addDate, Span timeAdded, Span tags)
    {
        switch (kind) {
        case Tag::A:
            finishText();
            // A folder name belongs to the list that follows it. Once a link comes in between, the
            // name is dropped and the next list has no name of its own.
            m_pendingFolder.reset();
            // Cleared before the HREF is looked at, so that a note after an anchor without one is
            // not added to the previous link.
            m_noteTarget = -1;
            if (href.present())
                startLink(at, href, addDate.present() ? addDate : timeAdded, tags);
            break;
        case Tag::H3:
            finishText();
            // A <DD> after a folder heading describes the folder, so it must not reach the link
            // before it.
            m_noteTarget = -1;
            m_mode = Mode::Folder;
            break;
        case Tag::Dl:
            finishText();
            openList();
            break;
        case Tag::Dt:
            finishText();
            break;
        case Tag::Dd:
            finishText();
            // With no link to attach to, the mode stays None and the text is discarded.
            if (m_noteTarget >= 0)
                m_mode = Mode::Note;
            break;
        default:
            break;
        }
    }

    void endTag(Tag kind)
    {
        // An end tag closes only the kind of text its own start tag opened: a stray </A> inside a
        // note leaves the note running. </DL> is the exception and ends whatever is open.
        switch (kind) {
        case Tag::A:
            if (m_mode == Mode::Title)
                finishText();
            break;
        case Tag::H3:
            if (m_mode == Mode::Folder)
                finishText();
            break;
        case Tag::Dd:
            if (m_mode == Mode::Note)
                finishText();
            break;
        case Tag::Dl:
            finishText();
            closeList();
            break;
        default:
            break;
        }
    }

    void startLink(qsizetype at, Span href, Span time, Span tags)
    {
        const int line = lineAt(at);
        const ReadLimits& limits = m_out.limits();
        // An address that is too long is refused rather than cut, as a shortened one would lead
        // somewhere else. On this return the mode is still None, so the link's title is dropped
        // with it.
        if (href.size > limits.maxFieldBytes) {
            m_out.problem(line, QString(), QStringLiteral("주소가 너무 길어요"));
            return;
        }
        ImportRecord record;
        record.line = line;
        record.url = decoded(href.data, href.size).trimmed();
        // A value of 64 bytes or more is ignored, and the link is kept without this date.
        if (time.present() && time.size < 64)
            record.createdAt = unixTime(decoded(time.data, time.size));
        if (tags.present())
            record.tags = splitTags(decoded(tags.data, qMin(tags.size, limits.maxFieldBytes)), u',');
        record.collection = m_folders.empty() ? -1 : m_folders.back().collection;
        if (record.url.isEmpty()) {
            m_out.problem(line, QString(), QStringLiteral("주소가 비어 있어요"));
            return;
        }
        // The record is added before its title is known; finishText() fills in the title and any
        // note later through lastRecord().
        m_out.add(std::move(record));
        m_noteTarget = m_out.recordCount() - 1;
        m_mode = Mode::Title;
    }

    // Pushes one entry for each list, named or not, so that closeList() can pop one for each end
    // tag.
    void openList()
    {
        const Folder parent = m_folders.empty() ? Folder{-1, QString()} : m_folders.back();
        if (int(m_folders.size()) >= m_out.limits().maxDepth) {
            // With a limit of 2, a third nested list only raises this count to 1. Its end tag
            // lowers it again, and both kept folders stay open.
            ++m_excess;  // deeper folders join the deepest one kept
        } else if (m_pendingFolder) {
            QString name = *m_pendingFolder;
            if (name.isEmpty())
                name = QStringLiteral("이름 없는 폴더");
            // A folder "Work" inside "Home" gets the path "Home / Work".
            const QString path = parent.path.isEmpty() ? name : parent.path + QStringLiteral(" / ") + name;
            m_folders.push_back({m_out.collection(path), path});
        } else {
            // A list without a heading repeats its parent, so its links land in the parent's
            // folder. For the outermost list that means no collection.
            m_folders.push_back(parent);
        }
        m_pendingFolder.reset();
        m_noteTarget = -1;
    }

    void closeList()
    {
        // Lists beyond the limit are the innermost, so they close first. A surplus end tag with
        // nothing open is ignored.
        if (m_excess > 0)
            --m_excess;
        else if (!m_folders.empty())
            m_folders.pop_back();
        m_pendingFolder.reset();
        m_noteTarget = -1;
    }

    // Delivers the gathered text according to the mode, then returns to None with an empty buffer.
    // It does nothing in mode None, so the handlers can call it without checking.
    void finishText()
    {
        switch (m_mode) {
        case Mode::None:
            return;
        case Mode::Title:
            // The last record is the right one, because the next link calls finishText() before
            // adding its own.
            m_out.lastRecord().title = simplifiedTitle(decoded(m_text.constData(), m_text.size()));
            break;
        case Mode::Folder:
            // An empty heading still sets the name, which lets openList() tell it from a list with
            // no heading.
            m_pendingFolder = simplifiedTitle(decoded(m_text.constData(), m_text.size()));
            break;
        case Mode::Note: {
            const QString note = decoded(m_text.constData(), m_text.size()).trimmed();
            QString& target = m_out.lastRecord().note;
            // Several <DD> parts after one link are joined with line breaks: "a" and "b" become
            // "a\nb".
            if (!note.isEmpty())
                target = target.isEmpty() ? note : target + u'\n' + note;
            break;
        }
        }
        m_mode = Mode::None;
        m_text.clear();
    }

    void finish() { finishText(); }

    // Says what the text now being read is for; None throws it away.
    enum class Mode { None, Title, Folder, Note };

    const char* m_d;
    qsizetype m_n;
    ImportBuilder& m_out;
    Mode m_mode = Mode::None;
    QByteArray m_text;
    // Only the sign matters: 0 or more means the last record can still take a note.
    qsizetype m_noteTarget = -1;
    // The latest heading's name, waiting for its list to open.
    std::optional<QString> m_pendingFolder;
    std::vector<Folder> m_folders;
    int m_excess = 0;
    // m_line is the line number at m_linePos, so lineAt() must advance the two together.
    int m_line = 1;
    qsizetype m_linePos = 0;
};

} // namespace

void readBookmarkHtml(const QByteArray& data, ImportBuilder& out)
{
    // There is no failure result: a link that cannot be taken is reported to the builder and
    // reading goes on.
    Reader(data, out).run();
}

} // namespace kepto::interchange::detail
