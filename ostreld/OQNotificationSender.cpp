#include "ostreld/OQNotificationSender.h"

#include "dbus/OQServiceContract.h"
#include "kit/core/OQLogger.h"
#include "ostreld/OQClientTracker.h"

#include <QDBusMessage>

OQNotificationSender::OQNotificationSender(const QDBusConnection& bus, QString interfaceName, bool targetUsers, const OQClientTracker& clients)
    : _bus(bus)
    , _interfaceName(std::move(interfaceName))
    , _targetUsers(targetUsers)
    , _clients(clients)
{
}

void OQNotificationSender::toEveryone(const QString& notification, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(oqServiceObjectPath(), _interfaceName, notification);
    signal.setArguments(arguments);
    if (!_bus.send(signal))
        OQLogError(QStringLiteral("Cannot send %1: %2").arg(notification, _bus.lastError().message()));
}

void OQNotificationSender::toUser(uint uid, const QString& notification, const QVariantList& arguments)
{
    if (!_targetUsers)
        return toEveryone(notification, arguments);
    for (const QString& client : _clients.clientsOf(uid))
        toClient(client, notification, arguments);
}

void OQNotificationSender::toClient(const QString& client, const QString& notification, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createTargetedSignal(client, oqServiceObjectPath(), _interfaceName, notification);
    signal.setArguments(arguments);
    if (!_bus.send(signal))
        OQLogError(QStringLiteral("Cannot send %1 to %2: %3").arg(notification, client, _bus.lastError().message()));
}
