/*
 * Every path ends in send, which attaches the arguments and logs a failed send instead of raising
 * it. toUser either broadcasts or sends one targeted signal to each connection the tracker lists
 * for the uid.
 */
#include "ostreld/OQNotificationSender.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQServiceContract.h"
#include "ostreld/OQClientTracker.h"

#include <QDBusMessage>

OQNotificationSender::OQNotificationSender(
    const QDBusConnection& bus, QString interfaceName, bool targetUsers, const OQClientTracker& clients)
    : _bus(bus)
    , _interfaceName(std::move(interfaceName))
    , _targetUsers(targetUsers)
    , _clients(clients)
{
}

void OQNotificationSender::toEveryone(const QString& notification, const QVariantList& arguments)
{
    send(QDBusMessage::createSignal(oqServiceObjectPath(), _interfaceName, notification), arguments);
}

void OQNotificationSender::toUser(uint uid, const QString& notification, const QVariantList& arguments)
{
    // With targeting off, the uid plays no part and every client receives the signal.
    if (!_targetUsers)
        return toEveryone(notification, arguments);
    // A user with no tracked connections receives nothing.
    for (const QString& client : _clients.clientsOf(uid))
        toClient(client, notification, arguments);
}

void OQNotificationSender::toClient(const QString& client, const QString& notification, const QVariantList& arguments)
{
    send(QDBusMessage::createTargetedSignal(client, oqServiceObjectPath(), _interfaceName, notification), arguments);
}

void OQNotificationSender::send(QDBusMessage signal, const QVariantList& arguments)
{
    signal.setArguments(arguments);
    // A failed send is only logged and is not retried.
    if (!_bus.send(signal)) {
        // A broadcast signal has no destination service, so the message names a client only for
        // targeted signals.
        const QString client = signal.service().isEmpty() ? QString() : QStringLiteral(" to ") + signal.service();
        OQLogError(QStringLiteral("Cannot send %1%2: %3").arg(signal.member(), client, _bus.lastError().message()));
    }
}
