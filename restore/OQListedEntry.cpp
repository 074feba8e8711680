/*
 * Turns one listing record into typed fields in a single pass, then copies a file's facts onto a
 * restore row. Keys not recognised are ignored, and a key the record lacks leaves the field at its
 * default: empty text, zero or an invalid date.
 */
#include "restore/OQListedEntry.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQRecordCodec.h"
#include "restore/OQRestoreFolderItem.h"

OQListedEntry::OQListedEntry(const QVariantMap& record)
{
    // Each key is compared against the known keys in turn until one matches.
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const QString& key = it.key();
        if (key == OQDirectoryContentsFSItemNameKey)
            _name = it.value().toString();
        else if (key == OQDirectoryContentsFSItemPropertiesKey)
            _properties = it.value().toInt();
        else if (key == OQDirectoryContentsFSItemSizeKey)
            _size = it.value().toULongLong();
        else if (key == OQDirectoryContentsFSItemLastModifiedDateKey)
            _lastModifiedDate = OQRecordCodec::dateFromValue(it.value());
        else if (key == OQDirectoryContentsFSItemVersionIdKey)
            _versionId = it.value().toString();
        else if (key == OQDirectoryContentsFSItemPathKey)
            _folderPath = it.value().toString();
    }
}

bool OQListedEntry::isDeleted() const
{
    // Deleted is one bit of the properties. Example: properties with that bit set read as deleted
    // whatever the other bits hold.
    return _properties & OQDirectoryContentsFSItemIsDeleted;
}

void OQListedEntry::describeFile(OQRestoreFolderItem& item) const
{
    item.setIsFile(true);
    item.setIsDeleted(isDeleted());
    item.setHasMultipleVersions(_properties & OQDirectoryContentsFSItemHasMultipleVersions);
    item.setSizeInBytes(_size);
    item.setLastModifiedDate(_lastModifiedDate);
    // At an older date the row restores the version that snapshot held, not the latest one.
    item.setVersionId(_versionId);
}
