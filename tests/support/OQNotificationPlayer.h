#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>

// Plays the service's part on the bus: a connection of its own that owns a service name and sends the
// service's notifications (signals of its interface), so that clients receive them as they would from
// ostreld. Its send may be called from any thread.
class OQNotificationPlayer final {
public:
    // serviceName: the name to own; the player's own name (unique per process) when empty.
    explicit OQNotificationPlayer(
        QDBusConnection::BusType bus = QDBusConnection::SessionBus, const QString& serviceName = QString());
    ~OQNotificationPlayer();
    OQNotificationPlayer(const OQNotificationPlayer&) = delete;
    OQNotificationPlayer& operator=(const OQNotificationPlayer&) = delete;

    // False when there is no bus or the name is taken.
    bool isPlaying() const { return _owner; }
    const QString& name() const { return _name; }

    void send(const QString& notification, const QVariantList& arguments = {});

private:
    QString _connectionName;
    QDBusConnection _connection;
    QString _name;
    bool _owner = false;
};
