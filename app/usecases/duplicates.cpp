/*
 * Groups saved links by address, words the already-saved notice and remembers the groups the user
 * left alone. hide() stores a group's hideKey() in the preferences, and keys() returns the stored
 * ones as a set to look a group up in. Everything else works only on the lists passed in.
 */
#include "usecases/duplicates.h"

#include "services/preferences.h"

#include <QSet>

#include <algorithm>

namespace kepto {

bool DuplicateGroup::hasLocked() const
{
    return std::any_of(entries.cbegin(), entries.cend(), [](const DuplicateEntry& e) { return e.item.isLocked(); });
}

QString DuplicateGroup::hideKey() const
{
    QStringList ids;
    ids.reserve(entries.size());
    for (const DuplicateEntry& entry : entries)
        ids.append(entry.item.id());
    // Sorting makes the key independent of entry order: items b and a give "a,b" either way.
    ids.sort();
    return canonicalUrl + QLatin1Char('\n') + ids.join(QLatin1Char(','));
}

QString savedPlacesText(const QList<SavedPlace>& places)
{
    if (places.isEmpty())
        return {};
    QSet<QString> others;
    for (const SavedPlace& place : places) {
        // The first place's own collection is left out: places in A, B, A, C give " 외 2곳".
        if (place.collectionId != places.constFirst().collectionId)
            others.insert(place.collectionId);
    }
    QString text = QStringLiteral("이미 저장한 링크예요 · ") + places.constFirst().collectionName;
    if (!others.isEmpty())
        text += QStringLiteral(" 외 %1곳").arg(others.size());
    return text;
}

QList<DuplicateGroup> groupDuplicates(const QList<DuplicateEntry>& entries)
{
    QList<DuplicateGroup> groups;
    for (const DuplicateEntry& entry : entries) {
        // Only the last group is compared, so equal addresses must arrive side by side: x, y, x
        // makes three groups.
        if (groups.isEmpty() || groups.constLast().canonicalUrl != entry.groupUrl)
            groups.append(DuplicateGroup{entry.groupUrl, {}});
        groups.last().entries.append(entry);
    }
    return groups;
}

QSet<QString> HiddenDuplicates::keys(const Preferences& preferences)
{
    std::optional<QStringList> hidden;
    try {
        hidden = preferences.getStringList(key);
    } catch (const std::exception&) {
        // Another type under the key: nothing is hidden, and the next hide() replaces it.
    }
    const QStringList list = hidden.value_or(QStringList());
    return QSet<QString>(list.cbegin(), list.cend());
}

void HiddenDuplicates::hide(Preferences& preferences, const DuplicateGroup& group)
{
    const QSet<QString> known = keys(preferences);
    QStringList hidden;
    // The list is read again for its order, which the set loses; an empty set also covers a value
    // of another type, which is then not read twice.
    if (!known.isEmpty())
        hidden = preferences.getStringList(key).value_or(QStringList());
    const QString entry = group.hideKey();
    // Hiding a group again moves it to the newest end, as trimming drops from the front.
    hidden.removeAll(entry);
    hidden.append(entry);
    while (hidden.size() > kMaxRemembered)
        hidden.removeFirst();
    preferences.setStringList(key, hidden);
}

} // namespace kepto
