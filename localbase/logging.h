#pragma once

// One logging category per part of localbase. Warnings and notices print as
// "<category>: <message>"; debug output is off unless QT_LOGGING_RULES turns it
// on (e.g. QT_LOGGING_RULES="localbase.realtime.debug=true"), and any part can
// be silenced the same way ("localbase.cluster.info=false").
//
// What scripts and tests read (the serving line, the mailbox lines) is program
// output on stdout, not logging, and stays as it is.

#include <QLoggingCategory>

namespace localbase {

Q_DECLARE_LOGGING_CATEGORY(lcAuth)        // localbase.auth
Q_DECLARE_LOGGING_CATEGORY(lcCluster)     // localbase.cluster: PostgreSQL, bootstrap, migrations
Q_DECLARE_LOGGING_CATEGORY(lcGateway)     // localbase.gateway: HTTP and websocket front
Q_DECLARE_LOGGING_CATEGORY(lcMaintenance) // localbase.maintenance: scheduled upkeep
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)    // localbase.realtime
Q_DECLARE_LOGGING_CATEGORY(lcRest)        // localbase.rest
Q_DECLARE_LOGGING_CATEGORY(lcStorage)     // localbase.storage: public storage objects

} // namespace localbase
