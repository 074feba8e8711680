#include "ostreld/OQTestHooks.h"

#include "kit/core/OQServiceContract.h"
#include "ostreld/OQNotificationSender.h"

OQTestHooks::OQTestHooks(OQNotificationSender& notifications, QObject* parent)
    : QObject(parent)
    , _notifications(notifications)
{
}

bool OQTestHooks::exportOn(QDBusConnection& bus)
{
    return bus.registerObject(
        oqServiceObjectPath() + QStringLiteral("/testing"), this, QDBusConnection::ExportScriptableSlots);
}

void OQTestHooks::emitNotification(const QString& notification, const QVariantList& arguments)
{
    _notifications.toEveryone(notification, arguments);
}
