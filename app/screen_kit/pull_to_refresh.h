#pragma once

#include <QtGlobal>

#include <functional>

namespace kepto {

// A pull to refresh's indicator: on from the gesture until the reload it asked for has
// ended. A second pull while one runs keeps it on until the newer one ends.
class PullToRefresh {
public:
    explicit PullToRefresh(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }

    bool active() const { return m_active; }

    // Turns the indicator on; give the ticket to end() once the reload has ended.
    quint64 begin()
    {
        set(true);
        return ++m_generation;
    }
    // Turns it off, unless a newer pull began meanwhile.
    void end(quint64 ticket)
    {
        if (ticket == m_generation)
            set(false);
    }
    // Like end(), for a reload whose list another load under way will replace: the indicator
    // stays on until release().
    void endOnRelease(quint64 ticket)
    {
        if (ticket == m_generation)
            m_held = true;
    }
    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        set(false);
    }

private:
    void set(bool on)
    {
        if (m_active == on)
            return;
        m_active = on;
        m_changed();
    }

    std::function<void()> m_changed;
    quint64 m_generation = 0;
    bool m_active = false;
    bool m_held = false;
};

} // namespace kepto
