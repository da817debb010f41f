/*
 * Appends each source to the archive as a local header, its name and its body, while the matching
 * central directory records gather in a second buffer that goes behind the last body, followed by
 * the end record. Everything is written in 16- and 32-bit fields with no ZIP64 form, so sizes,
 * offsets and the entry count must fit them. The checksum and the compressed size are taken from
 * the real bytes even when a false size is declared.
 */
#pragma once
// Builds small ZIP archives in memory for tests and fuzz seeds.

#include <QByteArray>
#include <QList>
#include <QString>

#include <zlib.h>

namespace kepto::test {

struct ZipSource {
    QString name;
    QByteArray data;
    bool deflate = true;
    // Set: the sizes written into the headers, instead of the true ones (for lying archives).
    qint64 declaredSize = -1;
};

inline QByteArray deflateRaw(const QByteArray& data)
{
    // Negative window bits make zlib emit a bare deflate stream without its own header and
    // trailer, which is the form a ZIP entry holds.
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for these settings, so a single Z_FINISH call can end the
    // stream; the surplus is cut off by total_out.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

inline QByteArray zipArchive(const QList<ZipSource>& sources)
{
    // Low byte first, and u32 writes its low half first: 0x04034b50 comes out as 50 4b 03 04.
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](QByteArray& b, quint32 v) { u16(b, v & 0xFFFF); u16(b, v >> 16); };
    QByteArray out, directory;
    for (const ZipSource& source : sources) {
        const QByteArray name = source.name.toUtf8();
        const QByteArray body = source.deflate ? deflateRaw(source.data) : source.data;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(source.data.constData()), uInt(source.data.size())));
        const quint32 size = quint32(source.declaredSize >= 0 ? source.declaredSize : source.data.size());
        const quint32 offset = quint32(out.size());
        u32(out, 0x04034b50); u16(out, 20); u16(out, 0); u16(out, source.deflate ? 8 : 0); u16(out, 0); u16(out, 0);
        u32(out, crc); u32(out, quint32(body.size())); u32(out, size); u16(out, quint32(name.size())); u16(out, 0);
        out += name;
        out += body;
        u32(directory, 0x02014b50); u16(directory, 20); u16(directory, 20); u16(directory, 0);
        u16(directory, source.deflate ? 8 : 0); u16(directory, 0); u16(directory, 0);
        u32(directory, crc); u32(directory, quint32(body.size())); u32(directory, size);
        u16(directory, quint32(name.size())); u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0);
        u32(directory, 0); u32(directory, offset);
        directory += name;
    }
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, quint32(sources.size())); u16(out, quint32(sources.size()));
    u32(out, quint32(directory.size())); u32(out, directoryOffset); u16(out, 0);
    return out;
}

} // namespace kepto::test
