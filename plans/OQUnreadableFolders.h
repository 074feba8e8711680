#pragma once

#include "kit/core/OQFilter.h"
#include "kit/core/OQUserCredentials.h"

#include <QStringList>

// The folders of a selection that this user cannot read: a plan made with them would back up nothing
// from them and fail on every run, so the setup wizard refuses them before the plan is made.
class OQUnreadableFolders final {
public:
    OQUnreadableFolders() = delete;

    // The existing folders the active inclusions start from that the user cannot list or enter, in
    // order, each once. Folders that do not exist (yet) are not counted: a selection may name them.
    static QStringList ofInclusions(
        const OQFilterList& inclusions, const OQUserCredentials& user = OQUserCredentials::ofProcess());
};
