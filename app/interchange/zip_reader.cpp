/*
 * Reads a ZIP archive from memory in two stages. The constructor finds the end record at the back
 * of the data, follows it to the central directory and lists the entries. read then takes one of
 * these, locates its bytes through its local header, copies or inflates them and compares the
 * checksum. All reads of one reader draw on a single budget of expanded bytes, so what one entry
 * uses is no longer there for the next.
 */
#include "interchange/zip_reader.h"

#include "core/errors.h"

#include <zlib.h>

namespace kepto::interchange {
namespace {

// The numbers are stored low byte first, so 0x04034b50 appears in the data as "PK", 3, 4, the
// start looksLikeZip tests for.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kEndOfDirectory = 0x06054b50;

// Built byte by byte, so neither the machine's byte order nor alignment matters. Callers check
// beforehand that the bytes exist.
quint16 u16(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

quint32 u32(const QByteArray& d, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(d.constData() + at);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit after moving up 24 bits.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

[[noreturn]] void broken()
{
    throw FormatException(QStringLiteral("ZIP 파일이 손상되어 읽을 수 없어요"));
}

// Nothing is ever written to disk, but such a name is a sign of a crafted archive.
bool isUnsafeName(const QString& name)
{
    if (name.startsWith(u'/') || name.startsWith(u'\\') || (name.size() >= 2 && name[1] == u':'))
        return true;
    // Backslashes count as separators too, so "a\..\b" is refused, while "a..b" passes because
    // only a whole part equal to ".." matches.
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    return parts.contains(QStringLiteral(".."));
}

} // namespace

// The second signature is the end record, which comes first in an archive without entries.
bool ZipReader::looksLikeZip(const QByteArray& data)
{
    return data.startsWith("PK\x03\x04") || data.startsWith("PK\x05\x06");
}

// The reader keeps a reference to the data, not a copy, so the array must outlive it.
ZipReader::ZipReader(const QByteArray& data, int maxEntries, qint64 maxExpandedBytes)
    : m_data(data)
    , m_budget(maxExpandedBytes)
{
    // The end record sits in the last 22 bytes plus a comment of up to 64 KiB.
    const qsizetype n = data.size();
    qsizetype end = -1;
    // Searches backwards from the last place the 22-byte record fits. Shorter data never enters
    // the loop and ends as broken.
    for (qsizetype at = n - 22; at >= 0 && at >= n - 22 - 0xFFFF; --at) {
        if (u32(data, at) == kEndOfDirectory) {
            end = at;
            break;
        }
    }
    if (end < 0)
        broken();
    const quint16 count = u16(data, end + 10);
    const quint32 directorySize = u32(data, end + 12);
    const quint32 directoryOffset = u32(data, end + 16);
    // These all-ones values mark fields whose real numbers are in ZIP64 records. Tested before the
    // entry limit, so such a file gets the message about its format.
    if (count == 0xFFFF || directoryOffset == 0xFFFFFFFFu)
        throw FormatException(QStringLiteral("이 ZIP 형식(ZIP64)은 읽을 수 없어요"));
    if (count > maxEntries)
        throw ReadLimitExceeded(QStringLiteral("ZIP 파일에 항목이 너무 많아요 (최대 %1개)").arg(maxEntries));
    // Added in 64 bits, as two large 32-bit values could wrap round and pass.
    if (qint64(directoryOffset) + directorySize > end)
        broken();

    qsizetype at = directoryOffset;
    m_entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (at + 46 > end || u32(data, at) != kCentralHeader)
            broken();
        ZipEntry entry;
        entry.flags = u16(data, at + 8);
        entry.method = u16(data, at + 10);
        entry.crc = u32(data, at + 16);
        entry.compressedSize = u32(data, at + 20);
        entry.size = u32(data, at + 24);
        const quint16 nameLength = u16(data, at + 28);
        const quint16 extraLength = u16(data, at + 30);
        const quint16 commentLength = u16(data, at + 32);
        entry.localHeaderOffset = u32(data, at + 42);
        if (at + 46 + nameLength > end)
            broken();
        entry.name = QString::fromUtf8(data.constData() + at + 46, nameLength);
        if (isUnsafeName(entry.name))
            throw FormatException(QStringLiteral("ZIP 파일에 안전하지 않은 경로가 있어요: %1").arg(entry.name));
        // The three variable parts follow the 46 fixed bytes; the next round checks that the new
        // position still has room for a header.
        at += 46 + nameLength + extraLength + commentLength;
        m_entries.append(entry);
    }
}

QByteArray ZipReader::read(const ZipEntry& entry)
{
    const QString broken = QStringLiteral("ZIP 안의 %1 파일이 손상되었어요").arg(entry.name);
    const qsizetype header = entry.localHeaderOffset;
    if (header + 30 > m_data.size() || u32(m_data, header) != kLocalHeader)
        throw FormatException(broken);
    if (entry.flags & 0x1)
        throw FormatException(QStringLiteral("ZIP 안의 %1 파일이 암호로 잠겨 있어요").arg(entry.name));
    // The lengths come from the local header, as its extra field may differ in size from the one
    // in the central directory.
    const qsizetype start = header + 30 + u16(m_data, header + 26) + u16(m_data, header + 28);
    if (start + qint64(entry.compressedSize) > m_data.size())
        throw FormatException(broken);
    const auto* input = reinterpret_cast<const Bytef*>(m_data.constData() + start);
    const QString tooBig = QStringLiteral("ZIP 파일을 풀면 너무 커요");

    QByteArray out;
    if (entry.method == 0) {
        // Stored bytes are not compressed, so their size is known and can be checked before
        // copying.
        if (entry.compressedSize > m_budget)
            throw ReadLimitExceeded(tooBig);
        out = QByteArray(reinterpret_cast<const char*>(input), qsizetype(entry.compressedSize));
    } else if (entry.method == 8) {
        z_stream stream{};
        // Negative window bits select raw deflate data, which is how ZIP stores it, without a zlib
        // header.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            throw FormatException(broken);
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = entry.compressedSize;
        // The declared size is only a hint: the budget is checked as bytes come out.
        out.resize(qsizetype(qMin<qint64>(qMax<quint32>(entry.size, 4096), qMin<qint64>(m_budget, 64 << 20)) + 1));
        int status = Z_OK;
        qsizetype produced = 0;
        while (status != Z_STREAM_END) {
            if (produced == out.size()) {
                if (produced > m_budget) {
                    inflateEnd(&stream);
                    throw ReadLimitExceeded(tooBig);
                }
                out.resize(qsizetype(qMin<qint64>(produced * 2, m_budget + 1)));
            }
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            // zlib counts in 32 bits, so one call is offered at most 1 GiB.
            stream.avail_out = uInt(qMin<qsizetype>(out.size() - produced, 1 << 30));
            const uInt before = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            produced += before - stream.avail_out;
            if (produced > m_budget) {
                inflateEnd(&stream);
                throw ReadLimitExceeded(tooBig);
            }
            if (status != Z_OK && status != Z_STREAM_END) {
                inflateEnd(&stream);
                throw FormatException(broken);
            }
            // Input used up with output space left means the stream was cut off. With a full
            // buffer, zlib may still hold output, so the loop grows it and goes on.
            if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
                inflateEnd(&stream);
                throw FormatException(broken);
            }
        }
        inflateEnd(&stream);
        out.truncate(produced);
    } else {
        throw FormatException(QStringLiteral("ZIP 안의 %1 파일은 지원하지 않는 방식으로 압축되어 있어요").arg(entry.name));
    }
    if (crc32(0L, reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size())) != entry.crc)
        throw FormatException(broken);
    // After a 600-byte entry, a budget of 1000 leaves 400 for later reads. Reading the same entry
    // again is charged again.
    m_budget -= out.size();
    return out;
}

} // namespace kepto::interchange
