#pragma once

#include "repositories/duplicates.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kepto {

class Preferences;

// One address saved more than once: its items, newest first.
struct DuplicateGroup {
    QString canonicalUrl;
    QList<DuplicateEntry> entries;

    const QString& id() const { return canonicalUrl; }
    // Whether a locked item is among them: such a group is merged only once it is unlocked.
    bool hasLocked() const;
    // What "그대로 두기" remembers: the address and the set of item ids, so that the group
    // shows again once another item joins it.
    QString hideKey() const;
};

// The line the save screen and the quick save show for an address saved before:
// "이미 저장한 링크예요 · <newest place's collection>", with " 외 N곳" for the other
// collections holding it. Empty when there is no place.
QString savedPlacesText(const QList<SavedPlace>& places);

// Consecutive entries of one address as one group, in the order given.
QList<DuplicateGroup> groupDuplicates(const QList<DuplicateEntry>& entries);

// The groups the user chose to leave as they are, as remembered in the preferences.
class HiddenDuplicates {
public:
    static inline const QString key = QStringLiteral("hidden_duplicate_groups");
    // The oldest are forgotten beyond this many.
    static constexpr int kMaxRemembered = 2000;

    // The hideKey()s of the hidden groups; a stored value of another type counts as none.
    static QSet<QString> keys(const Preferences& preferences);
    static void hide(Preferences& preferences, const DuplicateGroup& group);
};

} // namespace kepto
