/*
 * Defines the declared logging categories under the dotted names that filter rules match;
 * QtInfoMsg is the lowest level enabled by default.
 */
#include "logging.h"

namespace localbase {

Q_LOGGING_CATEGORY(lcAuth, "localbase.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCluster, "localbase.cluster", QtInfoMsg)
Q_LOGGING_CATEGORY(lcGateway, "localbase.gateway", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMaintenance, "localbase.maintenance", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRealtime, "localbase.realtime", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRest, "localbase.rest", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "localbase.storage", QtInfoMsg)

} // namespace localbase
