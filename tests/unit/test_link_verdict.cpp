// The link verdict over a series of checks: healthy again at once, dead only after a
// long enough run of failures, and the kinds of failure that count differently.

#include "core/link_health.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kepto;

namespace {

using Kind = LinkCheckOutcome::Kind;

struct Check {
    double hours; // after the first check
    Kind kind;
};

struct VerdictCase {
    const char* name;
    std::vector<Check> checks;
    LinkStatus status;
    int failures;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00Z"), Qt::ISODate);

LinkHealth replay(const std::vector<Check>& checks)
{
    LinkHealth health;
    for (const Check& check : checks) {
        LinkCheckOutcome outcome;
        outcome.kind = check.kind;
        if (check.kind == Kind::moved)
            outcome.movedTo = QStringLiteral("https://new.example/page");
        else if (check.kind != Kind::reached)
            outcome.error = QStringLiteral("왜");
        health = judgeLinkCheck(health, outcome, kStart.addSecs(qint64(check.hours * 3600)));
    }
    return health;
}

class LinkVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(LinkVerdict, FollowsTheRunOfFailures)
{
    const VerdictCase& c = GetParam();
    const LinkHealth health = replay(c.checks);
    EXPECT_EQ(linkStatusName(health.status).toStdString(), linkStatusName(c.status).toStdString());
    EXPECT_EQ(health.failureCount, c.failures);
    EXPECT_EQ(health.checkedAt, kStart.addSecs(qint64(c.checks.back().hours * 3600)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Series, LinkVerdict, ::testing::Values(
    VerdictCase{"ThreeFailuresOverTwoDaysAreDead", {{0, Kind::failed}, {24, Kind::failed}, {48, Kind::failed}}, LinkStatus::dead, 3},
    VerdictCase{"ThreeFailuresWithinTwoDaysAreNot", {{0, Kind::failed}, {24, Kind::failed}, {47.9, Kind::failed}}, LinkStatus::failing, 3},
    VerdictCase{"TwoFailuresFarApartAreNot", {{0, Kind::failed}, {72, Kind::failed}}, LinkStatus::failing, 2},
    VerdictCase{"OneSuccessEndsTheRun", {{0, Kind::failed}, {24, Kind::failed}, {48, Kind::reached}, {72, Kind::failed}}, LinkStatus::failing, 1},
    VerdictCase{"DeadUntilItAnswers", {{0, Kind::failed}, {24, Kind::failed}, {48, Kind::failed}, {72, Kind::reached}}, LinkStatus::ok, 0},
    VerdictCase{"AMissingNameTwiceADayApartIsDead", {{0, Kind::nameNotFound}, {24, Kind::nameNotFound}}, LinkStatus::dead, 2},
    VerdictCase{"AMissingNameTwiceInADayIsNot", {{0, Kind::nameNotFound}, {23, Kind::nameNotFound}}, LinkStatus::failing, 2},
    VerdictCase{"AMissingNameAmongOtherFailuresCountsAsUsual", {{0, Kind::failed}, {24, Kind::nameNotFound}}, LinkStatus::failing, 2},
    VerdictCase{"TryLaterCountsOnceADay", {{0, Kind::tryLater}, {6, Kind::tryLater}, {12, Kind::tryLater}, {18, Kind::tryLater}, {23, Kind::tryLater}}, LinkStatus::failing, 1},
    VerdictCase{"TryLaterEveryDayForTwoDaysIsDead", {{0, Kind::tryLater}, {12, Kind::tryLater}, {24, Kind::tryLater}, {36, Kind::tryLater}, {48, Kind::tryLater}}, LinkStatus::dead, 3},
    VerdictCase{"TryLaterDoesNotReviveTheDead", {{0, Kind::failed}, {24, Kind::failed}, {48, Kind::failed}, {50, Kind::tryLater}}, LinkStatus::dead, 3},
    VerdictCase{"MovedIsHealthy", {{0, Kind::failed}, {24, Kind::moved}}, LinkStatus::moved, 0},
    VerdictCase{"NotAWebAddressIsSkipped", {{0, Kind::skipped}}, LinkStatus::skipped, 0}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(LinkVerdictDetails, KeepsTheRunsTimesAndForgetsThemOnSuccess)
{
    LinkHealth health = replay({{0, Kind::failed}, {24, Kind::nameNotFound}});
    EXPECT_EQ(health.firstFailureAt, kStart);
    EXPECT_EQ(health.lastFailureAt, kStart.addSecs(24 * 3600));
    EXPECT_EQ(health.nameFailureCount, 1);
    EXPECT_EQ(health.lastError, QStringLiteral("왜"));

    health = replay({{0, Kind::failed}, {24, Kind::moved}});
    EXPECT_EQ(health.movedTo, QStringLiteral("https://new.example/page"));
    EXPECT_FALSE(health.firstFailureAt.isValid());
    EXPECT_TRUE(health.lastError.isEmpty());

    // The new address is forgotten once it fails too.
    health = replay({{0, Kind::moved}, {24, Kind::failed}});
    EXPECT_TRUE(health.movedTo.isEmpty());
    EXPECT_EQ(health.status, LinkStatus::failing);
}

TEST(LinkVerdictDetails, StatusNamesRoundTrip)
{
    for (LinkStatus status : {LinkStatus::unchecked, LinkStatus::ok, LinkStatus::failing, LinkStatus::dead,
                              LinkStatus::moved, LinkStatus::skipped})
        EXPECT_EQ(linkStatusFromName(linkStatusName(status)), status);
    EXPECT_FALSE(linkStatusFromName(QStringLiteral("gone")).has_value());
}

} // namespace
