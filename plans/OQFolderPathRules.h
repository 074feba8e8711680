#pragma once

#include "kit/core/OQFilter.h"

#include <QString>
#include <QStringList>

class OQDirectoryFilter;

// How the Folders tab turns the folders a user highlights into a list of directory filters, and which
// folders such a list selects. Pure functions of paths and the list; no widgets, no file system.
//
// Every path is cleaned before it is compared (a leading "~" expanded, trailing slashes, "." and ".."
// removed), so "~/Documents/" and "/home/me/Documents" are one folder; filters read from a plan may still
// carry tilde paths. Paths compare case-sensitively, as the file systems of this platform do.
class OQFolderPathRules final {
public:
    // Whether path is ofPath itself or lies below it, by whole path components: /a/bc is not below
    // /a/b, and every absolute path is below "/".
    static bool isDescendant(const QString& path, const QString& ofPath);

    // The folder an exclusion of the filter stands for. The kit keeps exclusions as absolute (or tilde)
    // paths; a relative one lies below the filter's directory.
    static QString absolutePathOfExclusion(const OQFilter& filter, const QString& exclusion);
    // Whether path is below one of the filter's exclusions. Only directory filters have exclusions.
    static bool isExcluded(const QString& path, const OQFilter& filter);
    // Whether some filter of the list takes path: path is below its directory and not excluded by it.
    static bool isSelected(const QString& path, const OQFilterList& filters);

    // Removes every filter whose directory is path or lies below it; the others keep their order.
    static void removeDescendants(const QString& path, OQFilterList& filters);
    // Makes the list take path: by dropping the exclusion of the first filter that excludes exactly
    // path, else by a new directory filter for path (named after it) appended to the list. Either way
    // the filters below path are removed first, as the folder now covers them. Throws OQException for
    // an empty or relative path.
    static void selectPath(const QString& path, OQFilterList& filters);
    // Selects each path of the list, in order, unless the list already selects it.
    static void selectPathsUnlessSelected(const QStringList& paths, OQFilterList& filters);

    // Removes every exclusion of the filter that stands for path; false when there was none.
    static bool removeAbsolutePathExclusion(OQDirectoryFilter& filter, const QString& path);
};
