/*
 * Builds the repositories together when a backend is supplied and hands them out in two ways. The
 * accessors answer null without a backend, while the require functions throw instead. Both rest on
 * one condition settled in the constructor: m_repositories is set exactly when m_parts.supabase
 * is.
 */
#include "screen_kit/app_services.h"

#include "repositories/collection_repository.h"
#include "repositories/item_repository.h"
#include "repositories/link_health_repository.h"
#include "repositories/profile_repository.h"

namespace kepto {

// Filled by position in the constructor, so a member added or moved here must be matched there.
struct AppServices::Repositories {
    ItemRepository items;
    CollectionRepository collections;
    ProfileRepository profiles;
    LinkHealthRepository linkHealth;
};

AppServices::AppServices(Parts parts, QObject* parent)
    : QObject(parent)
    , m_parts(std::move(parts))
{
    // Reads m_parts, since parts has been moved from by now.
    if (m_parts.supabase) {
        SupabaseService& supabase = *m_parts.supabase;
        m_repositories = std::make_unique<const Repositories>(
            Repositories{ItemRepository(supabase), CollectionRepository(supabase), ProfileRepository(supabase),
                         LinkHealthRepository(supabase)});
    }
}

// Defined here, where Repositories is complete, as unique_ptr needs in order to delete it.
AppServices::~AppServices() = default;

const ItemRepository* AppServices::items() const { return m_repositories ? &m_repositories->items : nullptr; }

const CollectionRepository* AppServices::collections() const
{
    return m_repositories ? &m_repositories->collections : nullptr;
}

const ProfileRepository* AppServices::profiles() const { return m_repositories ? &m_repositories->profiles : nullptr; }

const LinkHealthRepository* AppServices::linkHealth() const
{
    return m_repositories ? &m_repositories->linkHealth : nullptr;
}

namespace {

// Repository is deduced from the accessor passed in: &AppServices::items makes it ItemRepository.
template <typename Repository>
const Repository& require(const AppServices* services, const Repository* (AppServices::*part)() const)
{
    // The repositories are there exactly when the backend is.
    requireBackend(services);
    // No null check is needed: requireBackend has already thrown for null services or a missing
    // backend.
    return *(services->*part)();
}

}  // namespace

const ItemRepository& requireItems(const AppServices* services) { return require(services, &AppServices::items); }

const CollectionRepository& requireCollections(const AppServices* services)
{
    return require(services, &AppServices::collections);
}

const ProfileRepository& requireProfiles(const AppServices* services)
{
    return require(services, &AppServices::profiles);
}

const LinkHealthRepository& requireLinkHealth(const AppServices* services)
{
    return require(services, &AppServices::linkHealth);
}

}  // namespace kepto
