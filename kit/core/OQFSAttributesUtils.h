#pragma once

#include "kit/core/OQBackupFilterItem.h"

#include <QString>

// What a scan reads of a file system entry, from lstat(2): links are not followed, so a link to a
// folder is an entry of its own and never leads a scan around a loop.
class OQFSAttributesUtils final {
public:
    // Refills item for the entry name of folder (every field, nothing left from the previous entry);
    // false when the entry cannot be read.
    static bool fillItem(OQBackupFilterItem& item, const QString& folder, const QString& name);
    // For the process's real user and group, as access(2) answers.
    static bool hasReadPermission(const QString& path);
    static bool hasExecutePermission(const QString& path);
};
