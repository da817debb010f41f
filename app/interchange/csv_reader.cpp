/*
 * Splits comma-separated bytes into rows, one for each call to next(), where quoted fields may
 * hold commas, line breaks and doubled quotes. A faulty row comes back with an error and no
 * fields, and reading resumes on the line after its first, so one stray quote does not swallow the
 * rest. The start of the latest row and a running line number carry over between calls. Fields are
 * returned as raw bytes.
 */
#include "interchange/csv_reader.h"

#include <cstring>

namespace kepto::interchange {

CsvReader::CsvReader(const QByteArray& data, qint64 maxFieldBytes)
    : m_data(data)
    , m_maxField(maxFieldBytes)
{
    // Skips the UTF-8 byte order mark, which would otherwise become part of the first field.
    if (m_data.startsWith("\xEF\xBB\xBF"))
        m_pos = 3;
}

void CsvReader::skipToLineAfter(qsizetype from)
{
    const char* begin = m_data.constData();
    const void* nl = std::memchr(begin + from, '\n', size_t(m_data.size() - from));
    m_pos = nl ? static_cast<const char*>(nl) - begin + 1 : m_data.size();
}

// Gives up all but the first line of the row just read, so that its other lines are read again as
// rows of their own. It relies on m_rowStart and so must follow the next() call that returned this
// row.
void CsvReader::resumeAfterFirstLine(const CsvRow& row)
{
    Q_UNUSED(row);
    skipToLineAfter(m_rowStart);
    m_line = row.line + 1;
}

bool CsvReader::next(CsvRow& row)
{
    row.fields.clear();
    row.error.clear();
    row.lines = 1;
    const char* d = m_data.constData();
    const qsizetype n = m_data.size();
    if (m_pos >= n)
        return false;
    m_rowStart = m_pos;
    row.line = m_line;

    auto fail = [&](const QString& reason) {
        row.fields.clear();
        row.error = reason;
        skipToLineAfter(m_rowStart);
        m_line = row.line + 1;
        return true;
    };

    QByteArray field;
    qsizetype i = m_pos;
    while (true) {
        field.clear();
        if (i < n && d[i] == '"') {
            ++i;
            while (true) {
                const qsizetype start = i;
                // Never look further than the field may be long.
                const qsizetype stop = qMin<qint64>(n, start + (m_maxField - field.size()) + 1);
                const void* quote = std::memchr(d + start, '"', size_t(stop - start));
                i = quote ? static_cast<const char*>(quote) - d : stop;
                // With a limit of 5, six bytes are searched: a quote in the sixth closes a field
                // of exactly 5, and none there means it is too long.
                if (field.size() + (i - start) > m_maxField)
                    return fail(QStringLiteral("칸 하나가 너무 길어요"));
                field.append(d + start, i - start);
                if (i >= n)
                    return fail(QStringLiteral("따옴표가 닫히지 않았어요"));
                // A doubled quote stands for one: "a""b" gives a"b.
                if (i + 1 < n && d[i + 1] == '"') {
                    field.append('"');
                    i += 2;
                    continue;
                }
                ++i;  // the closing quote
                break;
            }
            // Lenient: text after the closing quote belongs to the field.
            const qsizetype start = i;
            while (i < n && d[i] != ',' && d[i] != '\n' && d[i] != '\r')
                ++i;
            field.append(d + start, i - start);
        } else {
            const qsizetype start = i;
            while (i < n && d[i] != ',' && d[i] != '\n' && d[i] != '\r')
                ++i;
            if (i - start > m_maxField)
                return fail(QStringLiteral("칸 하나가 너무 길어요"));
            field.append(d + start, i - start);
        }
        if (field.size() > m_maxField)
            return fail(QStringLiteral("칸 하나가 너무 길어요"));
        row.fields.append(field);
        // Another field follows every comma, so a row ending in one gets an empty last field.
        if (i < n && d[i] == ',') {
            ++i;
            continue;
        }
        break;
    }
    // End of the row: count the lines it spanned.
    for (qsizetype k = m_rowStart; k < i; ++k) {
        if (d[k] == '\n')
            ++row.lines;
    }
    m_line += row.lines - 1;
    if (i < n && d[i] == '\r')
        ++i;
    if (i < n && d[i] == '\n')
        ++i;
    ++m_line;
    m_pos = i;
    return true;
}

} // namespace kepto::interchange
