#include "kit/core/OQTransferInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQTransferInfo::OQTransferInfo(const QVariantMap& dictionary)
    : _filePath(stringValue(dictionary, OQTransferInfoFilePathKey))
    , _transferredBytes(uint64Value(dictionary, OQTransferInfoTransferredBytesKey))
    , _totalBytes(uint64Value(dictionary, OQTransferInfoTotalBytesKey))
    , _transferSpeedBps(doubleValue(dictionary, OQTransferInfoTransferSpeedBpsKey))
    , _transferredFilesCount(uint64Value(dictionary, OQTransferInfoTransferredFilesCountKey))
    , _transferFilesCount(uint64Value(dictionary, OQTransferInfoTransferFilesCountKey))
    , _storedFilesCount(uint64Value(dictionary, OQTransferInfoStoredFilesCountKey))
    , _storedFilesBytes(uint64Value(dictionary, OQTransferInfoStoredFilesBytesKey))
    , _pendingFilesCount(uint64Value(dictionary, OQTransferInfoPendingFilesCountKey))
    , _pendingFilesBytes(uint64Value(dictionary, OQTransferInfoPendingFilesBytesKey))
{
}

QVariantMap OQTransferInfo::dictionary() const
{
    return {
        { OQTransferInfoFilePathKey, _filePath },
        { OQTransferInfoTransferredBytesKey, _transferredBytes },
        { OQTransferInfoTotalBytesKey, _totalBytes },
        { OQTransferInfoTransferSpeedBpsKey, _transferSpeedBps },
        { OQTransferInfoTransferredFilesCountKey, _transferredFilesCount },
        { OQTransferInfoTransferFilesCountKey, _transferFilesCount },
        { OQTransferInfoStoredFilesCountKey, _storedFilesCount },
        { OQTransferInfoStoredFilesBytesKey, _storedFilesBytes },
        { OQTransferInfoPendingFilesCountKey, _pendingFilesCount },
        { OQTransferInfoPendingFilesBytesKey, _pendingFilesBytes },
    };
}
