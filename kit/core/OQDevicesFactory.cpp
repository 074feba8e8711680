/*
 * Holds the fixed list of device types this kit offers and makes devices from it. The constructor
 * fills the list once for the process-wide instance. Each entry pairs a class id with an English
 * name and description marked for translation in the OQGenericDevice context, another identifier
 * string and a number. Lookups scan the list in order, and every call makes a new device, so no
 * two callers share one.
 */
#include "kit/core/OQDevicesFactory.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

#include <QtGlobal>

OQDevicesFactory::OQDevicesFactory()
    : _deviceTypes {
        { FolderDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "Folder or Disk"), QStringLiteral("FolderDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Back up to a folder on this computer or on a disk attached to it."),
            10 },
        { OnlineDiskDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "Online Disk"),
            QStringLiteral("OnlineDiskDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Back up to your Ostrel online disk."), 20 },
        { FTPDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "FTP Server"), QStringLiteral("FTPDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Back up to a folder on an FTP server."), 30 },
        { ServerDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "Backup Server"), QStringLiteral("ServerDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Back up to a backup server on your network."), 40 },
        { FlickrDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "Flickr"), QStringLiteral("FlickrDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Share your photos on Flickr."), 50 },
        { ShutterflyDeviceClassId, QT_TRANSLATE_NOOP("OQGenericDevice", "Shutterfly"),
            QStringLiteral("ShutterflyDevice"),
            QT_TRANSLATE_NOOP("OQGenericDevice", "Share your photos on Shutterfly."), 60 },
    }
{
}

OQDevicesFactory* OQDevicesFactory::sharedInstance()
{
    // A function-local static is created once even when threads race for it, and it is never
    // deleted.
    static OQDevicesFactory* const instance = new OQDevicesFactory;
    return instance;
}

QStringList OQDevicesFactory::knownDeviceClassIds() const
{
    QStringList ids;
    for (const OQGenericDevice::DeviceType& type : _deviceTypes)
        ids.append(type.classId);
    return ids;
}

OQGenericDevicePtr OQDevicesFactory::instanceForDeviceClassId(const QString& classId) const
{
    for (const OQGenericDevice::DeviceType& type : _deviceTypes) {
        if (type.classId != classId)
            continue;
        // Only the folder type gets its own subclass; every other known type is a plain
        // OQGenericDevice built from its entry.
        if (classId == FolderDeviceClassId)
            return std::make_shared<OQFolderDevice>(type);
        return std::make_shared<OQGenericDevice>(type);
    }
    return nullptr;
}

OQGenericDevicePtr OQDevicesFactory::instanceFromDictionary(const QVariantMap& deviceInfo) const
{
    // A missing or non-string class id reads as an empty string, which matches no entry, so the
    // result is nullptr.
    OQGenericDevicePtr device = instanceForDeviceClassId(OQDictionaryValues::stringValue(deviceInfo, OQDeviceClassId));
    // The dictionary is applied only when the type is known.
    if (device)
        device->initWithDictionary(deviceInfo);
    return device;
}
