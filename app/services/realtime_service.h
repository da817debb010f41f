#pragma once

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace supa {
class RealtimeChannel;
}

namespace kepto {

class SupabaseService;

// The live change feed of one collection's items; holds at most one channel.
class RealtimeService {
public:
    // The change as {"eventType", "new", "old", ...}.
    using ChangeCallback = std::function<void(const nlohmann::ordered_json& change)>;

    explicit RealtimeService(SupabaseService& supabase);
    // Removes the channel still held, without waiting, so its callback is never called again.
    ~RealtimeService();
    RealtimeService(const RealtimeService&) = delete;
    RealtimeService& operator=(const RealtimeService&) = delete;

    // Listens to inserts, updates and deletes of the items of `collectionId` (topic
    // "items:<id>"), replacing the previous subscription, which is removed without waiting.
    supa::RealtimeChannel* subscribeItems(const QString& collectionId, ChangeCallback onChange);
    // Removes the current channel, if any; no callback runs once this is called.
    QCoro::Task<> unsubscribeItems();
    // unsubscribeItems(), for when the owner goes away.
    QCoro::Task<> dispose();

    supa::RealtimeChannel* channel() const { return m_channel; }

private:
    // The channel and a flag its callback checks, dropped together.
    std::pair<QPointer<supa::RealtimeChannel>, std::shared_ptr<bool>> forget();

    SupabaseService* m_supabase;
    QPointer<supa::RealtimeChannel> m_channel;
    std::shared_ptr<bool> m_active;
};

} // namespace kepto
