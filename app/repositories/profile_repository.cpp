/*
 * Runs account deletion as one backend call followed by a sign-out.
 */
#include "repositories/profile_repository.h"

#include "services/supabase_service.h"

namespace kepto {

ProfileRepository::ProfileRepository(SupabaseService& supabase)
    : m_supabase(&supabase)
{
}

QCoro::Task<> ProfileRepository::requestAccountDeletion() const
{
    // Copied into the coroutine frame, so resuming after a co_await does not read the repository.
    SupabaseService* supabase = m_supabase;
    supabase->requireUserId();
    co_await supabase->client().rpc(QStringLiteral("request_account_deletion")).execute();
    co_await supabase->signOut();
}

} // namespace kepto
