#pragma once
// What an import file holds, read into one shape whatever its format.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>
#include <optional>

namespace kepto::interchange {

enum class ImportFormat {
    BookmarkHtml,   // Netscape bookmark file (browsers, and other services' HTML exports)
    PocketCsv,
    PocketZip,      // a ZIP of part_*.csv files
    PocketHtml,     // the older <li><a href time_added tags> export
    RaindropCsv,
    InstapaperCsv,
    PinboardJson,
    OmnivoreZip,    // a ZIP of metadata_*.json files
    PlainText,      // one address per line
    KeptoJson,      // our own export
    KeptoCsv,       // our own CSV export (collection,title,url,note,tags,created)
};

// A collection named by the file. Nested folders arrive as one name, their path joined by " / ".
struct ImportCollection {
    QString name;
    // Our own export only; empty or absent means the defaults.
    QString icon;
    QString color;
    std::optional<int> position;
};

struct ImportRecord {
    int line = 0;                        // where in the file (line, or entry number), for the report
    QString url;                         // as written (trimmed); may be unsavable, the importer decides
    QString title;                       // empty: the file has none
    QString note;                        // empty: none
    QStringList tags;                    // trimmed, non-empty, order kept
    std::optional<QDateTime> createdAt;  // UTC
    int collection = -1;                 // index into ImportFile::collections; -1: no folder

    // Our own export only.
    QString description;
    QString thumbnailUrl;
    QString siteName;
    nlohmann::ordered_json highlights;  // null when none
    bool isLocked = false;
    QString encryptedBlob;
    QString encryptionSalt;
    std::optional<int> position;
};

// A file's records, kept packed: its text in UTF-8 in large blocks, one small row per record,
// and the fields only our own export carries aside. As separate strings a large file's links
// would take several times the file's size. Reading a record gives a copy; copies of the list
// share its data.
class ImportRecords {
public:
    ImportRecords() = default;
    ImportRecords(std::initializer_list<ImportRecord> records);

    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    ImportRecord at(qsizetype index) const;
    ImportRecord operator[](qsizetype index) const { return at(index); }
    // An empty record when out of range.
    ImportRecord value(qsizetype index) const;
    ImportRecord first() const { return at(0); }
    ImportRecord last() const { return at(size() - 1); }
    // One field, without decoding the rest.
    QString url(qsizetype index) const;
    int collection(qsizetype index) const;

    void append(const ImportRecord& record);
    void reserve(qsizetype records) { m_rows.reserve(records); }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ImportRecord;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = ImportRecord;
        const_iterator(const ImportRecords* list, qsizetype index) : m_list(list), m_index(index) {}
        ImportRecord operator*() const { return m_list->at(m_index); }
        const_iterator& operator++() { ++m_index; return *this; }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
    private:
        const ImportRecords* m_list;
        qsizetype m_index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Row {
        qint64 createdMs;        // kNoTime: none
        qint32 line;
        qint32 collection;
        qint32 block;            // index into m_blocks
        qint32 offset;           // of the url within the block; title, note and tags follow it
        qint32 urlBytes, titleBytes, noteBytes, tagBytes;
        qint32 extra;            // index into m_extras; -1: none
    };
    struct Extra {
        QString description, thumbnailUrl, siteName, encryptedBlob, encryptionSalt;
        nlohmann::ordered_json highlights;
        bool isLocked = false;
        std::optional<int> position;
    };
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    char* room(qsizetype bytes, qint32& block, qint32& offset);

    QList<Row> m_rows;
    QList<QByteArray> m_blocks;
    QList<Extra> m_extras;
};

// A row that could not be read; it is skipped and reported, the rest goes on.
struct ImportProblem {
    int line = 0;
    QString url;      // what could be made out of the row, may be empty
    QString reason;   // Korean, shown to the user
};

struct ImportFile {
    ImportFormat format = ImportFormat::PlainText;
    QList<ImportCollection> collections;
    ImportRecords records;
    QList<ImportProblem> problems;
};

// Every reader stops at these; a file past them is refused with a clear message.
struct ReadLimits {
    qint64 maxFileBytes = 200LL * 1024 * 1024;
    qint64 maxExpandedBytes = 1024LL * 1024 * 1024;  // all ZIP entries together, once inflated
    int maxZipEntries = 10000;
    int maxDepth = 256;                              // folder nesting (deeper folders join their parent)
    qint64 maxFieldBytes = 1024 * 1024;              // one CSV field, one text line, one JSON string
    int maxRecords = 1000000;
};

// Reads a file in any supported format, recognised from its content, never its name.
// Throws FormatException with a Korean message when the file as a whole cannot be read.
ImportFile readImportFile(const QByteArray& bytes, const ReadLimits& limits = {});

// The format's name as the user reads it ("브라우저 북마크 (HTML)", "Pocket CSV", ...).
QString formatDisplayName(ImportFormat format);

// Only http and https addresses can be saved.
bool isSavableAddress(const QString& url);

}  // namespace kepto::interchange
