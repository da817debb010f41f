#pragma once

#include "db_connection.h"
#include "http.h"
#include "jwt.h"

namespace localbase {

// /rest/v1: the PostgREST subset. Verifies the Bearer token itself.
class RestService {
public:
    RestService(DbSettings settings, const Jwt& jwt);
    ~RestService();
    Q_DISABLE_COPY(RestService)
    HttpResponse handle(const HttpRequest& request);

private:
    struct Impl;
    Impl* d;
};

} // namespace localbase
