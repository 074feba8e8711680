/*
 * Converts a plan's live state to and from its dictionary. The base class reads and writes its own
 * entries from the same dictionary. A missing key gives the field's default. Free space thus
 * defaults to UnknownFreeSpace rather than zero.
 */
#include "kit/core/OQBackupPlanProperties.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

namespace {

// The service's own additions to the record; other peers leave them out.
const QString requestedRunKey = QStringLiteral("requestedRun");
// A missing run number reads as 0.
const QString includedRunKey = QStringLiteral("includedRun");

} // namespace

OQBackupPlanProperties::OQBackupPlanProperties(const QVariantMap& dictionary)
    : OQStoredAndPendingFiles(dictionary)
    , _backupState(intValue(dictionary, OQBackupPlanPropertiesBackupStateKey, BackupPending))
    , _scanState(intValue(dictionary, OQBackupPlanPropertiesScanStateKey, ScanIdle))
    , _pauseState(intValue(dictionary, OQBackupPlanPropertiesPauseStateKey, Running))
    , _connected(boolValue(dictionary, OQBackupPlanPropertiesConnectedKey))
    , _reattachInProgress(boolValue(dictionary, OQBackupPlanPropertiesReattachInProgressKey))
    , _backupPlanErrors(uintValue(dictionary, OQBackupPlanPropertiesBackupPlanErrorsKey))
    , _scannedFiles(uint64Value(dictionary, OQBackupPlanPropertiesScannedFilesKey))
    , _lastUpdateTime(dateValue(dictionary, OQBackupPlanPropertiesLastUpdateTimeKey))
    , _deviceFreeSpace(uint64Value(dictionary, OQBackupPlanPropertiesDeviceFreeSpaceKey, UnknownFreeSpace))
    , _requestedRun(uint64Value(dictionary, requestedRunKey))
    , _includedRun(uint64Value(dictionary, includedRunKey))
{
}

QVariantMap OQBackupPlanProperties::dictionary() const
{
    QVariantMap dictionary {
        { OQBackupPlanPropertiesBackupStateKey, _backupState },
        { OQBackupPlanPropertiesScanStateKey, _scanState },
        { OQBackupPlanPropertiesPauseStateKey, _pauseState },
        { OQBackupPlanPropertiesConnectedKey, _connected },
        { OQBackupPlanPropertiesReattachInProgressKey, _reattachInProgress },
        { OQBackupPlanPropertiesBackupPlanErrorsKey, _backupPlanErrors },
        { OQBackupPlanPropertiesScannedFilesKey, _scannedFiles },
        { OQBackupPlanPropertiesDeviceFreeSpaceKey, _deviceFreeSpace },
    };
    // A requestedRun of 0 means no run was asked for since the service started. Both run keys are
    // then omitted, and reading them back gives 0 and 0 again.
    if (_requestedRun > 0) {
        dictionary.insert(requestedRunKey, _requestedRun);
        dictionary.insert(includedRunKey, _includedRun);
    }
    // The base class's entries are added after the plan's own ones.
    addToDictionary(dictionary);
    // As with the creation date, an invalid update time is left out rather than stored.
    if (_lastUpdateTime.isValid())
        dictionary.insert(OQBackupPlanPropertiesLastUpdateTimeKey, _lastUpdateTime);
    return dictionary;
}
