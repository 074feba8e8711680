#include "kit/core/OQBackupPlanProperties.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQBackupPlanProperties::OQBackupPlanProperties(const QVariantMap& dictionary)
    : _backupState(intValue(dictionary, OQBackupPlanPropertiesBackupStateKey, BackupPending))
    , _scanState(intValue(dictionary, OQBackupPlanPropertiesScanStateKey, ScanIdle))
    , _pauseState(intValue(dictionary, OQBackupPlanPropertiesPauseStateKey, Running))
    , _connected(boolValue(dictionary, OQBackupPlanPropertiesConnectedKey))
    , _reattachInProgress(boolValue(dictionary, OQBackupPlanPropertiesReattachInProgressKey))
    , _backupPlanErrors(uintValue(dictionary, OQBackupPlanPropertiesBackupPlanErrorsKey))
    , _scannedFiles(uint64Value(dictionary, OQBackupPlanPropertiesScannedFilesKey))
    , _lastUpdateTime(dateValue(dictionary, OQBackupPlanPropertiesLastUpdateTimeKey))
    , _storedFilesCount(uint64Value(dictionary, OQBackupPlanPropertiesStoredFilesCountKey))
    , _storedFilesBytes(uint64Value(dictionary, OQBackupPlanPropertiesStoredFilesBytesKey))
    , _pendingFilesCount(uint64Value(dictionary, OQBackupPlanPropertiesPendingFilesCountKey))
    , _pendingFilesBytes(uint64Value(dictionary, OQBackupPlanPropertiesPendingFilesBytesKey))
    , _deviceFreeSpace(uint64Value(dictionary, OQBackupPlanPropertiesDeviceFreeSpaceKey, UnknownFreeSpace))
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
        { OQBackupPlanPropertiesStoredFilesCountKey, _storedFilesCount },
        { OQBackupPlanPropertiesStoredFilesBytesKey, _storedFilesBytes },
        { OQBackupPlanPropertiesPendingFilesCountKey, _pendingFilesCount },
        { OQBackupPlanPropertiesPendingFilesBytesKey, _pendingFilesBytes },
        { OQBackupPlanPropertiesDeviceFreeSpaceKey, _deviceFreeSpace },
    };
    if (_lastUpdateTime.isValid())
        dictionary.insert(OQBackupPlanPropertiesLastUpdateTimeKey, _lastUpdateTime);
    return dictionary;
}
