/*
 * A device type's fixed description plus two settings maps: the view's settings and the wizard's
 * attached settings. querySettings merges them, with the attached settings over the view's and the
 * class id over both. OQFolderDevice overrides modifySettings to store its mount path cleaned, and
 * initWithDictionary goes through that virtual call.
 */
#include "kit/core/OQGenericDevice.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQPathUtils.h"

#include <QCoreApplication>

using namespace OQDictionaryValues;

OQGenericDevice::OQGenericDevice(DeviceType type)
    : _type(std::move(type))
{
}

OQGenericDevice::~OQGenericDevice() = default;

QString OQGenericDevice::name() const
{
    // `name` is English source text; the translation is looked up in the "OQGenericDevice"
    // context.
    return QCoreApplication::translate("OQGenericDevice", _type.name);
}

QString OQGenericDevice::deviceDescription() const
{
    return QCoreApplication::translate("OQGenericDevice", _type.description);
}

void OQGenericDevice::initWithDictionary(const QVariantMap& deviceInfo)
{
    // The whole plan dictionary, including any keys that came from attached settings, becomes
    // _settings. It goes through the virtual modifySettings, so a folder device cleans its path
    // here too.
    _attachedSettings.clear();
    modifySettings(deviceInfo);
}

QVariantMap OQGenericDevice::querySettings() const
{
    QVariantMap deviceInfo = _settings;
    // QVariantMap::insert(map) overwrites on clashing keys, so attached values win over the view's
    // settings.
    deviceInfo.insert(_attachedSettings);
    deviceInfo.insert(OQDeviceClassId, _type.classId);
    return deviceInfo;
}

void OQGenericDevice::modifySettings(const QVariantMap& settings)
{
    _settings = settings;
}

void OQGenericDevice::attachSettings(const QVariantMap& settings)
{
    _attachedSettings = settings;
}

bool OQGenericDevice::isSecure() const
{
    return boolValue(querySettings(), OQDeviceIsSecure);
}

bool OQGenericDevice::deviceBackupDestinationsOverlap(const QVariantMap& deviceInfo) const
{
    const QVariantMap mine = querySettings();
    if (stringValue(deviceInfo, OQDeviceClassId) != _type.classId)
        return false;
    // Host and user domain must match ignoring case; any mismatch means no overlap.
    for (const QString& key : { OQDeviceDestinationHost, OQDeviceDestinationUserDomain }) {
        if (stringValue(deviceInfo, key).compare(stringValue(mine, key), Qt::CaseInsensitive) != 0)
            return false;
    }
    const QString myPath = OQPathUtils::cleanPath(stringValue(mine, OQDeviceMountPath));
    const QString otherPath = OQPathUtils::cleanPath(stringValue(deviceInfo, OQDeviceMountPath));
    if (myPath.isEmpty() || otherPath.isEmpty())
        return false;
    // The check is made in both argument orders, so nesting either way counts, e.g. "/Volumes/A"
    // and "/Volumes/A/B".
    return OQPathUtils::cleanPathIsInsideFolder(myPath, otherPath)
        || OQPathUtils::cleanPathIsInsideFolder(otherPath, myPath);
}

void OQFolderDevice::modifySettings(const QVariantMap& settings)
{
    QVariantMap cleaned = settings;
    const QString mountPath = stringValue(settings, OQDeviceMountPath);
    // An empty or missing path is stored as given, not cleaned.
    if (!mountPath.isEmpty())
        cleaned.insert(OQDeviceMountPath, OQPathUtils::cleanPath(mountPath));
    OQGenericDevice::modifySettings(cleaned);
}
