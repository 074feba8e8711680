#pragma once

#include <QString>

// Record keys the engine adds to the kit's: the folder of a search result, and on a version record
// the date its file was deleted after it (absent while the file is there), which lets a client tell
// what a snapshot held without asking anything else.
inline const QString OQDirectoryContentsFSItemPathKey = QStringLiteral("OQDirectoryContentsFSItemPathKey");
inline const QString OQVersionInfoDeletedDateKey = QStringLiteral("deletedDate");

// Bit of the options of listings, searches and recursive restores: deleted items too.
inline constexpr int OQRequestIncludesDeletedItems = 0x01;
