/*
 * Keeps one realtime channel for a collection's items and passes its changes to a callback. Each
 * subscription pairs the channel with a shared flag that the callback reads before it forwards
 * anything. Replacing, unsubscribing and destroying all begin with forget(), which clears the flag
 * at once, and only then start the slower removal through the client.
 */
#include "services/realtime_service.h"

#include "services/supabase_service.h"

#include "supabase/client.h"

namespace kepto {

namespace {

// Takes QPointers by value, so a client or channel already destroyed reads as null and the removal
// is skipped.
QCoro::Task<> removeChannel(QPointer<supa::Client> client, QPointer<supa::RealtimeChannel> channel)
{
    if (client && channel)
        co_await client->removeChannel(channel);
}

// Fire and forget: nobody waits for this removal, so nothing may escape it.
QCoro::Task<> removeChannelDetached(QPointer<supa::Client> client, QPointer<supa::RealtimeChannel> channel)
{
    try {
        co_await removeChannel(client, channel);
    } catch (...) {
    }
}

} // namespace

RealtimeService::RealtimeService(SupabaseService& supabase)
    : m_supabase(&supabase)
{
}

RealtimeService::~RealtimeService()
{
    auto [channel, active] = forget();
    // client() throws before init(), and an exception leaving a destructor would end the program,
    // hence the check. The SupabaseService must outlive this object.
    if (channel && m_supabase->isInitialized())
        removeChannelDetached(&m_supabase->client(), channel);
}

std::pair<QPointer<supa::RealtimeChannel>, std::shared_ptr<bool>> RealtimeService::forget()
{
    // The callback holds its own reference to the flag, so it sees false even after m_active is
    // given up here.
    if (m_active)
        *m_active = false;
    return {std::exchange(m_channel, nullptr), std::exchange(m_active, nullptr)};
}

supa::RealtimeChannel* RealtimeService::subscribeItems(const QString& collectionId, ChangeCallback onChange)
{
    // Fetched first: if it throws because there is no connection, the current subscription stays
    // untouched.
    supa::Client& client = m_supabase->client();
    if (auto [old, active] = forget(); old)
        removeChannelDetached(&client, old);

    // A fresh flag for each subscription, so silencing the old one can't affect the new one.
    auto live = std::make_shared<bool>(true);
    supa::RealtimeChannel* channel = client.channel(QStringLiteral("items:") + collectionId);
    channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("items"),
                               QStringLiteral("collection_id=eq.") + collectionId,
                               [live, onChange = std::move(onChange)](const nlohmann::ordered_json& change) {
                                   if (*live && onChange)
                                       onChange(change);
                               });
    channel->subscribe();
    m_channel = channel;
    m_active = std::move(live);
    return channel;
}

QCoro::Task<> RealtimeService::unsubscribeItems()
{
    // (no structured bindings here: GCC 12 miscompiles them in coroutines)
    const QPointer<supa::RealtimeChannel> channel = forget().first;
    // With nothing subscribed, or on a second call, there is nothing to remove. Otherwise the
    // removal is awaited and, unlike the detached one, its errors reach the caller.
    if (!channel)
        co_return;
    co_await removeChannel(&m_supabase->client(), channel);
}

QCoro::Task<> RealtimeService::dispose() { return unsubscribeItems(); }

} // namespace kepto
