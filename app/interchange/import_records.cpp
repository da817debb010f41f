/*
 * Packs import records into shared byte blocks and rebuilds them on demand. append turns the texts
 * to UTF-8, asks room for one contiguous stretch, copies url, title, note and tags into it, and
 * keeps the lengths and position in a small row. at walks the same stretch in the same order, so
 * the two must change together. Fields that few records carry go to a side list that the row
 * points to by index.
 */
#include "interchange/import_file.h"

#include <cstring>

namespace kepto::interchange {

namespace {

// Text goes into blocks of this size; a record larger than one gets a block of its own.
constexpr qsizetype kBlockBytes = 1 << 20;

// Writes each tag as a four-byte length followed by its UTF-8 bytes, and moves the caller's
// pointer past them. The tags "ab" and "c" take 4 + 2 + 4 + 1 = 11 bytes, the sum append reserves
// as tagBytes. The lengths go through memcpy because they can land on any address.
void putTags(char*& at, const QList<QByteArray>& tags)
{
    for (const QByteArray& tag : tags) {
        const quint32 length = quint32(tag.size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        std::memcpy(at, tag.constData(), size_t(tag.size()));
        at += tag.size();
    }
}

// Reverses putTags, stopping when fewer bytes remain than a length needs. Zero bytes give an empty
// list.
QStringList tagsFrom(const char* at, qsizetype bytes)
{
    QStringList tags;
    const char* end = at + bytes;
    while (end - at >= qsizetype(sizeof(quint32))) {
        quint32 length = 0;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        tags.append(QString::fromUtf8(at, qsizetype(length)));
        at += length;
    }
    return tags;
}

}  // namespace

ImportRecords::ImportRecords(std::initializer_list<ImportRecord> records)
{
    m_rows.reserve(qsizetype(records.size()));
    for (const ImportRecord& record : records)
        append(record);
}

// Only the last block is tried, so space left at the end of earlier ones stays empty. The caller
// must fill all the bytes it asked for, since resize leaves them unset. The place is handed out as
// block number and offset, which still hold after the list of blocks grows.
char* ImportRecords::room(qsizetype bytes, qint32& block, qint32& offset)
{
    if (m_blocks.isEmpty() || m_blocks.last().capacity() - m_blocks.last().size() < bytes) {
        QByteArray fresh;
        fresh.reserve(std::max(bytes, kBlockBytes));
        m_blocks.append(std::move(fresh));
    }
    QByteArray& last = m_blocks.last();
    block = qint32(m_blocks.size() - 1);
    // Taken before the resize, while the size still marks the end of the previous record.
    offset = qint32(last.size());
    last.resize(last.size() + bytes);  // within the capacity: never moves the block
    return last.data() + offset;
}

void ImportRecords::append(const ImportRecord& record)
{
    // Encoded first because the space is reserved in bytes, which can outnumber the characters.
    const QByteArray url = record.url.toUtf8();
    const QByteArray title = record.title.toUtf8();
    const QByteArray note = record.note.toUtf8();
    QList<QByteArray> tags;
    qsizetype tagBytes = 0;
    for (const QString& tag : record.tags) {
        tags.append(tag.toUtf8());
        tagBytes += qsizetype(sizeof(quint32)) + tags.last().size();
    }

    Row row{};
    row.createdMs = record.createdAt ? record.createdAt->toMSecsSinceEpoch() : kNoTime;
    row.line = record.line;
    row.collection = record.collection;
    row.urlBytes = qint32(url.size());
    row.titleBytes = qint32(title.size());
    row.noteBytes = qint32(note.size());
    row.tagBytes = qint32(tagBytes);
    char* at = room(url.size() + title.size() + note.size() + tagBytes, row.block, row.offset);
    for (const QByteArray* part : {&url, &title, &note}) {
        std::memcpy(at, part->constData(), size_t(part->size()));
        at += part->size();
    }
    putTags(at, tags);

    // A position of 0 still counts as set, since the test is whether the optional holds a value.
    const bool plain = record.description.isEmpty() && record.thumbnailUrl.isEmpty() && record.siteName.isEmpty()
                       && record.encryptedBlob.isEmpty() && record.encryptionSalt.isEmpty()
                       && record.highlights.is_null() && !record.isLocked && !record.position;
    row.extra = -1;
    if (!plain) {
        row.extra = qint32(m_extras.size());
        m_extras.append(Extra{record.description, record.thumbnailUrl, record.siteName, record.encryptedBlob,
                              record.encryptionSalt, record.highlights, record.isLocked, record.position});
    }
    m_rows.append(row);
}

// The index must be in range; value is the checked variant. Only lengths separate the texts, so
// each one read moves the pointer to the start of the next.
ImportRecord ImportRecords::at(qsizetype index) const
{
    const Row& row = m_rows.at(index);
    const char* at = m_blocks.at(row.block).constData() + row.offset;
    ImportRecord record;
    record.line = row.line;
    record.collection = row.collection;
    record.url = QString::fromUtf8(at, row.urlBytes);
    at += row.urlBytes;
    record.title = QString::fromUtf8(at, row.titleBytes);
    at += row.titleBytes;
    record.note = QString::fromUtf8(at, row.noteBytes);
    at += row.noteBytes;
    record.tags = tagsFrom(at, row.tagBytes);
    if (row.createdMs != kNoTime)
        record.createdAt = QDateTime::fromMSecsSinceEpoch(row.createdMs, Qt::UTC);
    if (row.extra >= 0) {
        const Extra& extra = m_extras.at(row.extra);
        record.description = extra.description;
        record.thumbnailUrl = extra.thumbnailUrl;
        record.siteName = extra.siteName;
        record.encryptedBlob = extra.encryptedBlob;
        record.encryptionSalt = extra.encryptionSalt;
        record.highlights = extra.highlights;
        record.isLocked = extra.isLocked;
        record.position = extra.position;
    }
    return record;
}

ImportRecord ImportRecords::value(qsizetype index) const
{
    return index >= 0 && index < size() ? at(index) : ImportRecord{};
}

// Works without reading other lengths because the url comes first in the record's stretch.
QString ImportRecords::url(qsizetype index) const
{
    const Row& row = m_rows.at(index);
    return QString::fromUtf8(m_blocks.at(row.block).constData() + row.offset, row.urlBytes);
}

int ImportRecords::collection(qsizetype index) const
{
    return m_rows.at(index).collection;
}

}  // namespace kepto::interchange
