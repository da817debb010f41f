/*
 * Keeps accounts as rows in auth.users and leaves password hashing and checking to crypt() in the
 * database, so no hash is read back into the program. Lookups return an AuthUser snapshot, which
 * later updates by id don't refresh, while toJson() reads the row anew. Only the lookups that go
 * through findWhere() skip accounts with deleted_at set; the other methods go by id alone.
 */
#include "auth_users.h"

#include "auth_common.h"

#include <QUuid>

namespace localbase {

AuthUsers::AuthUsers(DbConnection& db)
    : m_db(db)
{
}

std::optional<AuthUser> AuthUsers::find(const QString& email)
{
    return findWhere(QStringLiteral("email = ?"), email);
}

std::optional<AuthUser> AuthUsers::findById(const QString& id)
{
    // A malformed id counts as an unknown user instead of failing in the SQL cast.
    if (QUuid::fromString(id).isNull())
        return std::nullopt;
    return findWhere(QStringLiteral("id = cast(? as uuid)"), id);
}

// `condition` is spliced into the SQL text, so it must be a fixed string from this class; only
// `value` is bound.
std::optional<AuthUser> AuthUsers::findWhere(const QString& condition, const QString& value)
{
    QSqlQuery q = m_db.exec("select id::text, email, email_confirmed_at is not null, encrypted_password is not null "
                            "from auth.users where " + condition + " and deleted_at is null",
                            {value});
    if (!q.next())
        return std::nullopt;
    // The positions follow the select list above, so a change to either needs the same change in
    // the other.
    return AuthUser{q.value(0).toString(), q.value(1).toString(), q.value(2).toBool(), q.value(3).toBool()};
}

AuthUser AuthUsers::create(const QString& email, const QString& password, const nlohmann::json& metadata,
                           bool confirmed)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Null and empty differ here: a null string stores no password, while an empty one is hashed
    // like any other.
    const QVariant pw = password.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(password);
    // `pw` is bound twice because placeholders are positional: once for the null test, once for
    // hashing. An unconfirmed account falls through the second case, which has no else, and gets a
    // null email_confirmed_at. Metadata that isn't an object is stored as {}.
    m_db.exec("insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at, "
              "raw_app_meta_data, raw_user_meta_data, created_at, updated_at, is_anonymous) "
              "values ('00000000-0000-0000-0000-000000000000', cast(? as uuid), 'authenticated', 'authenticated', ?, "
              "case when cast(? as text) is null then null else extensions.crypt(cast(? as text), extensions.gen_salt('bf', 10)) end, "
              "case when cast(? as boolean) then now() end, '{\"provider\":\"email\",\"providers\":[\"email\"]}', cast(? as jsonb), "
              "now(), now(), false)",
              {id, email, pw, pw, confirmed, QString::fromStdString(metadata.is_object() ? metadata.dump() : "{}")});
    return AuthUser{id, email, confirmed, !password.isNull()};
}

void AuthUsers::setPassword(const QString& userId, const QString& password)
{
    // gen_salt() makes a new salt on each call, so setting the same password twice stores
    // different hashes. Cost 10 means 2^10 = 1024 rounds. Sessions are not touched here.
    m_db.exec("update auth.users set encrypted_password = extensions.crypt(?, extensions.gen_salt('bf', 10)), "
              "updated_at = now() where id = cast(? as uuid)",
              {password, userId});
}

bool AuthUsers::passwordMatches(const QString& userId, const QString& password)
{
    // The stored hash carries its own salt and cost, so passing it as the salt repeats the
    // original computation. The null test makes an account without a password answer false.
    QSqlQuery q = m_db.exec("select encrypted_password is not null and "
                            "encrypted_password = extensions.crypt(?, encrypted_password) "
                            "from auth.users where id = cast(? as uuid)",
                            {password, userId});
    return q.next() && q.value(0).toBool();
}

void AuthUsers::confirm(const QString& userId)
{
    // coalesce keeps the first confirmation time when an account is confirmed again.
    m_db.exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() "
              "where id = cast(? as uuid)",
              {userId});
}

void AuthUsers::mergeMetadata(const QString& userId, const nlohmann::json& data)
{
    // The || operator merges top-level keys only: {"a":1,"b":{"x":1}} with {"b":{"y":2}} becomes
    // {"a":1,"b":{"y":2}}. A key set to null is stored as null, not removed.
    m_db.exec("update auth.users set raw_user_meta_data = coalesce(raw_user_meta_data, '{}') || cast(? as jsonb), "
              "updated_at = now() where id = cast(? as uuid)",
              {QString::fromStdString(data.dump()), userId});
}

nlohmann::ordered_json AuthUsers::toJson(const QString& userId)
{
    // The single identity is put together from the user row itself and reuses the user's id. The
    // text keeps the keys in the order written here, and ordered_json preserves it.
    QSqlQuery q = m_db.exec(
        "select json_build_object("
        " 'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,"
        " 'email_confirmed_at', u.email_confirmed_at, 'phone', coalesce(u.phone, ''),"
        " 'confirmation_sent_at', u.confirmation_sent_at, 'confirmed_at', u.confirmed_at,"
        " 'last_sign_in_at', u.last_sign_in_at,"
        " 'app_metadata', coalesce(u.raw_app_meta_data, '{}'), 'user_metadata', coalesce(u.raw_user_meta_data, '{}'),"
        " 'identities', json_build_array(json_build_object("
        "   'identity_id', u.id, 'id', u.id, 'user_id', u.id,"
        "   'identity_data', json_build_object('email', u.email, 'email_verified', u.email_confirmed_at is not null,"
        "     'phone_verified', false, 'sub', u.id),"
        "   'provider', 'email', 'last_sign_in_at', u.last_sign_in_at, 'created_at', u.created_at,"
        "   'updated_at', u.updated_at, 'email', u.email)),"
        " 'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', u.is_anonymous)::text "
        "from auth.users u where u.id = cast(? as uuid)",
        {userId});
    if (!q.next())
        throw AuthError{404, "user_not_found", "User not found"};
    nlohmann::ordered_json user = nlohmann::ordered_json::parse(q.value(0).toString().toStdString());
    // Times that are not set are left out of the answer instead of being shown as null.
    for (const char* key : {"email_confirmed_at", "confirmation_sent_at", "confirmed_at", "last_sign_in_at"})
        if (user[key].is_null())
            user.erase(key);
    return user;
}

} // namespace localbase
