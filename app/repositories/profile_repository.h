#pragma once

#include <QCoroTask>

namespace kepto {

class SupabaseService;

// The signed-in user's account: the deletion request.
class ProfileRepository {
public:
    explicit ProfileRepository(SupabaseService& supabase);

    // Asks the backend to delete the account (request_account_deletion), then signs out.
    // "로그인이 필요합니다" when signed out; a refused request leaves the user signed in.
    QCoro::Task<> requestAccountDeletion() const;

private:
    SupabaseService* m_supabase;
};

} // namespace kepto
