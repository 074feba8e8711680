#pragma once

#include "kit/core/OQFilter.h"

#include <QStringList>

// Path arithmetic shared by the filters, the tally and the devices.
class OQPathUtils final {
public:
    // The fewest folders that cover the root directories of every filter: no folder of the result
    // lies inside another, each root of a filter lies inside one of them. A folder keeps the place where it, or the
    // first folder it covers, was first seen.
    static QStringList unionOnRootDirectoriesOfFilters(const OQFilterList& filters, bool caseInsensitiveFS);
    // The same for a list of folders.
    static QStringList unionOfDirectories(const QStringList& directories, bool caseInsensitiveFS);

    // The path with "~" expanded and ".", ".." and doubled or trailing slashes removed.
    static QString cleanPath(const QString& path);
    // Whether path is folder itself or lies below it; both are cleaned first.
    static bool pathIsInsideFolder(
        const QString& path, const QString& folder, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);
    // The same for paths that are already clean (the hot path of the filters).
    static bool cleanPathIsInsideFolder(
        QStringView path, QStringView folder, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);
};
