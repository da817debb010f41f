/*
 * Opens a named QPSQL connection from the given settings, or throws with the driver's message.
 */
#include "services.h"

#include <QSqlError>

#include <stdexcept>

namespace localbase {

QSqlDatabase openConnection(const DbSettings& settings, const QString& name)
{
    // Calling addDatabase() with a registered name would replace that connection, so an existing
    // one is fetched without opening it and given the settings afresh.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase("QPSQL", name);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.setConnectOptions("connect_timeout=10;application_name=localbase");
    if (!db.open())
        throw std::runtime_error("cannot connect to PostgreSQL as " + settings.user.toStdString() + ": "
                                 + db.lastError().text().toStdString());
    return db;
}

} // namespace localbase
