/*
 * Converts one error record to and from a dictionary under the OQErrorInfo keys.
 */
#include "kit/core/OQErrorInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQErrorInfo::OQErrorInfo(const QVariantMap& dictionary)
    : _fileName(stringValue(dictionary, OQErrorInfoFileNameKey))
    , _filePath(stringValue(dictionary, OQErrorInfoFilePathKey))
    , _timestamp(dateValue(dictionary, OQErrorInfoTimestampKey))
    , _expandedMessage(stringValue(dictionary, OQErrorInfoExpandedMessageKey))
{
}

QVariantMap OQErrorInfo::dictionary() const
{
    // The three strings are always written, even when empty.
    QVariantMap dictionary {
        { OQErrorInfoFileNameKey, _fileName },
        { OQErrorInfoFilePathKey, _filePath },
        { OQErrorInfoExpandedMessageKey, _expandedMessage },
    };
    // An invalid timestamp leaves its key out, so a record read without a timestamp writes none
    // back.
    if (_timestamp.isValid())
        dictionary.insert(OQErrorInfoTimestampKey, _timestamp);
    return dictionary;
}
