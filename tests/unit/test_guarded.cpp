/*
 * Checks that a coroutine waiting on behalf of an owner is cut off with Abandoned once its answer
 * no longer counts, because the owner is gone, a newer load has started or the load was cancelled.
 * A Gate holds the operation suspended, whileAlive or a LatestLoad ticket wraps it, and record
 * turns the way it ended into an Outcome. The order is to start the wait, change the owner or the
 * loads, then open the gate and read the Outcome.
 */
#include "core/guarded.h"

#include <QCoroTask>
#include <QObject>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>

using namespace kepto;

namespace {

// An operation that finishes when the test says so, with a value or an error.
class Gate {
public:
    QCoro::Task<int> wait()
    {
        const bool fail = co_await Opening{this};
        if (fail)
            throw std::runtime_error("failed");
        co_return 7;
    }
    // Needs a coroutine already suspended in wait(), since resuming an empty handle is undefined.
    // The waiter runs on inside resume(), which is why the tests can read the outcome straight
    // after this call.
    void open(bool fail = false)
    {
        // Set before resuming, because await_resume reads it as the first thing the waiter does.
        m_fail = fail;
        // The handle is taken out before the resume, so a finished coroutine can't be resumed a
        // second time through a stale handle.
        std::exchange(m_waiter, {}).resume();
    }

private:
    struct Opening {
        Gate* gate;
        // Not ready even if open() has been called, so wait() suspends every time.
        bool await_ready() const { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiter = waiter; }
        bool await_resume() const { return gate->m_fail; }
    };
    std::coroutine_handle<> m_waiter;
    bool m_fail = false;
};

enum class Outcome { Pending, Value, Error, Abandoned };

// Awaits `task` and writes down how it ended.
QCoro::Task<> record(QCoro::Task<int> task, Outcome& outcome)
{
    // Abandoned is caught ahead of std::exception; the other way round, the general handler would
    // take it if it derives from that class.
    try {
        co_await std::move(task);
        outcome = Outcome::Value;
    } catch (const kepto::Abandoned&) {
        outcome = Outcome::Abandoned;
    } catch (const std::exception&) {
        outcome = Outcome::Error;
    }
}

} // namespace

TEST(Guarded, WhileAliveEndsTheWaitOfAGoneOwnerWithoutItsValueOrError)
{
    struct Case {
        const char* name;
        bool ownerGone;
        bool fail;
        Outcome expected;
    };
    const Case cases[] = {
        {"owner alive, value", false, false, Outcome::Value},
        {"owner alive, error", false, true, Outcome::Error},
        {"owner gone, value", true, false, Outcome::Abandoned},
        {"owner gone, error", true, true, Outcome::Abandoned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        auto owner = std::make_unique<QObject>();
        Outcome outcome = Outcome::Pending;
        // The returned task is dropped. A QCoro task starts at once and runs on without its Task
        // object, but it writes to outcome by reference, so outcome has to outlive the gate's
        // opening.
        record(whileAlive(owner.get(), gate.wait()), outcome);
        EXPECT_EQ(outcome, Outcome::Pending);
        if (c.ownerGone)
            owner.reset();
        gate.open(c.fail);
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST(Guarded, OnlyTheLatestLoadAppliesItsAnswer)
{
    QObject owner;
    LatestLoad loads;
    Gate first;
    Gate second;
    Outcome older = Outcome::Pending;
    Outcome newer = Outcome::Pending;
    record(loads.start(&owner)(first.wait()), older);
    // Taking a second ticket is what makes the first one stale; the order in which the gates open
    // plays no part.
    const LatestLoad::Ticket newerTicket = loads.start(&owner);
    record(newerTicket(second.wait()), newer);

    // The older answer arrives last and still does not count.
    second.open();
    first.open();
    EXPECT_EQ(newer, Outcome::Value);
    EXPECT_EQ(older, Outcome::Abandoned);
    EXPECT_TRUE(newerTicket.isLatest());

    // Cancelling makes the load under way stop counting, its error included.
    Gate third;
    Outcome cancelled = Outcome::Pending;
    record(loads.current(&owner)(third.wait()), cancelled);
    loads.cancel();
    // The operation throws here, yet the result is Abandoned and not Error, as a cancelled load
    // hides its failure too.
    third.open(true);
    EXPECT_EQ(cancelled, Outcome::Abandoned);
    EXPECT_FALSE(newerTicket.isLatest());
}

TEST(Guarded, ALoadOfAGoneOwnerIsAbandonedWithoutReadingItsCounter)
{
    Gate gate;
    auto owner = std::make_unique<QObject>();
    auto loads = std::make_unique<LatestLoad>();
    Outcome outcome = Outcome::Pending;
    record(loads->start(owner.get())(gate.wait()), outcome);
    // The counter lives in the owner and goes with it.
    loads.reset();
    // By now the counter is already freed, so the ticket must learn from the owner alone that it
    // is stale; looking at the counter first would read freed memory.
    owner.reset();
    gate.open();
    EXPECT_EQ(outcome, Outcome::Abandoned);
}
