#pragma once
// Writes a user's collections and items to the three export formats.

#include "models/collection.h"
#include "models/item.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace kepto::interchange {

struct ExportCollection {
    Collection collection;
    QList<Item> items;  // in display order
};

// Netscape bookmark HTML: one folder per collection. Locked items: address only, titled "잠긴 항목".
QByteArray writeBookmarkHtml(const QList<ExportCollection>& data);
// Our JSON: every field of every collection and item, locked blobs unchanged; versioned.
QByteArray writeKeptoJson(const QList<ExportCollection>& data, const QDateTime& exportedAt);
// CSV (RFC 4180): collection,title,url,note,tags,created. Locked items: address and collection only.
QByteArray writeCsv(const QList<ExportCollection>& data);

}  // namespace kepto::interchange
