#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kepto {

enum class LinkStatus {
    unchecked, // no check recorded yet
    ok,        // the page was reached
    failing,   // failing lately, not yet long enough to be called dead
    dead,
    moved,     // the address answers with a permanent redirect to movedTo
    skipped,   // not a web address: nothing to check
};

// The backend's name of a status ("ok", "dead" …) and back; none for an unknown name.
QString linkStatusName(LinkStatus status);
std::optional<LinkStatus> linkStatusFromName(const QString& name);

// What is kept about an item's link between checks.
struct LinkHealth {
    LinkStatus status = LinkStatus::unchecked;
    QDateTime checkedAt; // invalid: never checked
    QString lastError;   // why the last check failed, for the user; empty when it did not
    // The current run of failures: checks counted, of which for a host name that does
    // not exist, and the first and latest of them.
    int failureCount = 0;
    int nameFailureCount = 0;
    QDateTime firstFailureAt;
    QDateTime lastFailureAt;
    QString movedTo;

    bool operator==(const LinkHealth&) const = default;
};

// What one check of an address found.
struct LinkCheckOutcome {
    enum class Kind {
        reached,      // a page answered (2xx, or a login wall)
        moved,        // reached through a permanent redirect to another address
        failed,       // an error answer or a connection that failed
        nameNotFound, // the host name does not resolve
        tryLater,     // rate limited, unavailable with Retry-After, or timed out
        skipped,      // not a web address
    };
    Kind kind = Kind::reached;
    QString error;   // why, for the user, unless reached or moved
    QString movedTo; // where, when moved
    // When the host asked to be called again (Retry-After), if it did.
    QDateTime retryAfter;
};

// Timing of the verdict.
namespace linkverdict {
// A run of failures is dead after this many counted checks…
constexpr int kDeadAfterFailures = 3;
// …spread over at least this long (first to latest).
constexpr qint64 kDeadAfterSecs = 48 * 3600;
// A host name that does not exist is dead after fewer checks, a day apart.
constexpr int kDeadAfterNameFailures = 2;
constexpr qint64 kDeadAfterNameSecs = 24 * 3600;
// "Try later" answers count as a failure at most once in this long.
constexpr qint64 kTryLaterCountsOncePerSecs = 24 * 3600;
} // namespace linkverdict

// The item's link health after a check at `now` found `outcome`, given what was kept.
// Healthy again on the first success; dead only after a run of failures long enough
// (see linkverdict); a dead link stays dead until it answers again.
LinkHealth judgeLinkCheck(const LinkHealth& before, const LinkCheckOutcome& outcome, const QDateTime& now);

} // namespace kepto

namespace kepto {

// An item whose link is due for a check, with what was kept about it.
struct LinkToCheck {
    QString itemId;
    QString url;
    LinkHealth health;
};

// What storing a verdict did: written, or another check came first and `current` is
// what it left (judge again from it).
struct LinkRecordResult {
    bool written = false;
    LinkHealth current;
};

} // namespace kepto
