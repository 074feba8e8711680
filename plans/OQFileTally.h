#pragma once

#include "kit/core/OQFilter.h"
#include "kit/core/OQUserCredentials.h"
#include "plans/OQFileTallyJob.h"

#include <memory>
#include <vector>

// Counts, in the background, the files and bytes each inclusion of an item selection covers. The
// inclusion objects hold the counts and stay cached: an inclusion handed in again, or an equal one, is
// not counted again as long as the exclusions stay the same; only new inclusions start a new job, and
// a change of exclusions recounts everything. Main thread only; the jobs write the counters, which
// the user interface reads on a timer.
class OQFileTally final {
public:
    explicit OQFileTally(OQUserCredentials credentials = OQUserCredentials::ofProcess());
    // Stops every job and waits for it.
    ~OQFileTally();
    OQFileTally(const OQFileTally&) = delete;
    OQFileTally& operator=(const OQFileTally&) = delete;

    // Full set-up: when the exclusions differ from the current ones, everything is recounted with these
    // inclusions as the whole cache; otherwise the inclusions are added as by setInclusions.
    void setInclusions(const OQFilterList& inclusions, const OQFilterList& exclusions);
    // Adds the inclusions not yet cached (kit equality) and counts them alone. Cached inclusions that
    // are not listed stay cached with their counts.
    void setInclusions(const OQFilterList& inclusions);
    // Recounts every cached inclusion when the exclusions really change; equal ones change nothing.
    void setExclusions(const OQFilterList& exclusions);

    // The cached inclusion equal to this one (it carries the counts), or null.
    OQFilterPtr cachedInclusionForInclusion(const OQFilterPtr& inclusion) const;
    bool isScanning() const;
    // Asks every job to stop, then waits for each in turn.
    void stopAllTallyJobs();

    // Every job started since the tally was made, finished ones included.
    const std::vector<std::unique_ptr<OQFileTallyJob>>& fileTallyJobs() const { return _fileTallyJobs; }

private:
    void startJob(const OQFilterList& inclusions);
    void resetAllTallies();

    OQFilterList _inclusions;
    OQFilterList _exclusions;
    std::vector<std::unique_ptr<OQFileTallyJob>> _fileTallyJobs;
    const OQUserCredentials _credentials;
};
