/*
 * Matches items lying under the folders named in a quick pick dictionary and, when extensions are
 * listed, only items whose name carries one of them. The dictionary is the stored state.
 * updateRules derives the cleaned folders and the extension set from it and must run after every
 * change to it; the constructor, setQuickPickInfo and expandOwnPaths each call it.
 */
#include "kit/core/OQQuickPickFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPathUtils.h"

using namespace OQDictionaryValues;

OQQuickPickFilter::OQQuickPickFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
    , _quickPickInfo(mapValue(dictionary, OQBackupFilter_QuickPickInfo))
{
    updateRules();
}

void OQQuickPickFilter::setQuickPickInfo(const QVariantMap& info)
{
    _quickPickInfo = info;
    setName(stringValue(info, OQQuickPickNameKey));
    setLongDescription(stringValue(info, OQQuickPickDescriptionKey));
    updateRules();
}

void OQQuickPickFilter::updateRules()
{
    _cleanPaths.clear();
    for (const QString& path : stringListValue(_quickPickInfo, OQQuickPickPathsKey)) {
        // Empty entries are skipped so they never become folders.
        if (!path.isEmpty())
            _cleanPaths.append(OQPathUtils::cleanPath(path));
    }
    _extensions = OQExtensionSet(stringListValue(_quickPickInfo, OQQuickPickExtensionsKey));
}

QStringList OQQuickPickFilter::rootDirectories() const
{
    // Overlapping folders collapse to the outermost ones, compared case-sensitively.
    return OQPathUtils::unionOfDirectories(_cleanPaths, false);
}

bool OQQuickPickFilter::matchesItem(const OQBackupFilterItem& item) const
{
    if (!itemIsInScope(item))
        return false;
    const QString& path = item.path();
    const bool inPaths = std::any_of(_cleanPaths.cbegin(), _cleanPaths.cend(),
        [&](const QString& folder) { return OQPathUtils::cleanPathIsInsideFolder(path, folder); });
    if (!inPaths)
        return false;
    // An empty extension list admits every item under the folders.
    return _extensions.isEmpty() || _extensions.containsExtensionOf(item.name());
}

OQFilterPtr OQQuickPickFilter::copyWithoutChildren() const
{
    return std::make_shared<OQQuickPickFilter>(*this);
}

void OQQuickPickFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_QuickPickInfo, _quickPickInfo);
}

void OQQuickPickFilter::expandOwnPaths()
{
    QStringList expanded;
    for (const QString& path : stringListValue(_quickPickInfo, OQQuickPickPathsKey))
        expanded.append(OQKitStrings::expandTilde(path));
    // Writes back only when the key was present, so a dictionary without paths does not gain an
    // empty list.
    if (_quickPickInfo.contains(OQQuickPickPathsKey))
        _quickPickInfo.insert(OQQuickPickPathsKey, expanded);
    updateRules();
}
