/*
 * Mirrors the router's stack as keyed entries and tells the view how to catch up. The constructor
 * copies the stack as it stands; after that each stackChanged runs follow(), which has diff()
 * compare the mirrored locations with the router's, updates the entries and emits changed().
 */
#include "shell/router_bridge.h"

namespace kepto {

namespace {

QVariantMap toVariant(const QMap<QString, QString>& map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QList<Location> locationsOf(const QList<RouteEntry>& entries)
{
    QList<Location> out;
    for (const RouteEntry& entry : entries)
        out.append(entry.location);
    return out;
}

} // namespace

RouteStack::RouteStack(Router& router, QObject* parent)
    : QObject(parent)
    , m_router(router)
{
    for (const Location& location : router.stack())
        m_entries.append({m_nextKey++, location});
    connect(&m_router, &Router::stackChanged, this, &RouteStack::follow);
}

StackChange RouteStack::diff(const QList<Location>& before, const QList<Location>& after, bool replaced)
{
    const auto samePrefix = [&](qsizetype count) {
        // Reads `count` items from both lists, so callers check the sizes first.
        return std::equal(after.cbegin(), after.cbegin() + count, before.cbegin());
    };
    StackChange change;
    if (!replaced && after.size() == before.size() + 1 && samePrefix(before.size())) {
        change.keep = int(before.size());
        change.added.append({0, after.constLast()});
    } else if (!replaced && after.size() + 1 == before.size() && !after.isEmpty() && samePrefix(after.size())) {
        // Only a pop of one lands here: [A, B, C] to [A, B] keeps 2, while [A, B, C] to [A] keeps
        // 0 and adds A again.
        change.keep = int(after.size());
    } else {
        // A navigation: even the same location starts afresh.
        for (const Location& location : after)
            change.added.append({0, location});
    }
    return change;
}

void RouteStack::follow()
{
    StackChange change = diff(locationsOf(m_entries), m_router.stack(), m_router.lastChangeReplaced());
    m_entries.resize(change.keep);
    QVariantList added;
    for (RouteEntry& entry : change.added) {
        // diff() leaves keys at 0; numbering here gives a re-added location a fresh key, while
        // kept entries retain theirs.
        entry.key = m_nextKey++;
        m_entries.append(entry);
        added.append(toVariant(entry));
    }
    // Emitted last, so a handler reading `entries` already sees the new stack.
    emit changed(change.keep, added);
}

QVariantList RouteStack::entries() const
{
    QVariantList out;
    for (const RouteEntry& entry : m_entries)
        out.append(toVariant(entry));
    return out;
}

QVariantMap RouteStack::toVariant(const RouteEntry& entry)
{
    const Location& location = entry.location;
    return {
        {QStringLiteral("key"), entry.key},
        {QStringLiteral("uri"), location.uri},
        {QStringLiteral("path"), location.path},
        {QStringLiteral("screen"), location.screen},
        {QStringLiteral("params"), kepto::toVariant(location.params)},
        {QStringLiteral("query"), kepto::toVariant(location.query)},
        {QStringLiteral("error"), location.error},
    };
}

} // namespace kepto
