#pragma once

#include "models/item.h"

#include <QList>
#include <QString>

#include <optional>

namespace kepto {

// One place a canonical address is saved: a live item the user can see, with its collection.
struct SavedPlace {
    QString itemId;
    QString collectionId;
    QString collectionName;
    QString collectionIcon;
    bool isLocked = false;

    bool operator==(const SavedPlace&) const = default;
};

// Where the next page of duplicates starts: the last row's group and item, with the times as
// the backend wrote them (microseconds a QDateTime would drop).
struct DuplicateKey {
    QString groupNewest;
    QString groupUrl;
    QString createdAt;
    QString itemId;

    bool operator==(const DuplicateKey&) const = default;
};

// One item of a group of live items sharing a canonical address.
struct DuplicateEntry {
    QString groupUrl;
    // How many items the whole group holds (a page may carry only some of them).
    int groupSize = 0;
    Item item;
    QString collectionName;
    QString collectionIcon;
    DuplicateKey key;
};

struct DuplicatePage {
    QList<DuplicateEntry> entries;
    // None on the last page.
    std::optional<DuplicateKey> next;
};

} // namespace kepto
