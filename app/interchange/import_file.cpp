/*
 * Turns the bytes of an exported bookmark or link file into one ImportFile of collections, records
 * and problems. readImportFile() picks the format from the content alone: archive signature first,
 * then UTF-16 conversion, then the first significant character, then the CSV header, and a plain
 * address list last. The chosen reader passes what it finds to an ImportBuilder, which numbers
 * collections, enforces the record limit and gives up the result through take(). An entry that
 * can't be used becomes a problem and reading goes on, while a FormatException or
 * ReadLimitExceeded that leaves readImportFile() means no result at all.
 */
#include "interchange/import_file.h"

#include "core/errors.h"
#include "interchange/csv_reader.h"
#include "interchange/import_readers.h"
#include "interchange/zip_reader.h"
#include "models/timestamp.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace kepto::interchange {

using Json = nlohmann::ordered_json;

namespace detail {

// Keeps the limits for the readers too: they take maxFieldBytes and the archive limits from
// limits() instead of receiving them separately.
ImportBuilder::ImportBuilder(ImportFormat format, const ReadLimits& limits)
    : m_limits(limits)
{
    m_file.format = format;
}

// Appends even when the name is already taken, and returns the new index. The name lookup keeps
// pointing to the first collection of that name, so a later collection(name) resolves to the
// earliest one.
int ImportBuilder::addCollection(ImportCollection collection)
{
    // Copied before the move below, which leaves the parameter's name unusable.
    const QString name = collection.name;
    m_file.collections.append(std::move(collection));
    const int index = int(m_file.collections.size() - 1);
    if (!m_collectionIndex.contains(name))
        m_collectionIndex.insert(name, index);
    return index;
}

// Finds or creates a collection by exact name, so rows that share a folder share an index. An
// empty name creates nothing and gives -1, meaning no collection.
int ImportBuilder::collection(const QString& name)
{
    if (name.isEmpty())
        return -1;
    const auto found = m_collectionIndex.constFind(name);
    if (found != m_collectionIndex.constEnd())
        return found.value();
    m_file.collections.append(ImportCollection{name, {}, {}, std::nullopt});
    const int index = int(m_file.collections.size() - 1);
    m_collectionIndex.insert(name, index);
    return index;
}

// The newest record is held in m_open and joins the list only when the next one arrives or take()
// runs. A reader can therefore still fill it in through the returned reference, which growth of
// the list can't invalidate. The next add() overwrites that same object, so the reference must not
// be used for the earlier record after it.
ImportRecord& ImportBuilder::add(ImportRecord&& record)
{
    // Checked before anything is stored, so the record that would pass the limit is not kept. The
    // exception ends the import instead of cutting the list short.
    if (recordCount() >= m_limits.maxRecords)
        throw ReadLimitExceeded(QStringLiteral("링크가 너무 많아요 (한 파일에 최대 %L1개)").arg(m_limits.maxRecords));
    if (m_open)
        m_file.records.append(*m_open);
    m_open = std::move(record);
    return *m_open;
}

// Must be the last call: it adds the record still held open, then moves the file out of the
// builder. Without that first step the final link of each import would be lost.
ImportFile ImportBuilder::take()
{
    if (m_open)
        m_file.records.append(*m_open);
    m_open.reset();
    return std::move(m_file);
}

// The cap keeps a large estimate from allocating room for more records than add() would accept.
void ImportBuilder::reserve(qsizetype records)
{
    m_file.records.reserve(qMin<qsizetype>(records, m_limits.maxRecords));
}

// `line` means what the reader counts: a line for CSV and text, the 1-based position of the entry
// for JSON, and 0 for a failure that concerns a whole archive entry.
void ImportBuilder::problem(int line, const QString& url, const QString& reason)
{
    m_file.problems.append(ImportProblem{line, url, reason});
}

// Gives no time for text that isn't a whole number, or for zero and negative values, so an empty
// or "0" column leaves the date unset.
std::optional<QDateTime> unixTime(QStringView text)
{
    bool ok = false;
    qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    // Some exporters write milliseconds or microseconds.
    if (value > 100'000'000'000'000LL)
        value /= 1'000'000;
    else if (value > 100'000'000'000LL)
        value /= 1000;
    // By now the value is in seconds: 1700000000000 is above the second bound and becomes
    // 1700000000, and 1700000000000000 is above the first and becomes the same. The larger bound
    // has to be tested first, as microseconds pass both tests. Plain seconds stay untouched up to
    // 100000000000, around the year 5138.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(value, Qt::UTC);
    // Only the microsecond branch can still get past the year 9999, since the other two end at
    // 100000000000 seconds or less.
    if (!time.isValid() || time.date().year() > 9999)
        return std::nullopt;
    return time;
}

std::optional<QDateTime> isoTime(const QString& text)
{
    const auto parsed = Timestamp::parse(text.trimmed());
    if (!parsed)
        return std::nullopt;
    QDateTime time = parsed->dateTime();
    if (!time.isValid())
        return std::nullopt;
    // The clock reading is kept and only labelled UTC. Converting it instead would shift it by
    // this computer's own zone, and the same file would import differently on two machines.
    if (!parsed->isUtc())
        time = QDateTime(time.date(), time.time(), Qt::UTC);  // no zone written: taken as UTC
    return time.toUTC();
}

// Trims each part, drops empty ones and keeps the first of any duplicates, in order: "a| b||a"
// split at '|' gives a and b. The comparison is case-sensitive, so "Qt" and "qt" both stay.
QStringList splitTags(QStringView text, QChar separator)
{
    QStringList tags;
    for (QStringView part : text.split(separator)) {
        const QString tag = part.trimmed().toString();
        if (!tag.isEmpty() && !tags.contains(tag))
            tags.append(tag);
    }
    return tags;
}

// Besides trimming, turns each inner run of whitespace, line breaks included, into one space, so a
// title wrapped over several lines becomes a single line.
QString simplifiedTitle(const QString& text)
{
    return text.simplified();
}

// Flattens a nested folder into one collection name: "Work/ /Docs/" becomes "Work / Docs". Its own
// output comes back unchanged, so differently spaced spellings of a path meet in the same
// collection.
QString folderPath(const QString& text)
{
    QStringList parts;
    for (QStringView part : QStringView(text).split(u'/')) {
        const QString name = part.trimmed().toString();
        if (!name.isEmpty())
            parts.append(name);
    }
    return parts.join(QStringLiteral(" / "));
}

} // namespace detail

namespace {

using detail::ImportBuilder;

// CSV cells pass through here, so a cell of nothing but spaces counts as empty in the later
// checks.
QString text(const QByteArray& utf8) { return QString::fromUtf8(utf8).trimmed(); }

// --- CSV formats -------------------------------------------------------------

class CsvColumns {
public:
    // Column names are stored trimmed and in lower case, so lookups must use lower-case names.
    // When a header repeats a name, the first column wins.
    explicit CsvColumns(const QList<QByteArray>& header)
    {
        for (qsizetype i = 0; i < header.size(); ++i) {
            QString name = QString::fromUtf8(header[i]).trimmed().toLower();
            if (!m_index.contains(name))
                m_index.insert(name, int(i));
        }
        // Counts header cells rather than distinct names, because it is compared with the number
        // of fields in a row.
        m_count = int(header.size());
    }
    bool has(const char* name) const { return m_index.contains(QLatin1String(name)); }
    int count() const { return m_count; }
    // A column the header lacks and a row too short to reach it both read as an empty string, so
    // callers need no check for optional columns.
    QString field(const CsvRow& row, const char* name) const
    {
        const int i = m_index.value(QLatin1String(name), -1);
        return i >= 0 && i < row.fields.size() ? text(row.fields[i]) : QString();
    }

private:
    QHash<QString, int> m_index;
    int m_count = 0;
};

// The order of the tests matters where headers overlap: one with url, title, selection, folder and
// created matches both the second and third test and is taken as Raindrop. Kepto's own header has
// neither time_added nor folder, so it falls through to the last test.
std::optional<ImportFormat> csvFormat(const CsvColumns& c)
{
    if (c.has("url") && c.has("time_added"))
        return ImportFormat::PocketCsv;
    if (c.has("url") && c.has("folder") && c.has("created"))
        return ImportFormat::RaindropCsv;
    if (c.has("url") && c.has("title") && c.has("selection") && c.has("folder"))
        return ImportFormat::InstapaperCsv;
    if (c.has("collection") && c.has("url") && c.has("title") && c.has("created"))
        return ImportFormat::KeptoCsv;
    return std::nullopt;
}

QStringList instapaperTags(const QString& value)
{
    // Newer exports write a JSON list of names, older ones a plain list.
    if (value.startsWith(u'[')) {
        // Parsed without exceptions: a value that merely starts with a bracket, such as "[draft],
        // later", yields a discarded result, fails the array test and is split at commas into
        // "[draft]" and "later".
        const Json list = Json::parse(value.toStdString(), nullptr, false);
        if (list.is_array()) {
            QStringList tags;
            for (const Json& tag : list) {
                // An element may be a plain string or an object with a string "name"; anything
                // else becomes an empty name and is skipped below.
                const QString name = tag.is_string() ? QString::fromStdString(tag.get<std::string>()).trimmed()
                                     : tag.is_object() && tag.contains("name") && tag["name"].is_string()
                                         ? QString::fromStdString(tag["name"].get<std::string>()).trimmed()
                                         : QString();
                if (!name.isEmpty() && !tags.contains(name))
                    tags.append(name);
            }
            return tags;
        }
    }
    return detail::splitTags(value, u',');
}

// Reads the header again from the start of the data, then turns each row into a record by column
// name. `format` is taken on trust here; for archive entries no csvFormat() check comes first, so
// a file without a url column reports each data row as having no address. `where` names the
// archive entry in those reports.
void readCsvRows(const QByteArray& data, ImportBuilder& out, ImportFormat format, const QString& where = {})
{
    CsvReader reader(data, out.limits().maxFieldBytes);
    CsvRow row;
    if (!reader.next(row) || !row.error.isEmpty())
        throw FormatException(QStringLiteral("CSV 파일의 첫 줄(머리글)을 읽을 수 없어요"));
    const CsvColumns columns(row.fields);
    const QString prefix = where.isEmpty() ? QString() : where + QStringLiteral(": ");
    while (reader.next(row)) {
        // The reader has already moved past the broken row by itself, so it only needs reporting.
        if (!row.error.isEmpty()) {
            out.problem(row.line, QString(), prefix + row.error);
            continue;
        }
        if (row.fields.size() == 1 && row.fields[0].trimmed().isEmpty())
            continue;  // a blank line
        if (row.lines > 1 && row.fields.size() != columns.count()) {
            // A stray quote swallowed the lines after it: report this row, read on from the next line.
            out.problem(row.line, QString(), prefix + QStringLiteral("따옴표가 맞지 않아 이 줄을 읽을 수 없어요"));
            reader.resumeAfterFirstLine(row);
            continue;
        }
        ImportRecord record;
        record.line = row.line;
        switch (format) {
        // Pocket separates tags with '|', so a comma may be part of a tag.
        case ImportFormat::PocketCsv:
        case ImportFormat::PocketZip:
            record.url = columns.field(row, "url");
            record.title = detail::simplifiedTitle(columns.field(row, "title"));
            record.createdAt = detail::unixTime(columns.field(row, "time_added"));
            record.tags = detail::splitTags(columns.field(row, "tags"), u'|');
            break;
        case ImportFormat::RaindropCsv: {
            record.url = columns.field(row, "url");
            record.title = detail::simplifiedTitle(columns.field(row, "title"));
            record.note = columns.field(row, "note");
            record.description = columns.field(row, "excerpt");
            record.thumbnailUrl = columns.field(row, "cover");
            record.tags = detail::splitTags(columns.field(row, "tags"), u',');
            record.createdAt = detail::isoTime(columns.field(row, "created"));
            const QString folder = detail::folderPath(columns.field(row, "folder"));
            // "Unsorted" stands for no folder, so no collection is created for it and the record
            // keeps its default.
            if (folder.compare(QLatin1String("Unsorted"), Qt::CaseInsensitive) != 0)
                record.collection = out.collection(folder);
            break;
        }
        case ImportFormat::InstapaperCsv: {
            record.url = columns.field(row, "url");
            record.title = detail::simplifiedTitle(columns.field(row, "title"));
            record.description = columns.field(row, "selection");
            record.createdAt = detail::unixTime(columns.field(row, "timestamp"));
            record.tags = instapaperTags(columns.field(row, "tags"));
            // Unread, Archive and Starred are reading states, not folders.
            const QString folder = detail::folderPath(columns.field(row, "folder"));
            // Kept in lower case because the folder is lowered before the lookup.
            static const QStringList states = {QStringLiteral("unread"), QStringLiteral("archive"),
                                               QStringLiteral("starred")};
            if (!states.contains(folder.toLower()))
                record.collection = out.collection(folder);
            break;
        }
        // Title and collection are taken as written, apart from the outer trim: no inner spaces
        // are collapsed, and a '/' in a collection name isn't treated as a folder level.
        case ImportFormat::KeptoCsv:
            record.url = columns.field(row, "url");
            record.title = columns.field(row, "title");
            record.note = columns.field(row, "note");
            record.tags = detail::splitTags(columns.field(row, "tags"), u',');
            record.createdAt = detail::isoTime(columns.field(row, "created"));
            record.collection = out.collection(columns.field(row, "collection"));
            break;
        default:
            break;
        }
        // Checked after the switch so that all formats share the rule. A new collection named by
        // such a row has already been added and stays, even if no record uses it.
        if (record.url.isEmpty()) {
            out.problem(row.line, QString(), prefix + QStringLiteral("주소가 없어요"));
            continue;
        }
        out.add(std::move(record));
    }
}

// --- JSON formats --------------------------------------------------------------

constexpr int kMaxJsonNesting = 64;

// The parser builds nested values by recursion on the way out; refuse deep files first.
bool nestsTooDeep(const QByteArray& data)
{
    // A scan over raw bytes that keeps just a counter, so it uses no stack itself. Depth 64
    // passes; the 65th open bracket is refused.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (inString) {
            // Skips the escaped character, so \" doesn't end the string. Otherwise brackets in the
            // text after it would be counted as nesting.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The depth check must come before the parse. The parser is told not to throw, so a syntax error
// shows up as a discarded value and is turned into a FormatException that names the file.
Json parseJson(const QByteArray& data, const QString& what)
{
    if (nestsTooDeep(data))
        throw FormatException(QStringLiteral("%1 파일이 너무 깊게 중첩되어 있어요").arg(what));
    // Invalid UTF-8 is replaced rather than refused.
    const QByteArray clean = QString::fromUtf8(data).toUtf8();
    Json json = Json::parse(clean.constData(), clean.constData() + clean.size(), nullptr, false);
    if (json.is_discarded())
        throw FormatException(QStringLiteral("%1 파일이 올바른 JSON이 아니에요").arg(what));
    return json;
}

// A string member, or empty; a string past the field limit is reported by the caller.
QString member(const Json& object, const char* key, qint64 limit, bool* tooLong = nullptr, bool trim = true)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return QString();
    const std::string& value = found->get_ref<const std::string&>();
    // The limit counts UTF-8 bytes, not characters. The flag is only ever set, so one variable can
    // collect the result of many calls for the same entry.
    if (qint64(value.size()) > limit) {
        if (tooLong)
            *tooLong = true;
        return QString();
    }
    const QString text = QString::fromStdString(value);
    return trim ? text.trimmed() : text;
}

// Pinboard calls the title "description" and the user's note "extended", and separates tags with
// spaces. Entries are numbered from 1 with rejected ones included, so a reported number matches
// the position in the list.
void readPinboard(const Json& list, ImportBuilder& out)
{
    const qint64 limit = out.limits().maxFieldBytes;
    int index = 0;
    for (const Json& entry : list) {
        ++index;
        if (!entry.is_object()) {
            out.problem(index, QString(), QStringLiteral("항목을 읽을 수 없어요"));
            continue;
        }
        bool tooLong = false;
        ImportRecord record;
        record.line = index;
        record.url = member(entry, "href", limit, &tooLong);
        record.title = detail::simplifiedTitle(member(entry, "description", limit, &tooLong));
        record.note = member(entry, "extended", limit, &tooLong);
        // No flag is passed for the date: one that is too long or unreadable costs the date, not
        // the link.
        record.createdAt = detail::isoTime(member(entry, "time", limit));
        record.tags = detail::splitTags(member(entry, "tags", limit, &tooLong), u' ');
        if (tooLong) {
            out.problem(index, record.url, QStringLiteral("항목의 값이 너무 길어요"));
            continue;
        }
        if (record.url.isEmpty()) {
            out.problem(index, QString(), QStringLiteral("주소가 없어요"));
            continue;
        }
        out.add(std::move(record));
    }
}

// `index` belongs to the caller and runs on across the archive's metadata files, so the entry
// after a first file of 20 is numbered 21.
void readOmnivore(const Json& list, ImportBuilder& out, int& index)
{
    const qint64 limit = out.limits().maxFieldBytes;
    for (const Json& entry : list) {
        ++index;
        if (!entry.is_object()) {
            out.problem(index, QString(), QStringLiteral("항목을 읽을 수 없어요"));
            continue;
        }
        bool tooLong = false;
        ImportRecord record;
        record.line = index;
        record.url = member(entry, "url", limit, &tooLong);
        record.title = detail::simplifiedTitle(member(entry, "title", limit, &tooLong));
        // The page's own summary, not something the user wrote.
        record.description = member(entry, "description", limit, &tooLong);
        record.thumbnailUrl = member(entry, "thumbnail", limit, &tooLong);
        record.createdAt = detail::isoTime(member(entry, "savedAt", limit));
        const auto labels = entry.find("labels");
        if (labels != entry.end() && labels->is_array()) {
            for (const Json& label : *labels) {
                QString name;
                // Labels come as bare strings or as objects with a "name"; both end up trimmed and
                // without duplicates.
                if (label.is_string())
                    name = QString::fromStdString(label.get<std::string>()).trimmed();
                else if (label.is_object())
                    name = member(label, "name", limit, &tooLong);
                if (!name.isEmpty() && !record.tags.contains(name))
                    record.tags.append(name);
            }
        }
        if (tooLong) {
            out.problem(index, record.url, QStringLiteral("항목의 값이 너무 길어요"));
            continue;
        }
        if (record.url.isEmpty()) {
            out.problem(index, QString(), QStringLiteral("주소가 없어요"));
            continue;
        }
        out.add(std::move(record));
    }
}

// Accepts fractions and cuts them toward zero, so 3.7 gives 3.
std::optional<int> intMember(const Json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    // Has to come before the cast, as converting a double outside the range of int is undefined
    // behaviour.
    if (value < -2147483648.0 || value > 2147483647.0)
        return std::nullopt;
    return int(value);
}

// Reads the layout writeKeptoJson() produces. Text is mostly left untrimmed so that it returns as
// it was exported, and items are numbered across all collections, not afresh in each.
void readKepto(const Json& root, ImportBuilder& out)
{
    // Anything but the integer 1 is refused before a record is added, so a layout this code
    // doesn't know is never half imported.
    const auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer() || version->get<qint64>() != 1)
        throw FormatException(QStringLiteral("이 파일은 지원하지 않는 버전의 Kepto 내보내기예요"));
    const auto collections = root.find("collections");
    if (collections == root.end() || !collections->is_array())
        throw FormatException(QStringLiteral("Kepto 내보내기 파일에 컬렉션 목록이 없어요"));
    const qint64 limit = out.limits().maxFieldBytes;
    int index = 0;
    for (const Json& c : *collections) {
        if (!c.is_object())
            continue;
        // Our own export keeps collections apart even when two share a name.
        ImportCollection collection;
        collection.name = member(c, "name", limit, nullptr, false);
        collection.icon = member(c, "icon", limit);
        collection.color = member(c, "color", limit);
        collection.position = intMember(c, "position");
        // addCollection() is used because collection() would merge two of the same name. A
        // collection without a usable name isn't created, but its items are still read, with -1 as
        // their collection.
        const int target = collection.name.isEmpty() ? -1 : out.addCollection(std::move(collection));
        const auto items = c.find("items");
        if (items == c.end() || !items->is_array())
            continue;
        for (const Json& i : *items) {
            ++index;
            if (!i.is_object()) {
                out.problem(index, QString(), QStringLiteral("항목을 읽을 수 없어요"));
                continue;
            }
            bool tooLong = false;
            ImportRecord record;
            record.line = index;
            record.collection = target;
            record.url = member(i, "url", limit, &tooLong);
            record.title = member(i, "title", limit, &tooLong, false);
            record.note = member(i, "note", limit, &tooLong, false);
            record.description = member(i, "description", limit, &tooLong, false);
            record.thumbnailUrl = member(i, "thumbnail_url", limit, &tooLong, false);
            record.siteName = member(i, "site_name", limit, &tooLong, false);
            record.createdAt = detail::isoTime(member(i, "created_at", limit));
            const auto tags = i.find("tags");
            if (tags != i.end() && tags->is_array()) {
                for (const Json& tag : *tags) {
                    // Stored as written, with no trimming or removal of duplicates, unlike the
                    // tags of other formats.
                    if (tag.is_string())
                        record.tags.append(QString::fromStdString(tag.get<std::string>()));
                }
            }
            const auto highlights = i.find("highlights");
            if (highlights != i.end() && highlights->is_array())
                record.highlights = *highlights;
            const auto locked = i.find("is_locked");
            // Only a JSON true counts; null, a number or the string "true" leaves the item
            // unlocked.
            record.isLocked = locked != i.end() && locked->is_boolean() && locked->get<bool>();
            // Blob and salt are carried over untouched, without trimming. If either passes the
            // field limit the whole item is reported, rather than imported with its sealed part
            // missing.
            record.encryptedBlob = member(i, "encrypted_blob", limit, &tooLong, false);
            record.encryptionSalt = member(i, "encryption_salt", limit, &tooLong, false);
            record.position = intMember(i, "position");
            if (tooLong) {
                out.problem(index, record.url, QStringLiteral("항목의 값이 너무 길어요"));
                continue;
            }
            if (record.url.isEmpty()) {
                out.problem(index, QString(), QStringLiteral("주소가 없어요"));
                continue;
            }
            out.add(std::move(record));
        }
    }
}

// --- plain text ------------------------------------------------------------------

void readPlainText(const QByteArray& data, ImportBuilder& out)
{
    // The byte order mark would otherwise become part of the first address.
    qsizetype pos = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int line = 0;
    while (pos < data.size()) {
        ++line;
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const qsizetype length = end - pos;
        // Tested on the raw length, before the line is decoded, so an overlong line costs one
        // problem and no conversion.
        if (length > out.limits().maxFieldBytes) {
            out.problem(line, QString(), QStringLiteral("줄이 너무 길어요"));
        } else {
            const QString address = QString::fromUtf8(data.constData() + pos, length).trimmed();
            // Blank lines and lines starting with '#' are skipped but still counted. Other lines
            // become records whether or not they look like an address. The trim above also removes
            // the '\r' of CRLF files.
            if (!address.isEmpty() && !address.startsWith(u'#')) {
                ImportRecord record;
                record.line = line;
                record.url = address;
                out.add(std::move(record));
            }
        }
        pos = end + 1;
    }
}

// --- recognising the format ------------------------------------------------------

QByteArray head(const QByteArray& data, qsizetype size) { return data.left(size).toLower(); }

// The first line that is neither blank nor a '#' comment decides alone; later lines aren't looked
// at. The search gives up after 1000 lines and views at most 4096 bytes of each, so large input
// stays cheap.
bool looksLikeAddressList(const QByteArray& data)
{
    qsizetype pos = 0;
    for (int seen = 0; pos < data.size() && seen < 1000; ++seen) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const QByteArray line = data.mid(pos, qMin<qsizetype>(end - pos, 4096)).trimmed();
        pos = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray lower = line.toLower();
        return lower.contains("://") || lower.startsWith("www.");
    }
    return false;
}

// Only the part after the last '/' counts, so "export/metadata_1.json" matches at any folder
// depth. The test is case-sensitive, unlike the one for CSV entries.
bool isOmnivoreEntry(const QString& name)
{
    const QString base = name.section(u'/', -1);
    return base.startsWith(QLatin1String("metadata_")) && base.endsWith(QLatin1String(".json"));
}

bool isCsvEntry(const QString& name) { return name.section(u'/', -1).endsWith(QLatin1String(".csv"), Qt::CaseInsensitive); }

} // namespace

namespace detail {

void readZipArchive(const QByteArray& data, ImportBuilder& out, ImportFormat format)
{
    ZipReader zip(data, out.limits().maxZipEntries, out.limits().maxExpandedBytes);
    // Shared by all metadata files, so that entry numbers don't restart with each one.
    int index = 0;
    for (const ZipEntry& entry : zip.entries()) {
        const bool wanted = format == ImportFormat::OmnivoreZip ? isOmnivoreEntry(entry.name) : isCsvEntry(entry.name);
        if (!wanted)
            continue;
        QByteArray contents;
        try {
            contents = zip.read(entry);
        } catch (const ReadLimitExceeded&) {
            throw;  // the expanded-size limit stops the whole file; a single broken entry does not
        } catch (const FormatException& error) {
            out.problem(0, QString(), error.message());
            continue;
        }
        try {
            if (format == ImportFormat::OmnivoreZip) {
                const Json list = parseJson(contents, entry.name);
                if (!list.is_array())
                    throw FormatException(QStringLiteral("%1 파일의 형식이 올바르지 않아요").arg(entry.name));
                readOmnivore(list, out, index);
            } else {
                readCsvRows(contents, out, ImportFormat::PocketZip, entry.name);
            }
        } catch (const ReadLimitExceeded&) {
            // Too many records ends the import as a whole; going on to the next entry could only
            // hit the same limit again.
            throw;
        } catch (const FormatException& error) {
            out.problem(0, QString(), entry.name + QStringLiteral(": ") + error.message());
        }
    }
}

} // namespace detail

// Each branch either returns a result or throws, apart from a CSV header that isn't recognised,
// which falls through to the address list test. Readers of text formats get the whole of `bytes`,
// not the part after `start`, so that reported line numbers match the file.
ImportFile readImportFile(const QByteArray& bytes, const ReadLimits& limits)
{
    if (bytes.size() > limits.maxFileBytes)
        throw FormatException(QStringLiteral("파일이 너무 커요 (최대 %1MB)").arg(limits.maxFileBytes / (1024 * 1024)));

    if (ZipReader::looksLikeZip(bytes)) {
        const ZipReader zip(bytes, limits.maxZipEntries, limits.maxExpandedBytes);
        const auto& entries = zip.entries();
        ImportFormat format;
        // Metadata files are looked for first, so an archive holding both kinds is read as
        // Omnivore and its CSV files are ignored.
        if (std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) { return isOmnivoreEntry(e.name); }))
            format = ImportFormat::OmnivoreZip;
        else if (std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) { return isCsvEntry(e.name); }))
            format = ImportFormat::PocketZip;
        else
            throw FormatException(QStringLiteral("ZIP 파일 안에 가져올 수 있는 파일이 없어요"));
        ImportBuilder out(format, limits);
        detail::readZipArchive(bytes, out, format);
        return out.take();
    }

    // Some Windows tools write UTF-16 with a byte order mark; every reader takes UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        // One unit per byte pair, less the mark: 10 bytes give 4 units, and an odd last byte is
        // dropped. The mark takes two bytes, so the size can't go below zero.
        QString text(bytes.size() / 2 - 1, Qt::Uninitialized);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + 2;
        // Builds each unit from its bytes by hand, so the result doesn't depend on this machine's
        // byte order: 00 AC in a little-endian file and AC 00 in a big-endian one both give
        // U+AC00.
        for (qsizetype i = 0; i < text.size(); ++i, p += 2)
            text[i] = QChar(little ? ushort(p[0] | (p[1] << 8)) : ushort((p[0] << 8) | p[1]));
        // Recurses once at most, as UTF-8 never contains the bytes FF or FE. The size limit
        // applies again to the converted text, and Korean grows from two bytes a character to
        // three.
        return readImportFile(text.toUtf8(), limits);
    }

    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' || bytes[start] == '\n'))
        ++start;
    if (start == bytes.size())
        throw FormatException(QStringLiteral("파일이 비어 있어요"));
    const char first = bytes[start];

    if (first == '<') {
        const QByteArray top = head(bytes, 64 * 1024);
        const bool bookmarks = top.contains("netscape-bookmark-file");
        // HTML without the Netscape marker is taken as Pocket only if time_added appears in the
        // first 64 KB; all other markup goes through as a bookmark file. The searched words are in
        // lower case because head() lowers the text.
        const ImportFormat format =
            !bookmarks && top.contains("time_added") ? ImportFormat::PocketHtml : ImportFormat::BookmarkHtml;
        ImportBuilder out(format, limits);
        detail::readBookmarkHtml(bytes, out);
        return out.take();
    }

    if (first == '{' || first == '[') {
        const Json json = parseJson(bytes.mid(start), QStringLiteral("JSON"));
        // The object test must come first, since value() throws on other JSON types. A missing
        // "format" compares as null and so doesn't match.
        if (json.is_object() && json.value("format", Json()) == "kepto") {
            ImportBuilder out(ImportFormat::KeptoJson, limits);
            readKepto(json, out);
            return out.take();
        }
        // An empty list is accepted and gives an import with no records. One object with "href" is
        // enough to choose this reader, which then reports the entries that don't fit.
        if (json.is_array() && (json.empty() || std::any_of(json.begin(), json.end(), [](const Json& e) {
                                    return e.is_object() && e.contains("href");
                                }))) {
            ImportBuilder out(ImportFormat::PinboardJson, limits);
            readPinboard(json, out);
            return out.take();
        }
        // Text that opens with a bracket or brace stops here and is never tried as CSV or as an
        // address list.
        throw FormatException(QStringLiteral("이 JSON 파일의 형식을 알 수 없어요"));
    }

    {
        // Reads the header only to recognise the format; readCsvRows() starts again from the
        // beginning with its own reader.
        CsvReader reader(bytes, limits.maxFieldBytes);
        CsvRow header;
        if (reader.next(header) && header.error.isEmpty()) {
            if (const auto format = csvFormat(CsvColumns(header.fields))) {
                ImportBuilder out(*format, limits);
                readCsvRows(bytes, out, *format);
                return out.take();
            }
        }
    }

    // Looks at no more than the first megabyte. A CSV file with unknown columns, say "name,link",
    // also gets here and is refused because its first line holds no address.
    if (looksLikeAddressList(bytes.mid(start, 1 << 20))) {
        ImportBuilder out(ImportFormat::PlainText, limits);
        readPlainText(bytes, out);
        return out.take();
    }
    throw FormatException(QStringLiteral("이 파일의 형식을 알 수 없어요"));
}

QString formatDisplayName(ImportFormat format)
{
    // Has no default case, so compilers can warn when a new format lacks a name. The empty string
    // after the switch covers values outside the enum.
    switch (format) {
    case ImportFormat::BookmarkHtml:
        return QStringLiteral("브라우저 북마크 (HTML)");
    case ImportFormat::PocketCsv:
        return QStringLiteral("Pocket CSV");
    case ImportFormat::PocketZip:
        return QStringLiteral("Pocket ZIP");
    case ImportFormat::PocketHtml:
        return QStringLiteral("Pocket HTML");
    case ImportFormat::RaindropCsv:
        return QStringLiteral("Raindrop CSV");
    case ImportFormat::InstapaperCsv:
        return QStringLiteral("Instapaper CSV");
    case ImportFormat::PinboardJson:
        return QStringLiteral("Pinboard JSON");
    case ImportFormat::OmnivoreZip:
        return QStringLiteral("Omnivore ZIP");
    case ImportFormat::PlainText:
        return QStringLiteral("주소 목록 (텍스트)");
    case ImportFormat::KeptoJson:
        return QStringLiteral("Kepto JSON");
    case ImportFormat::KeptoCsv:
        return QStringLiteral("Kepto CSV");
    }
    return QString();
}

// Stricter than the CSV, JSON and text readers above, which keep any address that isn't empty.
// Accepts http and https in any letter case and ignores outer spaces.
bool isSavableAddress(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (!trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    // Checked by hand because QUrl's default tolerant parsing accepts a space in a path and
    // encodes it.
    if (std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const QUrl parsed(trimmed);
    return parsed.isValid() && !parsed.host().isEmpty();
}

} // namespace kepto::interchange
