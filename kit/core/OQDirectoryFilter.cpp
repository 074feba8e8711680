/*
 * Implements the folder filter that takes everything under its scope except the listed folders
 * below it. It keeps the excluded folders twice. One copy is as given, which is what gets saved
 * and expanded. The other is cleaned with empty entries dropped, which is what matching compares.
 * setExcludedDirectories rebuilds the second from the first, so every change must go through it.
 */
#include "kit/core/OQDirectoryFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPathUtils.h"

OQDirectoryFilter::OQDirectoryFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
{
    setExcludedDirectories(OQDictionaryValues::stringListValue(dictionary, OQBackupFilter_ExcludedDirectories));
}

void OQDirectoryFilter::setExcludedDirectories(const QStringList& directories)
{
    _excludedDirectories = directories;
    _cleanExcludedDirectories.clear();
    for (const QString& directory : directories) {
        if (!directory.isEmpty())
            _cleanExcludedDirectories.append(OQPathUtils::cleanPath(directory));
    }
}

bool OQDirectoryFilter::matchesItem(const OQBackupFilterItem& item) const
{
    // A directory filter without a directory covers nothing (an empty scope would cover everything).
    if (scopeDirectory().isEmpty() || !itemIsInScope(item))
        return false;
    const QString& path = item.path();
    for (const QString& excluded : _cleanExcludedDirectories) {
        // One containing excluded folder is enough to reject the item.
        if (OQPathUtils::cleanPathIsInsideFolder(path, excluded))
            return false;
    }
    return true;
}

OQFilterPtr OQDirectoryFilter::copyWithoutChildren() const
{
    return std::make_shared<OQDirectoryFilter>(*this);
}

void OQDirectoryFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    // Nothing is written for an empty list, and reading it back through stringListValue gives the
    // same empty list.
    if (!_excludedDirectories.isEmpty())
        dictionary.insert(OQBackupFilter_ExcludedDirectories, _excludedDirectories);
}

void OQDirectoryFilter::expandOwnPaths()
{
    QStringList expanded;
    for (const QString& directory : std::as_const(_excludedDirectories))
        expanded.append(OQKitStrings::expandTilde(directory));
    // Resetting through the setter keeps the cleaned list in step with the expanded paths.
    setExcludedDirectories(expanded);
}
