#pragma once
// What an import will write, decided before anything is written: the collections the links go to,
// the links skipped as duplicates, the addresses that cannot be saved.

#include "interchange/import_file.h"
#include "models/collection.h"
#include "repositories/drafts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

namespace kepto {

// Links without a folder go to a collection of this name.
inline const QString kImportDefaultCollection = QStringLiteral("가져온 링크");

// Where a group of links goes: a collection by name, reused when the user already has one of that name.
struct ImportTarget {
    QString name;
    int count = 0;           // links it gets (duplicates not counted unless kept)
    int duplicates = 0;      // of its links, duplicates
    QString existingId;      // the user's collection of that name; empty: a new collection
};

// Why a link is skipped.
struct SkippedLink {
    int record = -1;         // index into ImportFile::records
    QString reason;          // Korean
};

// The records' addresses in canonical form, each computed and kept once: the forms without
// repeats (what the backend is asked about; UTF-8, half the size) and, for each record, the
// index of its form (-1: not an address that can be saved).
struct CanonicalForms {
    QList<QByteArray> distinct;
    QList<int> ofRecord;

    static CanonicalForms of(const interchange::ImportRecords& records);
};

class ImportPlan {
public:
    ImportPlan() = default;
    // `saved`: the user's saved links by canonical address (from the backend). `forms`: the
    // records' canonical addresses when the caller has them already; computed here when empty.
    ImportPlan(const interchange::ImportFile& file, const QList<Collection>& existing,
               const QHash<QString, SavedAddress>& saved, CanonicalForms forms = {});

    const QList<ImportTarget>& targets() const { return m_targets; }
    const QList<SkippedLink>& duplicates() const { return m_duplicates; }
    const QList<SkippedLink>& unsavable() const { return m_unsavable; }
    interchange::ImportFormat format() const { return m_format; }
    bool keepDuplicates() const { return m_keepDuplicates; }
    void setKeepDuplicates(bool keep);
    // Links that will be written.
    int linkCount() const;

    // Gives a target another name; the name of another target or of an existing collection merges it
    // there. A blank name is refused (false).
    bool rename(int target, const QString& name);

    // The rows to write, with ids made from `job` so that writing them again changes nothing.
    QList<CollectionDraft> collectionDrafts(QUuid job) const;
    QList<ItemDraft> itemDrafts(const interchange::ImportFile& file, QUuid job) const;
    // The same, one at a time: a large import never holds them all.
    void forEachItemDraft(const interchange::ImportFile& file, QUuid job,
                          const std::function<void(ItemDraft&&)>& take) const;

private:
    void regroup();
    int targetOf(int record) const;

    interchange::ImportFormat m_format = interchange::ImportFormat::PlainText;
    QList<Collection> m_existing;
    QList<interchange::ImportCollection> m_fileCollections;
    // The name each of the file's collections goes to; [0] is for links without a folder.
    QStringList m_names;
    QList<int> m_recordGroup;       // record -> index into m_names; -1: skipped as unsavable
    QList<bool> m_isDuplicate;      // record -> skipped unless duplicates are kept
    QList<ImportTarget> m_targets;
    QHash<QString, int> m_targetByName;
    QList<SkippedLink> m_duplicates;
    QList<SkippedLink> m_unsavable;
    bool m_keepDuplicates = false;
};

}  // namespace kepto
