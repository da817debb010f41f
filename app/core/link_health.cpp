#include "core/link_health.h"

#include <array>
#include <utility>

namespace kepto {
namespace {

constexpr std::array<std::pair<LinkStatus, const char*>, 6> kNames{{
    {LinkStatus::unchecked, "unchecked"},
    {LinkStatus::ok, "ok"},
    {LinkStatus::failing, "failing"},
    {LinkStatus::dead, "dead"},
    {LinkStatus::moved, "moved"},
    {LinkStatus::skipped, "skipped"},
}};

qint64 secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.isValid() && to.isValid() ? from.secsTo(to) : 0;
}

// Whether a run of failures has lasted long enough to call the link dead.
//
// A page that fails may be down for an afternoon, so ordinary failures need three
// checks over two days. A host name that does not resolve is another matter: the
// name's own servers answered that it does not exist, which outages of the site
// do not produce; the one way to see it falsely is a broken resolver on this side,
// which a second check a day later rules out (and the checker records nothing for
// a run where no host answered at all). So two such checks a day apart suffice,
// provided every failure of the run was one.
bool isDead(const LinkHealth& health)
{
    const qint64 span = secondsBetween(health.firstFailureAt, health.lastFailureAt);
    if (health.failureCount >= linkverdict::kDeadAfterFailures && span >= linkverdict::kDeadAfterSecs)
        return true;
    return health.nameFailureCount == health.failureCount
        && health.failureCount >= linkverdict::kDeadAfterNameFailures && span >= linkverdict::kDeadAfterNameSecs;
}

LinkHealth healthy(LinkStatus status, const QDateTime& now, const QString& movedTo)
{
    LinkHealth health;
    health.status = status;
    health.checkedAt = now;
    health.movedTo = movedTo;
    return health;
}

LinkHealth counted(LinkHealth health, const LinkCheckOutcome& outcome, const QDateTime& now)
{
    if (health.failureCount == 0)
        health.firstFailureAt = now;
    ++health.failureCount;
    if (outcome.kind == LinkCheckOutcome::Kind::nameNotFound)
        ++health.nameFailureCount;
    health.lastFailureAt = now;
    health.movedTo.clear();
    health.status = health.status == LinkStatus::dead || isDead(health) ? LinkStatus::dead : LinkStatus::failing;
    return health;
}

} // namespace

QString linkStatusName(LinkStatus status)
{
    for (const auto& [value, name] : kNames) {
        if (value == status)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<LinkStatus> linkStatusFromName(const QString& name)
{
    for (const auto& [value, text] : kNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

LinkHealth judgeLinkCheck(const LinkHealth& before, const LinkCheckOutcome& outcome, const QDateTime& now)
{
    using Kind = LinkCheckOutcome::Kind;
    LinkHealth after = before;
    after.checkedAt = now;
    switch (outcome.kind) {
    case Kind::reached:
        return healthy(LinkStatus::ok, now, {});
    case Kind::moved:
        return healthy(LinkStatus::moved, now, outcome.movedTo);
    case Kind::skipped:
        after = healthy(LinkStatus::skipped, now, {});
        after.lastError = outcome.error;
        return after;
    case Kind::failed:
    case Kind::nameNotFound:
        after.lastError = outcome.error;
        return counted(std::move(after), outcome, now);
    case Kind::tryLater:
        after.lastError = outcome.error;
        // A busy or slow site says nothing about the page; counted once a day at
        // most, a site that is always slow still ends up dead after days of it.
        if (before.failureCount == 0
            || secondsBetween(before.lastFailureAt, now) >= linkverdict::kTryLaterCountsOncePerSecs)
            return counted(std::move(after), outcome, now);
        return after;
    }
    return after;
}

} // namespace kepto
