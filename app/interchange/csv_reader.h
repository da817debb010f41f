#pragma once
// A small RFC 4180 reader: quoted fields, "" inside them, CRLF or LF, a leading BOM.

#include <QByteArray>
#include <QList>
#include <QString>

namespace kepto::interchange {

struct CsvRow {
    int line = 0;                 // 1-based line where the row starts
    int lines = 1;                // how many lines it spans (quoted line breaks)
    QList<QByteArray> fields;     // raw UTF-8 bytes, unquoted
    QString error;                // set: the row could not be read (its fields are empty)
};

class CsvReader {
public:
    // `data` must outlive the reader.
    CsvReader(const QByteArray& data, qint64 maxFieldBytes);

    // The next row; false at the end of the data. A broken row (a quote never
    // closed, a field past the limit) comes back with `error` set, and reading
    // resumes on the line after the one it started on.
    bool next(CsvRow& row);

    // Reading resumes on the line after `row`'s first line: for a caller that finds
    // a row made of many lines to be a stray quote's doing.
    void resumeAfterFirstLine(const CsvRow& row);

private:
    void skipToLineAfter(qsizetype from);

    const QByteArray& m_data;
    qint64 m_maxField;
    qsizetype m_pos = 0;
    int m_line = 1;
    qsizetype m_rowStart = 0;
};

} // namespace kepto::interchange
