/*
 * Sorts the records of an import file into target collections, marks links already saved or
 * repeated, and turns the rest into drafts. The constructor classifies each record once, into
 * lists indexed by record number. regroup() derives the targets and their counts from those lists,
 * and runs again after a rename or a change of the duplicates setting. The draft methods combine
 * both with the file, which must be the one the plan was built from. Collection and item drafts
 * need the same job, since the ids that link them derive from it.
 */
#include "usecases/import_plan.h"

#include "core/canonical_url.h"

#include <QBitArray>

namespace kepto {

namespace {

QString collectionId(QUuid job, const ImportTarget& target)
{
    if (!target.existingId.isEmpty())
        return target.existingId;
    // Named by the job and the name, so a resumed import writes the same collection again.
    return QUuid::createUuidV5(job, QStringLiteral("collection:") + target.name).toString(QUuid::WithoutBraces);
}

std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

// Numbers the distinct canonical addresses in order of first appearance and gives each record its
// number, or -1 when it can't be saved. Addresses a, unsavable, b, a give ofRecord 0, -1, 1, 0 and
// distinct a, b.
CanonicalForms CanonicalForms::of(const interchange::ImportRecords& records)
{
    CanonicalForms forms;
    forms.ofRecord.reserve(records.size());
    QHash<QByteArray, int> index;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString url = records.url(i);
        if (!interchange::isSavableAddress(url)) {
            forms.ofRecord.append(-1);
            continue;
        }
        const QByteArray form = canonicalUrl(url).toUtf8();
        auto found = index.constFind(form);
        if (found == index.constEnd()) {
            found = index.insert(form, int(forms.distinct.size()));
            forms.distinct.append(form);
        }
        forms.ofRecord.append(*found);
    }
    return forms;
}

ImportPlan::ImportPlan(const interchange::ImportFile& file, const QList<Collection>& existing,
                       const QHash<QString, SavedAddress>& saved, CanonicalForms forms)
    : m_format(file.format)
    , m_existing(existing)
    , m_fileCollections(file.collections)
{
    // Entry 0 is the default collection, so the file's collection n sits at n + 1. m_recordGroup
    // holds these shifted numbers.
    m_names.append(kImportDefaultCollection);
    for (const interchange::ImportCollection& collection : file.collections) {
        const QString name = collection.name.trimmed();
        // A blank name shares the default's name, and so ends up in the same target.
        m_names.append(name.isEmpty() ? kImportDefaultCollection : name);
    }
    QHash<QString, QString> existingNames;
    for (const Collection& collection : existing)
        existingNames.insert(collection.id(), collection.name());

    const interchange::ImportRecords& records = file.records;
    // Only the size is checked: forms of equal size are used as they come, so they must stem from
    // these same records.
    if (forms.ofRecord.size() != records.size())
        forms = CanonicalForms::of(records);
    QBitArray seen(forms.distinct.size());
    m_recordGroup.reserve(records.size());
    m_isDuplicate.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const int form = forms.ofRecord[i];
        if (form < 0) {
            // Unsavable records still get an entry in both lists, which keeps them aligned with
            // the record numbers.
            m_recordGroup.append(-1);
            m_isDuplicate.append(false);
            m_unsavable.append({i, QStringLiteral("저장할 수 없는 주소예요 (http, https 주소만 저장돼요)")});
            continue;
        }
        const int collection = records.collection(i);
        // A missing or out-of-range collection falls back to the default: with two collections in
        // the file, 1 gives group 2, while -1 and 2 give 0.
        m_recordGroup.append(collection >= 0 && collection < file.collections.size() ? collection + 1 : 0);
        const auto known = saved.isEmpty() ? saved.constEnd() : saved.constFind(QString::fromUtf8(forms.distinct[form]));
        // Saved addresses are tested first and never set their bit, so each repeat of one is
        // reported as already saved. Of two records with the same new address, the first stays and
        // the second is the duplicate.
        if (known != saved.constEnd()) {
            // The generic name stands in when the saved link's collection is not in the existing
            // list.
            const QString where = existingNames.value(known->collectionId, QStringLiteral("다른 컬렉션"));
            m_isDuplicate.append(true);
            m_duplicates.append({i, QStringLiteral("이미 저장한 링크예요 · ") + where});
        } else if (seen.testBit(form)) {
            m_isDuplicate.append(true);
            m_duplicates.append({i, QStringLiteral("파일 안에 같은 링크가 한 번 더 있어요")});
        } else {
            seen.setBit(form);
            m_isDuplicate.append(false);
        }
    }
    regroup();
}

void ImportPlan::setKeepDuplicates(bool keep)
{
    if (m_keepDuplicates == keep)
        return;
    m_keepDuplicates = keep;
    // The duplicate marks stay as they are; only the counts in the targets change.
    regroup();
}

int ImportPlan::linkCount() const
{
    int count = 0;
    for (const ImportTarget& target : m_targets)
        count += target.count;
    return count;
}

// Renames by name, not by group, so everything sharing the old name moves along. Taking another
// target's name merges the two, and a later rename moves them together. Target numbers may shift,
// so those obtained earlier must be looked up again.
bool ImportPlan::rename(int target, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || target < 0 || target >= m_targets.size())
        return false;
    const QString old = m_targets[target].name;
    for (QString& each : m_names) {
        if (each == old)
            each = trimmed;
    }
    regroup();
    return true;
}

// Targets appear in the order their first savable record does, and a name without such a record
// gets none. Names must match exactly, including case; among existing collections of one name the
// first is used.
void ImportPlan::regroup()
{
    m_targets.clear();
    m_targetByName.clear();
    for (int record = 0; record < m_recordGroup.size(); ++record) {
        const int group = m_recordGroup[record];
        if (group < 0)
            continue;
        const QString& name = m_names[group];
        auto found = m_targetByName.constFind(name);
        int index = found == m_targetByName.constEnd() ? -1 : *found;
        if (index < 0) {
            ImportTarget target;
            target.name = name;
            for (const Collection& collection : m_existing) {
                if (collection.name() == name) {
                    target.existingId = collection.id();
                    break;
                }
            }
            index = int(m_targets.size());
            m_targets.append(target);
            m_targetByName.insert(name, index);
        }
        ImportTarget& target = m_targets[index];
        if (m_isDuplicate[record]) {
            // Duplicates are counted whether kept or not, while count holds what will be imported:
            // three records with one duplicate give 2, or 3 when duplicates are kept.
            ++target.duplicates;
            if (!m_keepDuplicates)
                continue;
        }
        ++target.count;
    }
}

int ImportPlan::targetOf(int record) const
{
    // A record number outside the plan gives -1, like an unsavable record.
    const int group = m_recordGroup.value(record, -1);
    return group < 0 ? -1 : m_targetByName.value(m_names[group], -1);
}

QList<CollectionDraft> ImportPlan::collectionDrafts(QUuid job) const
{
    QList<CollectionDraft> drafts;
    for (const ImportTarget& target : m_targets) {
        // Existing collections need no draft, and a target left with nothing but skipped
        // duplicates would be created empty.
        if (!target.existingId.isEmpty() || target.count == 0)
            continue;
        CollectionDraft draft;
        draft.id = collectionId(job, target);
        draft.name = target.name;
        draft.icon = Collection::defaultIcon;
        draft.color = Collection::defaultColor;
        // Our own export brings each collection's look and place along.
        for (int group = 1; group < m_names.size(); ++group) {
            // Groups start at 1 here because the default has no source in the file; the
            // subtraction undoes the shift in m_names.
            const interchange::ImportCollection& source = m_fileCollections[group - 1];
            if (m_names[group] != target.name)
                continue;
            if (!source.icon.isEmpty())
                draft.icon = source.icon;
            if (!source.color.isEmpty())
                draft.color = source.color;
            if (source.position)
                draft.position = source.position;
            // The first collection with the name decides alone: fields it leaves empty keep the
            // defaults, even if a later namesake has them.
            break;
        }
        drafts.append(draft);
    }
    return drafts;
}

QList<ItemDraft> ImportPlan::itemDrafts(const interchange::ImportFile& file, QUuid job) const
{
    QList<ItemDraft> drafts;
    drafts.reserve(linkCount());
    forEachItemDraft(file, job, [&drafts](ItemDraft&& draft) { drafts.append(std::move(draft)); });
    return drafts;
}

void ImportPlan::forEachItemDraft(const interchange::ImportFile& file, QUuid job,
                                  const std::function<void(ItemDraft&&)>& take) const
{
    QList<QString> collectionIds;
    for (const ImportTarget& target : m_targets)
        collectionIds.append(collectionId(job, target));
    for (int i = 0; i < file.records.size() && i < m_recordGroup.size(); ++i) {
        const int target = targetOf(i);
        // The same test as in regroup(), so the number of drafts matches linkCount().
        if (target < 0 || (m_isDuplicate[i] && !m_keepDuplicates))
            continue;
        const interchange::ImportRecord record = file.records[i];
        ItemDraft draft;
        // The id comes from the job and the record number, not the address: a resumed job yields
        // the same ids, while kept duplicates get different ones.
        draft.id = QUuid::createUuidV5(job, QStringLiteral("item:%1").arg(i)).toString(QUuid::WithoutBraces);
        draft.collectionId = collectionIds[target];
        draft.url = record.url.trimmed();
        draft.title = unlessEmpty(record.title);
        draft.note = unlessEmpty(record.note);
        draft.description = unlessEmpty(record.description);
        draft.thumbnailUrl = unlessEmpty(record.thumbnailUrl);
        draft.siteName = unlessEmpty(record.siteName);
        draft.tags = record.tags;
        // Highlights that are no array, or an empty one, leave the field unset.
        if (record.highlights.is_array() && !record.highlights.empty())
            draft.highlights = record.highlights;
        draft.isLocked = record.isLocked;
        draft.encryptedBlob = unlessEmpty(record.encryptedBlob);
        draft.encryptionSalt = unlessEmpty(record.encryptionSalt);
        draft.createdAt = record.createdAt;
        draft.position = record.position;
        take(std::move(draft));
    }
}

}  // namespace kepto
