#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <QCoroTask>

#include <utility>

namespace kepto {

// Ends a coroutine whose object went away, or whose load a newer one replaced, while it
// waited. Not a std::exception, so `catch (const std::exception&)` lets it pass and the
// coroutine unwinds without touching its object; a detached QCoro::Task drops it quietly.
// A `catch (...)` around such an await must let it through first.
struct Abandoned {};

// `co_await whileAlive(this, op)`: op's result while `owner` still exists, Abandoned once
// it was destroyed meanwhile (also when op failed, so no error handler runs on a dead object).
template <typename T>
QCoro::Task<T> whileAlive(const QObject* owner, QCoro::Task<T> op)
{
    const QPointer<const QObject> alive(owner);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            if (!alive)
                throw Abandoned{};
        } else {
            T result = co_await std::move(op);
            if (!alive)
                throw Abandoned{};
            co_return result;
        }
    } catch (const Abandoned&) {
        throw;
    } catch (...) {
        if (!alive)
            throw Abandoned{};
        throw;
    }
}

// The loads of one list, where only the latest one started may apply its answer.
//
//     LatestLoad::Ticket load = m_loads.start(this);
//     Page<Item> page = co_await load(repository.listPage(id));   // Abandoned when replaced
class LatestLoad {
public:
    class Ticket {
    public:
        // op's result while the owner exists and no newer load began (or cancel() came);
        // Abandoned otherwise, in place of the result or the error.
        template <typename T>
        QCoro::Task<T> operator()(QCoro::Task<T> op) const
        {
            // The owner is checked first: the LatestLoad lives inside it.
            const QPointer<const QObject> owner = m_owner;
            const LatestLoad* loads = m_loads;
            const quint64 number = m_number;
            const auto replaced = [&] { return !owner || !loads->isLatest(number); };
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await whileAlive(owner.data(), std::move(op));
                    if (replaced())
                        throw Abandoned{};
                } else {
                    T result = co_await whileAlive(owner.data(), std::move(op));
                    if (replaced())
                        throw Abandoned{};
                    co_return result;
                }
            } catch (const Abandoned&) {
                throw;
            } catch (...) {
                // A replaced load's failure is not shown either.
                if (replaced())
                    throw Abandoned{};
                throw;
            }
        }
        // Still the latest load (the owner being alive is the caller's to know).
        bool isLatest() const { return m_loads->isLatest(m_number); }

    private:
        friend class LatestLoad;
        Ticket(const QObject* owner, const LatestLoad* loads, quint64 number)
            : m_owner(owner)
            , m_loads(loads)
            , m_number(number)
        {
        }
        QPointer<const QObject> m_owner;
        const LatestLoad* m_loads;
        quint64 m_number;
    };

    // A new load; every earlier one stops counting.
    Ticket start(const QObject* owner) { return Ticket(owner, this, ++m_latest); }
    // The latest load as it stands, to learn later whether another one began.
    Ticket current(const QObject* owner) const { return Ticket(owner, this, m_latest); }
    // No load under way counts any more (the list was replaced by other means).
    void cancel() { ++m_latest; }

private:
    bool isLatest(quint64 number) const { return number == m_latest; }

    quint64 m_latest = 0;
};

} // namespace kepto
