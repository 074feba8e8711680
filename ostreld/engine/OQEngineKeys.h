#pragma once

#include <QString>

// A record key the engine adds to the kit's: on a version record the date its file was deleted
// after it (absent while the file is there), which lets a client tell what a snapshot held without
// asking anything else.
inline const QString OQVersionInfoDeletedDateKey = QStringLiteral("deletedDate");

// Bit of the options of listings, searches and recursive restores: deleted items too.
inline constexpr int OQRequestIncludesDeletedItems = 0x01;
