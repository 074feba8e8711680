/*
 * Prepares a plan's exclusion filters once and then answers, item by item, whether any of them
 * takes the item out. The constructor gathers the inclusions' root folders. For each hidden-files
 * exclusion without a folder, it keeps a copy narrowed to every inclusion folder that is itself
 * hidden. excludes then judges an item inside such a folder by the narrowed copy.
 */
#include "kit/core/OQExclusionRules.h"

#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQPathUtils.h"

#include <algorithm>

namespace {

bool folderIsHidden(const OQFilter& hiddenRule, const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    OQBackupFilterItem item;
    item.setIsFile(false);
    item.setParent(folder.left(std::max<qsizetype>(slash, 1)));
    item.setName(folder.mid(slash + 1));
    return hiddenRule.matchesItem(item);
}

} // namespace

OQExclusionRules::OQExclusionRules(const OQFilterList& exclusions, const OQFilterList& inclusions)
{
    QStringList inclusionFolders;
    for (const OQFilterPtr& inclusion : inclusions)
        inclusionFolders.append(inclusion->rootDirectories());
    inclusionFolders.removeDuplicates();
    // Longest first, so a nested folder comes before the folder holding it and excludes meets the
    // deepest match first.
    std::sort(inclusionFolders.begin(), inclusionFolders.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });

    for (const OQFilterPtr& exclusion : exclusions) {
        Rule rule { exclusion, {} };
        if (dynamic_cast<const OQHiddenFilesFilter*>(exclusion.get()) && exclusion->directory().isEmpty()) {
            for (const QString& folder : inclusionFolders) {
                if (!folderIsHidden(*exclusion, folder))
                    continue;
                OQFilterPtr narrowed = exclusion->clone();
                narrowed->setDirectory(folder);
                rule.withinHiddenFolders.append({ folder, narrowed });
            }
        }
        _rules.append(std::move(rule));
    }
}

bool OQExclusionRules::excludes(const OQBackupFilterItem& item) const
{
    for (const Rule& rule : _rules) {
        // The activity is read from the exclusion itself: the user may switch it while a tally runs.
        if (!rule.exclusion->isActive())
            continue;
        const OQFilter* judge = rule.exclusion.get();
        for (const auto& [folder, narrowed] : rule.withinHiddenFolders) {
            if (OQPathUtils::cleanPathIsInsideFolder(item.path(), folder)) {
                judge = narrowed.get();
                break;
            }
        }
        if (judge->matchesItem(item))
            return true;
    }
    return false;
}
