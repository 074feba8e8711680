/*
 * A test-only D-Bus object that passes broadcast requests on to OQNotificationSender. On
 * construction it also replaces how OQStoreBackends opens a store and how long it pauses between
 * attempts. Those settings are process-wide, and nothing here restores them.
 */
#include "ostreld/OQTestHooks.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQServiceContract.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/engine/OQFolderBackend.h"
#include "ostreld/engine/OQRemoteBackends.h"
#include "ostreld/engine/OQStoreBackends.h"

OQTestHooks::OQTestHooks(OQNotificationSender& notifications, QObject* parent)
    : QObject(parent)
    , _notifications(notifications)
{
    using namespace std::chrono_literals;
    OQStoreBackends::setRetryDelays({ 50ms, 100ms });
    OQStoreBackends::setOpener([](const QVariantMap& deviceInfo) -> std::unique_ptr<OQStorageBackend> {
        // Only the protocol decides: a testfolder device goes to a local folder, and any other
        // device goes to the remote back-ends with the password its device info carries.
        if (deviceInfo.value(OQDeviceDestinationProtocol).toString() == QLatin1String("testfolder"))
            return std::make_unique<OQFolderBackend>(deviceInfo.value(OQDeviceDestinationFolder).toString());
        return OQRemoteBackends::open(deviceInfo, deviceInfo.value(OQDeviceDestinationPassword).toString());
    });
}

bool OQTestHooks::exportOn(QDBusConnection& bus)
{
    // Only Q_SCRIPTABLE slots are exported, so emitNotification is the one callable method. This
    // returns false when the bus refuses the path, for example when it is already registered.
    return bus.registerObject(
        oqServiceObjectPath() + QStringLiteral("/testing"), this, QDBusConnection::ExportScriptableSlots);
}

void OQTestHooks::emitNotification(const QString& notification, const QVariantList& arguments)
{
    _notifications.toEveryone(notification, arguments);
}
