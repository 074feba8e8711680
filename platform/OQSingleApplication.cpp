#include "platform/OQSingleApplication.h"

#include "platform/OQPlatformLog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString objectPath = QStringLiteral("/org/ostrel/OstrelQuorvane");
// A first process that hangs must not keep the second one from ending.
constexpr int reopenTimeout = 5000;
}

OQSingleApplication::OQSingleApplication(QString serviceName, QDBusConnection bus)
    : _serviceName(std::move(serviceName))
    , _bus(std::move(bus))
{
}

OQSingleApplication::~OQSingleApplication()
{
    if (_owner) {
        _bus.unregisterObject(objectPath);
        _bus.unregisterService(_serviceName);
    }
}

bool OQSingleApplication::claim()
{
    if (!_bus.isConnected() || !_bus.interface())
        return true;
    // The object is in place before the name, so that a start that sees the name can always reach it.
    _bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = _bus.interface()->registerService(
        _serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    _owner = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (_owner)
        return true;
    _bus.unregisterObject(objectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        _serviceName, objectPath, QStringLiteral("org.ostrel.OstrelQuorvane.Application"), QStringLiteral("reopen"));
    const QDBusMessage answer = _bus.call(call, QDBus::Block, reopenTimeout);
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCWarning(oqPlatformLog) << "The running Ostrel Quorvane did not answer:" << answer.errorMessage();
    return false;
}

void OQSingleApplication::reopen()
{
    emit reopenRequested();
}
