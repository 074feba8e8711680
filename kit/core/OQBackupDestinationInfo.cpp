/*
 * Converts a destination's state to and from the dictionary that carries it. Missing keys give the
 * same defaults as the fields, including -1 for an unknown free space.
 */
#include "kit/core/OQBackupDestinationInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

#include <QMetaType>

using namespace OQDictionaryValues;

OQBackupDestinationInfo::OQBackupDestinationInfo(const QVariantMap& dictionary)
    : _deviceIsConnected(boolValue(dictionary, OQBackupDestinationDeviceIsConnectedKey))
    , _permissions(intValue(dictionary, OQBackupDestinationPermissionsKey))
    , _freeDiskSpace(int64Value(dictionary, OQBackupDestinationFreeDiskSpaceKey, -1))
    , _diskSpaceInfoIsAvail(boolValue(dictionary, OQBackupDestinationDiskSpaceInfoIsAvailKey))
{
    for (const QVariant& plan : listValue(dictionary, OQBackupDestinationBackupPlansKey)) {
        // A plan entry that is not a dictionary is skipped without a trace.
        if (plan.typeId() == QMetaType::QVariantMap)
            _backupPlans.append(OQBackupPlanInfo(plan.toMap()));
    }
}

QVariantMap OQBackupDestinationInfo::dictionary() const
{
    QVariantList plans;
    plans.reserve(_backupPlans.size());
    for (const OQBackupPlanInfo& plan : _backupPlans)
        plans.append(plan.dictionary());
    // Every key is written, even at its default, so that reading the dictionary back gives the
    // same values.
    return {
        { OQBackupDestinationDeviceIsConnectedKey, _deviceIsConnected },
        { OQBackupDestinationPermissionsKey, _permissions },
        { OQBackupDestinationBackupPlansKey, plans },
        { OQBackupDestinationFreeDiskSpaceKey, _freeDiskSpace },
        { OQBackupDestinationDiskSpaceInfoIsAvailKey, _diskSpaceInfoIsAvail },
    };
}

QString OQBackupDestinationInfo::description() const
{
    return QStringLiteral(
        "{deviceIsConnected = %1; permissions = %2; freeDiskSpace = %3; diskSpaceInfoIsAvail = %4; backupPlans = %5}")
        .arg(_deviceIsConnected ? QStringLiteral("YES") : QStringLiteral("NO"))
        .arg(_permissions)
        .arg(_freeDiskSpace)
        .arg(_diskSpaceInfoIsAvail ? QStringLiteral("YES") : QStringLiteral("NO"))
        .arg(OQBackupPlanInfo::descriptionOfPlans(_backupPlans));
}
