#pragma once

#include <QString>

// Bit of the options of listings, searches and recursive restores: deleted items too.
inline constexpr int OQRequestIncludesDeletedItems = 0x01;
