/*
 * Implements the folder rules over plain strings. Every check reduces to isDescendant on cleaned
 * paths, with exclusions first resolved to absolute folders. selectPath edits the list in place:
 * it either reopens an excluded folder inside an existing filter or appends a new one, always
 * after dropping the filters the folder now covers.
 */
#include "plans/OQFolderPathRules.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPathUtils.h"
#include "platform/OQException.h"

#include <QDir>

bool OQFolderPathRules::isDescendant(const QString& path, const QString& ofPath)
{
    return OQPathUtils::pathIsInsideFolder(path, ofPath, Qt::CaseSensitive);
}

QString OQFolderPathRules::absolutePathOfExclusion(const OQFilter& filter, const QString& exclusion)
{
    // An empty exclusion stands for no folder.
    if (exclusion.isEmpty())
        return {};
    const QString expanded = OQKitStrings::expandTilde(exclusion);
    if (QDir::isAbsolutePath(expanded))
        return OQPathUtils::cleanPath(expanded);
    // A relative exclusion on a filter without a directory cannot be resolved and stands for no
    // folder.
    if (filter.directory().isEmpty())
        return {};
    return OQPathUtils::cleanPath(filter.directory() + QLatin1Char('/') + expanded);
}

bool OQFolderPathRules::isExcluded(const QString& path, const OQFilter& filter)
{
    const auto* directoryFilter = dynamic_cast<const OQDirectoryFilter*>(&filter);
    if (!directoryFilter)
        return false;
    for (const QString& exclusion : directoryFilter->excludedDirectories()) {
        if (isDescendant(path, absolutePathOfExclusion(filter, exclusion)))
            return true;
    }
    return false;
}

bool OQFolderPathRules::isSelected(const QString& path, const OQFilterList& filters)
{
    for (const OQFilterPtr& filter : filters) {
        // Null entries are skipped; the first filter that takes the path decides.
        if (filter && isDescendant(path, filter->directory()) && !isExcluded(path, *filter))
            return true;
    }
    return false;
}

void OQFolderPathRules::removeDescendants(const QString& path, OQFilterList& filters)
{
    filters.removeIf([&path](const OQFilterPtr& filter) { return filter && isDescendant(filter->directory(), path); });
}

void OQFolderPathRules::selectPath(const QString& path, OQFilterList& filters)
{
    const QString folder = OQPathUtils::cleanPath(path);
    // A relative path stops here through OQAssert.
    OQAssert(QDir::isAbsolutePath(folder));
    // as_const keeps the range loop from detaching the shared Qt list; the loop returns before the
    // list is changed.
    for (const OQFilterPtr& filter : std::as_const(filters)) {
        auto* directoryFilter = dynamic_cast<OQDirectoryFilter*>(filter.get());
        // Only an exclusion strictly inside the filter's folder can be given back to it: dropping one
        // that is the folder itself (the filter is then removed below with the descendants) or lies
        // outside it would leave the folder unselected.
        if (!directoryFilter || !isDescendant(folder, directoryFilter->directory())
            || OQPathUtils::cleanPath(directoryFilter->directory()) == folder)
            continue;
        // Example: a filter on /home/me that excludes /home/me/Music, asked for /home/me/Music/,
        // loses that exclusion; any filters below Music are removed, and nothing is appended.
        if (removeAbsolutePathExclusion(*directoryFilter, folder)) {
            removeDescendants(folder, filters);
            return;
        }
    }
    // No filter could reopen the folder, so it gets a filter of its own once its descendants are
    // gone.
    removeDescendants(folder, filters);
    const OQFilterPtr newFilter = OQFiltersFactory::instanceForFilterClassId(OQDirectoryFilter::FilterClassId);
    newFilter->setDirectory(folder);
    newFilter->setName(folder);
    filters.append(newFilter);
}

void OQFolderPathRules::selectPathsUnlessSelected(const QStringList& paths, OQFilterList& filters)
{
    for (const QString& path : paths) {
        if (!isSelected(path, filters))
            selectPath(path, filters);
    }
}

bool OQFolderPathRules::removeAbsolutePathExclusion(OQDirectoryFilter& filter, const QString& path)
{
    const QString folder = OQPathUtils::cleanPath(path);
    QStringList kept;
    for (const QString& exclusion : filter.excludedDirectories()) {
        // Both sides are cleaned absolute paths, so a tilde exclusion matches its expanded folder.
        if (absolutePathOfExclusion(filter, exclusion) != folder)
            kept.append(exclusion);
    }
    // An unchanged count means no exclusion matched, and the filter is left untouched.
    if (kept.size() == filter.excludedDirectories().size())
        return false;
    filter.setExcludedDirectories(kept);
    return true;
}
