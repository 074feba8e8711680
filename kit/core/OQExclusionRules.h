#pragma once

#include "kit/core/OQFilter.h"

#include <utility>

// A plan's exclusions as a scan applies them to the items its inclusions take. A hidden-files rule
// without a folder of its own looks only below an inclusion whose folder is itself hidden: a person
// who picked ~/.config or a mail folder in a dot folder wants what is in it, and the rule still keeps
// the hidden names inside it out.
class OQExclusionRules {
public:
    OQExclusionRules(const OQFilterList& exclusions, const OQFilterList& inclusions);

    // True when an active exclusion takes the item out.
    bool excludes(const OQBackupFilterItem& item) const;

private:
    struct Rule {
        OQFilterPtr exclusion;
        // The rule narrowed to each hidden inclusion folder, the deepest folder first.
        QList<std::pair<QString, OQFilterPtr>> withinHiddenFolders;
    };

    QList<Rule> _rules;
};
