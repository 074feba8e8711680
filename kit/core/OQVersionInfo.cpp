/*
 * Converts a stored version's id, three dates and original size to and from a dictionary. The
 * constructor reads every key. dictionary() always writes the id and the size, but writes a date
 * only when it is valid, so an unset date is left out rather than written as an invalid value.
 */
#include "kit/core/OQVersionInfo.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQVersionInfo::OQVersionInfo(const QVariantMap& dictionary)
    : _id(stringValue(dictionary, OQVersionInfoIdKey))
    , _versionCreationDate(dateValue(dictionary, OQVersionInfoVersionCreationDateKey))
    , _createDate(dateValue(dictionary, OQVersionInfoCreateDateKey))
    , _lastModifiedDate(dateValue(dictionary, OQVersionInfoLastModifiedDateKey))
    , _originalSize(uint64Value(dictionary, OQVersionInfoOriginalSizeKey))
{
}

QVariantMap OQVersionInfo::dictionary() const
{
    QVariantMap dictionary { { OQVersionInfoIdKey, _id }, { OQVersionInfoOriginalSizeKey, _originalSize } };
    const std::pair<const QString&, const QDateTime&> dates[] = {
        { OQVersionInfoVersionCreationDateKey, _versionCreationDate },
        { OQVersionInfoCreateDateKey, _createDate },
        { OQVersionInfoLastModifiedDateKey, _lastModifiedDate },
    };
    for (const auto& [key, date] : dates) {
        if (date.isValid())
            dictionary.insert(key, date);
    }
    return dictionary;
}
