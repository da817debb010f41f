#pragma once

#include "models/collection.h"
#include "models/collection_member.h"
#include "repositories/drafts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <nlohmann/json.hpp>

namespace kepto {

class SupabaseService;

// Reads and changes collections and their members; stateless, every call goes to the backend.
class CollectionRepository {
public:
    explicit CollectionRepository(SupabaseService& supabase);

    // Every live collection the backend shows the user, by position, newest first among
    // equals, then by id; read page by page.
    QCoro::Task<QList<Collection>> listMine() const;
    // One collection, deleted or not; an error when there is no such row.
    QCoro::Task<Collection> getById(QString id) const;
    // Creates a collection owned by the signed-in user ("로그인이 필요합니다" when signed out).
    QCoro::Task<Collection> create(QString name, QString icon = Collection::defaultIcon,
                                    QString color = Collection::defaultColor) const;
    // The members of a collection with their profile's e-mail and display name.
    QCoro::Task<QList<CollectionMember>> listMembers(QString collectionId) const;
    // Adds the registered user with this e-mail (blanks at the ends removed) as an editor;
    // "해당 이메일의 가입 사용자를 찾을 수 없습니다" when there is none.
    QCoro::Task<> inviteMember(QString collectionId, QString email) const;
    QCoro::Task<> removeMember(QString collectionId, QString userId) const;
    QCoro::Task<> setShared(QString collectionId, bool shared) const;
    // Up to four picture addresses per collection, newest first, from the 400 newest pictured,
    // live, unlocked items.
    QCoro::Task<QHash<QString, QStringList>> thumbnailPreviews() const;

    // Stores the drafts as collections of the signed-in user, in one request. A draft whose
    // id is already stored is left as it is. Blank icon or colour: the defaults. No request
    // for none.
    QCoro::Task<> insertDrafts(QList<CollectionDraft> drafts) const;

    // Reads a member row whose profile is embedded under "profiles" (null: no e-mail, no name).
    static CollectionMember memberFromRow(const nlohmann::ordered_json& row);

private:
    SupabaseService* m_supabase;
};

} // namespace kepto
