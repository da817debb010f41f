#pragma once
// The format readers behind readImportFile, and what they share.

#include "interchange/import_file.h"
#include "interchange/zip_reader.h"

#include <QHash>

namespace kepto::interchange::detail {

// Gathers one file's collections, records and problems, within the limits.
class ImportBuilder {
public:
    ImportBuilder(ImportFormat format, const ReadLimits& limits);

    const ReadLimits& limits() const { return m_limits; }

    // The index of the collection of this name, added when new; -1 for an empty name.
    int collection(const QString& name);
    // Always a new collection, even when one of that name exists.
    int addCollection(ImportCollection collection);
    ImportCollection& collectionAt(int index) { return m_file.collections[index]; }
    // Throws ReadLimitExceeded past ReadLimits::maxRecords. The record stays open to changes,
    // through lastRecord(), until the next one is added.
    ImportRecord& add(ImportRecord&& record);
    ImportRecord& lastRecord() { return *m_open; }
    void problem(int line, const QString& url, const QString& reason);
    // Room for this many records, to spare the list regrowing (and holding two copies) on large files.
    void reserve(qsizetype records);
    qsizetype recordCount() const { return m_file.records.size() + (m_open ? 1 : 0); }

    ImportFile take();

private:
    ReadLimits m_limits;
    ImportFile m_file;
    std::optional<ImportRecord> m_open;
    QHash<QString, int> m_collectionIndex;
};

// Time fields: a bad or missing one is simply absent.
std::optional<QDateTime> unixTime(QStringView text);
std::optional<QDateTime> isoTime(const QString& text);

// Trimmed, non-empty, first occurrence kept.
QStringList splitTags(QStringView text, QChar separator);
// Whitespace runs (newlines included) become one space; ends trimmed.
QString simplifiedTitle(const QString& text);
// "A/B", "A / B" -> "A / B"
QString folderPath(const QString& text);

void readBookmarkHtml(const QByteArray& data, ImportBuilder& out);
void readZipArchive(const QByteArray& data, ImportBuilder& out, ImportFormat format);

} // namespace kepto::interchange::detail
