#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

class OQClientTracker;

// Sends the service's notifications (signals of its interface). On the session bus every client
// belongs to the one user, so a user's notifications are broadcast. On the system bus they go only
// to the connections of that user that have called the service (targeted signals), so that no
// user learns about another user's plans.
class OQNotificationSender final {
public:
    OQNotificationSender(
        const QDBusConnection& bus, QString interfaceName, bool targetUsers, const OQClientTracker& clients);

    void toEveryone(const QString& notification, const QVariantList& arguments = {});
    void toUser(uint uid, const QString& notification, const QVariantList& arguments = {});
    void toClient(const QString& client, const QString& notification, const QVariantList& arguments = {});

private:
    void send(QDBusMessage signal, const QVariantList& arguments);

    QDBusConnection _bus;
    QString _interfaceName;
    bool _targetUsers;
    const OQClientTracker& _clients;
};
