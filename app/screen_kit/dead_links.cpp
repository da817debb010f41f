/*
 * Keeps the set of ids with a revision that rises only on a real change, sparing bindings needless
 * re-evaluation.
 */
#include "screen_kit/dead_links.h"

namespace kepto {

void DeadLinks::reset(QSet<QString> ids)
{
    if (ids == m_ids)
        return;
    m_ids = std::move(ids);
    ++m_revision;
    emit changed();
}

void DeadLinks::set(const QString& itemId, bool dead)
{
    if (dead == m_ids.contains(itemId))
        return;
    if (dead)
        m_ids.insert(itemId);
    else
        m_ids.remove(itemId);
    ++m_revision;
    emit changed();
}

} // namespace kepto
