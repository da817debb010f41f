/*
 * Ties the link checker to the sign-in state. On an auth change it looks up the current user: with
 * one it starts a checker that is not yet scheduled, without one it stops the checker. The
 * constructor only connects, so nothing is scheduled before the first such signal.
 */
#include "shell/link_check_schedule.h"

#include "services/preferences.h"
#include "services/supabase_service.h"

namespace kepto {
namespace {

LinkChecker::Environment environment(QNetworkAccessManager& network, Preferences& preferences)
{
    LinkChecker::Environment env;
    env.network = &network;
    // Holds a reference, so preferences must outlive the checker; an unset value counts as on.
    env.enabled = [&preferences] {
        try {
            return preferences.getBool(QString::fromLatin1(LinkChecker::kEnabledKey)).value_or(true);
        } catch (const std::exception&) {
            return true; // a value of another kind: the default
        }
    };
    return env;
}

} // namespace

LinkCheckSchedule::LinkCheckSchedule(SupabaseService& supabase, Preferences& preferences, QObject* parent)
    : QObject(parent)
    , m_supabase(&supabase)
    , m_repository(supabase)
    , m_checker(LinkCheckStore::over(m_repository), environment(m_network, preferences))
{
    connect(&supabase, &SupabaseService::authStateChanged, this, &LinkCheckSchedule::sessionChanged);
}

// m_checker is declared after the repository and network it uses, so it is also destroyed before
// them.
LinkCheckSchedule::~LinkCheckSchedule() { m_checker.stop(); }

void LinkCheckSchedule::sessionChanged()
{
    if (m_supabase->currentUserId()) {
        // A token refresh or a profile change keeps the schedule as it is.
        if (!m_checker.isScheduled())
            m_checker.start();
    } else {
        m_checker.stop();
    }
}

} // namespace kepto
