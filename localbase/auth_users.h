#pragma once

#include "db_connection.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace localbase {

struct AuthUser {
    QString id;
    QString email;
    bool confirmed = false;
    bool hasPassword = false;
};

// The accounts in auth.users, through the auth service's connection.
class AuthUsers {
public:
    explicit AuthUsers(DbConnection& db);

    // Undeleted accounts only; `email` already normalised.
    std::optional<AuthUser> find(const QString& email);
    std::optional<AuthUser> findById(const QString& id);
    // A null `password` makes an account that signs in by code only.
    AuthUser create(const QString& email, const QString& password, const nlohmann::json& metadata, bool confirmed);

    void setPassword(const QString& userId, const QString& password);
    bool passwordMatches(const QString& userId, const QString& password);
    void confirm(const QString& userId);
    // Merges `data` (an object) into the user metadata.
    void mergeMetadata(const QString& userId, const nlohmann::json& data);

    // The user as the API shows it; AuthError 404 when there is none.
    nlohmann::ordered_json toJson(const QString& userId);

private:
    // One undeleted account matching `condition` (SQL with one placeholder).
    std::optional<AuthUser> findWhere(const QString& condition, const QString& value);

    DbConnection& m_db;
};

} // namespace localbase
