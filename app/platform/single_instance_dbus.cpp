/*
 * Owns a name on the session bus and turns method calls arriving there into signals of
 * SingleInstance. claim() exports an ApplicationAdaptor first and asks for the name second; its
 * answer tells the process whether to listen or to call forward(). A forwarded action travels as a
 * bus call to the adaptor in the process holding the name, which emits activated() or
 * actionRequested(). Both sides derive the object path from the service name, so they meet only
 * when that name is the same. m_exported records whether the destructor has anything to withdraw.
 */
#include "platform/single_instance.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace kepto {

namespace {

// Must stay equal to the adaptor's class info string: forward() addresses its calls with this one,
// the adaptor answers under that one.
constexpr auto kInterface = "org.freedesktop.Application";
// A second start waits this long for a busy first one before it gives up.
constexpr int kForwardTimeoutMs = 15000;

// What a desktop hands along so the window it raises may take the focus.
QVariantMap platformData()
{
    QVariantMap data;
    if (qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"))
        data.insert(QStringLiteral("desktop-startup-id"), qEnvironmentVariable("DESKTOP_STARTUP_ID"));
    if (qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        data.insert(QStringLiteral("activation-token"), qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    return data;
}

} // namespace

// The freedesktop application interface over the instance's signals.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    // The instance is also the QObject parent: it owns the adaptor, and ExportAdaptors looks for
    // adaptors among its children.
    explicit ApplicationAdaptor(SingleInstance* instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance)
    {
    }

public slots:
    void Activate(const QVariantMap& /*platformData*/) { emit m_instance->activated(); }

    void Open(const QStringList& uris, const QVariantMap& /*platformData*/) { emit m_instance->opened(uris); }

    // Slot name and parameter types form the D-Bus signature (string, array of variants,
    // string-to-variant map), so changing either breaks callers.
    void ActivateAction(const QString& action, const QVariantList& parameter, const QVariantMap& /*platformData*/)
    {
        QString text;
        if (!parameter.isEmpty()) {
            // Only the first element counts. It may still be wrapped in a QDBusVariant, which is
            // peeled off before the conversion to text.
            QVariant first = parameter.first();
            if (first.canConvert<QDBusVariant>())
                first = first.value<QDBusVariant>().variant();
            text = first.toString();
        }
        emit m_instance->actionRequested(action, text);
    }

private:
    SingleInstance* m_instance;
};

SingleInstance::SingleInstance(QString serviceName, QObject* parent)
    : QObject(parent)
    , m_service(serviceName.isEmpty() ? defaultServiceName() : std::move(serviceName))
{
}

SingleInstance::~SingleInstance()
{
    // False in a secondary instance, which therefore leaves the holder's name alone. The name goes
    // before the object, so nobody finds the name with nothing behind it.
    if (m_exported) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(m_service);
        bus.unregisterObject(objectPath(m_service));
    }
}

QString SingleInstance::defaultServiceName()
{
    // Tests and side-by-side builds may ask for a name of their own.
    const QString fromEnvironment = qEnvironmentVariable("KEPTO_INSTANCE_NAME");
    // Unset and empty are treated alike.
    return fromEnvironment.isEmpty() ? QStringLiteral("app.kepto.Kepto") : fromEnvironment;
}

QString SingleInstance::objectPath(const QString& serviceName)
{
    // Object paths allow no dots or hyphens within an element: "app.kepto.Kepto-test" becomes
    // "/app/kepto/Kepto_test".
    QString path = QLatin1Char('/') + serviceName;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    path.replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

SingleInstance::Claim SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Claim::unavailable;
    // The object is there before the name, so a start that sees the name can call it.
    if (!m_exported) {
        new ApplicationAdaptor(this);
        if (!bus.registerObject(objectPath(m_service), this, QDBusConnection::ExportAdaptors)) {
            qCWarning(lcInstance) << "could not export" << objectPath(m_service);
            return Claim::unavailable;
        }
        m_exported = true;
    }
    // Without queueing the answer is final at once: the name is ours or someone else's. Refusing
    // replacement keeps a later start from taking it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        m_service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        qCWarning(lcInstance) << "could not ask for" << m_service << reply.error().message();
        return Claim::unavailable;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::primary;
    // Not ours: take the object off again, calls go to the holder of the name.
    bus.unregisterObject(objectPath(m_service));
    m_exported = false;
    return Claim::secondary;
}

bool SingleInstance::forward(const QString& action, const QString& parameter)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString interface = QString::fromLatin1(kInterface);
    QDBusMessage call;
    if (action.isEmpty()) {
        call = QDBusMessage::createMethodCall(m_service, objectPath(m_service), interface, QStringLiteral("Activate"));
        call << platformData();
    } else {
        call = QDBusMessage::createMethodCall(m_service, objectPath(m_service), interface,
                                              QStringLiteral("ActivateAction"));
        // Holds no element or one; an empty parameter is sent as an empty list, which the adaptor
        // turns back into empty text.
        QVariantList parameters;
        if (!parameter.isEmpty())
            parameters.append(parameter);  // each element goes out as a variant
        // The order must match the parameters of ActivateAction(). fromValue() keeps the list
        // together as one argument.
        call << action << QVariant::fromValue(parameters) << platformData();
    }
    // Blocks the calling thread until an answer or the timeout; a timeout also comes back as an
    // error message.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kForwardTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcInstance) << "the running instance did not answer:" << reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace kepto

#include "single_instance_dbus.moc"
