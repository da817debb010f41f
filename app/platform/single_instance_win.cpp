/*
 * Stands in for the class where there is no session bus: claim() reports unavailable at once, so
 * the caller runs alone, forward() fails without trying anything, and no signal is emitted from
 * here.
 */
#include "platform/single_instance.h"

namespace kepto {

// No session bus here: every start runs on its own, as before.

SingleInstance::SingleInstance(QString serviceName, QObject* parent)
    : QObject(parent)
    , m_service(serviceName.isEmpty() ? defaultServiceName() : std::move(serviceName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServiceName() { return QStringLiteral("app.kepto.Kepto"); }

QString SingleInstance::objectPath(const QString& serviceName)
{
    QString path = QLatin1Char('/') + serviceName;
    return path.replace(QLatin1Char('.'), QLatin1Char('/'));
}

SingleInstance::Claim SingleInstance::claim() { return Claim::unavailable; }

bool SingleInstance::forward(const QString&, const QString&) { return false; }

} // namespace kepto
