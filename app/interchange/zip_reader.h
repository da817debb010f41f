#pragma once
// Reads ZIP archives held in memory (stored and deflated entries), within limits.

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kepto::interchange {

// A limit of ReadLimits was passed: the whole file is refused, not just one part.
class ReadLimitExceeded : public FormatException {
public:
    using FormatException::FormatException;
};

struct ZipEntry {
    QString name;
    quint16 method = 0;
    quint16 flags = 0;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    quint32 localHeaderOffset = 0;
};

class ZipReader {
public:
    // Reads the central directory. Throws FormatException (Korean) when the data is
    // not a ZIP archive, holds more than `maxEntries` entries, or names a path
    // with ".." or an absolute one.
    ZipReader(const QByteArray& data, int maxEntries, qint64 maxExpandedBytes);

    const QList<ZipEntry>& entries() const { return m_entries; }

    // The entry's contents. Every entry read counts against the expanded-size
    // limit, checked while inflating. Throws FormatException when the entry is
    // broken, encrypted or of an unknown method, or the limit is passed.
    QByteArray read(const ZipEntry& entry);

    static bool looksLikeZip(const QByteArray& data);

private:
    const QByteArray& m_data;
    qint64 m_budget;
    QList<ZipEntry> m_entries;
};

} // namespace kepto::interchange
