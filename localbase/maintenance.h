#pragma once

#include "db_connection.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace localbase {

// Upkeep a hosted project runs as scheduled jobs: the 30-day account purge
// (public.purge_deleted_accounts()), once at start and then every `interval`.
// Also hands memory freed after a burst of requests back to the system.
class Maintenance : public QObject {
    Q_OBJECT
public:
    Maintenance(DbSettings admin, std::chrono::seconds interval, QObject* parent = nullptr);
    ~Maintenance() override;

    void start();
    // Runs the purge now; the number of accounts erased, or -1 when it failed.
    int purge();

private:
    DbConnection m_db;
    QTimer m_timer;
    QTimer m_trimTimer;
    bool m_warned = false;
};

} // namespace localbase
