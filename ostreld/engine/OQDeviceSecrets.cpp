/*
 * Strips the password from device info, or restores the stored one when a client sends back the
 * same account without one.
 */
#include "ostreld/engine/OQDeviceSecrets.h"

#include "kit/core/OQKitKeys.h"

QVariantMap OQDeviceSecrets::without(QVariantMap deviceInfo)
{
    deviceInfo.remove(OQDeviceDestinationPassword);
    return deviceInfo;
}

QVariantMap OQDeviceSecrets::keptFrom(QVariantMap deviceInfo, const QVariantMap& stored)
{
    // A password the client sent takes precedence over the stored one.
    if (!deviceInfo.value(OQDeviceDestinationPassword).toString().isEmpty())
        return deviceInfo;
    for (const QString& key :
        { OQDeviceClassId, OQDeviceDestinationProtocol, OQDeviceDestinationHost, OQDeviceDestinationUserName }) {
        // A key absent on both sides reads as an empty string on each, so it counts as equal.
        if (deviceInfo.value(key).toString() != stored.value(key).toString())
            return deviceInfo;
    }
    if (stored.contains(OQDeviceDestinationPassword))
        deviceInfo.insert(OQDeviceDestinationPassword, stored.value(OQDeviceDestinationPassword));
    return deviceInfo;
}
