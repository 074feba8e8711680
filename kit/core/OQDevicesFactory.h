#pragma once

#include "kit/core/OQGenericDevice.h"

#include <QList>
#include <QStringList>

// The device types this kit knows and the devices made from them.
class OQDevicesFactory final {
public:
    static inline const QString FolderDeviceClassId = QStringLiteral("59E96474-ACCB-463B-946F-CFEC51D355F5");
    static inline const QString OnlineDiskDeviceClassId = QStringLiteral("54400859-C0D7-4DD7-8433-44FD5B83EEA8");
    static inline const QString FTPDeviceClassId = QStringLiteral("12AC8995-2DBC-47E7-B90B-FA83D0239C8F");
    static inline const QString ServerDeviceClassId = QStringLiteral("71F4B7BA-1A8F-4FEA-8FE5-FD63F9DD4FE1");
    static inline const QString FlickrDeviceClassId = QStringLiteral("D920133B-313A-4D0C-B48A-B72223F7C711");
    static inline const QString ShutterflyDeviceClassId = QStringLiteral("3D04586E-821F-4BA9-A55F-74A6CC2177D2");

    static OQDevicesFactory* sharedInstance();

    // In the factory's order.
    QStringList knownDeviceClassIds() const;
    // A new device of the type, or nullptr for an unknown type.
    OQGenericDevicePtr instanceForDeviceClassId(const QString& classId) const;
    // A new device for a device info dictionary (its OQDeviceClassId), holding it as its
    // settings; nullptr for an unknown or missing type.
    OQGenericDevicePtr instanceFromDictionary(const QVariantMap& deviceInfo) const;

private:
    OQDevicesFactory();

    QList<OQGenericDevice::DeviceType> _deviceTypes;
};
