#include "services.h"

namespace localbase {

// Placeholder until the PostgREST subset lands.
struct RestService::Impl {
    DbSettings settings;
    const Jwt& jwt;
};

RestService::RestService(DbSettings settings, const Jwt& jwt)
    : d(new Impl{std::move(settings), jwt})
{
}

RestService::~RestService() { delete d; }

HttpResponse RestService::handle(const HttpRequest&)
{
    return HttpResponse::json(501, {{"message", "not implemented"}});
}

} // namespace localbase
