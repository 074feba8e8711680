/*
 * The constructor opens a private bus connection and tries to own a service name on it. `send`
 * builds a signal on the service's object path and interface and sends it on that connection. The
 * destructor gives up the name only if it was owned, then closes the connection.
 */
#include "support/OQNotificationPlayer.h"

#include "kit/core/OQServiceContract.h"

#include <QCoreApplication>
#include <QDBusMessage>

namespace {
int nextPlayer = 0;
}

// The counter is raised once and reused by `_name`, so both names share it; e.g. the third player
// of pid 42 gets connection oq-notification-player-42-3 and service org.ostrel.test.player.p42.n3.
OQNotificationPlayer::OQNotificationPlayer(QDBusConnection::BusType bus, const QString& serviceName)
    : _connectionName(
        QStringLiteral("oq-notification-player-%1-%2").arg(QCoreApplication::applicationPid()).arg(++nextPlayer))
    , _connection(QDBusConnection::connectToBus(bus, _connectionName))
    , _name(serviceName.isEmpty()
              ? QStringLiteral("org.ostrel.test.player.p%1.n%2").arg(QCoreApplication::applicationPid()).arg(nextPlayer)
              : serviceName)
{
    // False when the bus is unreachable or another connection already holds the name.
    _owner = _connection.isConnected() && _connection.registerService(_name);
}

OQNotificationPlayer::~OQNotificationPlayer()
{
    if (_owner)
        _connection.unregisterService(_name);
    QDBusConnection::disconnectFromBus(_connectionName);
}

void OQNotificationPlayer::send(const QString& notification, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(oqServiceObjectPath(), oqServiceInterfaceName(), notification);
    signal.setArguments(arguments);
    _connection.send(signal);
}
