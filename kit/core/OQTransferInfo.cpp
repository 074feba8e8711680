/*
 * Converts transfer progress to and from the dictionary form. The constructor lets the base read
 * its four stored and pending counts and then reads the path, byte, speed and file-count fields.
 * dictionary() writes those six fields first and then lets addToDictionary add the base's four, so
 * a dictionary it returns can be fed back to the constructor.
 */
#include "kit/core/OQTransferInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQTransferInfo::OQTransferInfo(const QVariantMap& dictionary)
    : OQStoredAndPendingFiles(dictionary)
    , _filePath(stringValue(dictionary, OQTransferInfoFilePathKey))
    , _transferredBytes(uint64Value(dictionary, OQTransferInfoTransferredBytesKey))
    , _totalBytes(uint64Value(dictionary, OQTransferInfoTotalBytesKey))
    , _transferSpeedBps(doubleValue(dictionary, OQTransferInfoTransferSpeedBpsKey))
    , _transferredFilesCount(uint64Value(dictionary, OQTransferInfoTransferredFilesCountKey))
    , _transferFilesCount(uint64Value(dictionary, OQTransferInfoTransferFilesCountKey))
{
}

QVariantMap OQTransferInfo::dictionary() const
{
    QVariantMap dictionary {
        { OQTransferInfoFilePathKey, _filePath },
        { OQTransferInfoTransferredBytesKey, _transferredBytes },
        { OQTransferInfoTotalBytesKey, _totalBytes },
        { OQTransferInfoTransferSpeedBpsKey, _transferSpeedBps },
        { OQTransferInfoTransferredFilesCountKey, _transferredFilesCount },
        { OQTransferInfoTransferFilesCountKey, _transferFilesCount },
    };
    addToDictionary(dictionary);
    return dictionary;
}
