/*
 * Moves the four stored and pending counts between the object and its dictionary. The constructor
 * reads each field under its key, and addToDictionary writes the same four keys back, so what one
 * side writes the other can read.
 */
#include "kit/core/OQStoredAndPendingFiles.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

using namespace OQDictionaryValues;

OQStoredAndPendingFiles::OQStoredAndPendingFiles(const QVariantMap& dictionary)
    : _storedFilesCount(uint64Value(dictionary, OQStoredFilesCountKey))
    , _storedFilesBytes(uint64Value(dictionary, OQStoredFilesBytesKey))
    , _pendingFilesCount(uint64Value(dictionary, OQPendingFilesCountKey))
    , _pendingFilesBytes(uint64Value(dictionary, OQPendingFilesBytesKey))
{
}

// Only adds to the caller's dictionary, so a subclass can put its own keys in first and call this
// last.
void OQStoredAndPendingFiles::addToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQStoredFilesCountKey, _storedFilesCount);
    dictionary.insert(OQStoredFilesBytesKey, _storedFilesBytes);
    dictionary.insert(OQPendingFilesCountKey, _pendingFilesCount);
    dictionary.insert(OQPendingFilesBytesKey, _pendingFilesBytes);
}
