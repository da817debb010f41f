#include "maintenance.h"

#include "logging.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace localbase {

Maintenance::Maintenance(DbSettings admin, std::chrono::seconds interval, QObject* parent)
    : QObject(parent)
    , m_db(std::move(admin), QStringLiteral("localbase-maintenance"))
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &Maintenance::purge);
#ifdef __GLIBC__
    // glibc keeps freed heap for reuse; after a burst of connections that
    // would hold the server at its peak size for good.
    m_trimTimer.setInterval(5000);
    connect(&m_trimTimer, &QTimer::timeout, this, [] { ::malloc_trim(0); });
#endif
}

Maintenance::~Maintenance() = default;

void Maintenance::start()
{
    purge();
    m_timer.start();
    m_trimTimer.start();
}

int Maintenance::purge()
{
    try {
        QSqlQuery query(m_db.database());
        if (!query.exec(QStringLiteral("select public.purge_deleted_accounts()")) || !query.next()) {
            const QString error = query.lastError().text();
            // A dead connection (the database restarted) is opened afresh next time.
            m_db.close();
            throw std::runtime_error(error.toStdString());
        }
        m_warned = false;
        const int erased = query.value(0).toInt();
        if (erased > 0) {
            std::fprintf(stdout, "localbase: purged %d account(s) deleted more than 30 days ago\n", erased);
            std::fflush(stdout);
        }
        return erased;
    } catch (const std::exception& e) {
        // Once per outage, not every hour.
        if (!m_warned)
            qCWarning(lcMaintenance, "the account purge failed: %s", e.what());
        m_warned = true;
        return -1;
    }
}

} // namespace localbase
