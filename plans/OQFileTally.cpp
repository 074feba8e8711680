/*
 * Keeps a cache of inclusion filters together with the current exclusions, and counts them through
 * OQFileTallyJob threads that write their results into the filter objects. The add-only
 * setInclusions counts just the inclusions not yet cached. A change of exclusions, through either
 * setInclusions or setExclusions, stops every job, zeroes every count and starts one job over all
 * inclusions. Jobs pile up in _fileTallyJobs and are stopped and waited for before any reset, and
 * again in the destructor.
 */
#include "plans/OQFileTally.h"

#include "platform/OQException.h"

#include <algorithm>

namespace {

// An empty list passes, but a single null entry fails.
void assertPresent(const OQFilterList& inclusions)
{
    OQAssertWithText(
        std::all_of(inclusions.begin(), inclusions.end(), [](const OQFilterPtr& inclusion) { return inclusion; }),
        "inclusions");
}

} // namespace

OQFileTally::OQFileTally(OQUserCredentials credentials)
    : _credentials(std::move(credentials))
{
}

OQFileTally::~OQFileTally()
{
    stopAllTallyJobs();
}

void OQFileTally::setInclusions(const OQFilterList& inclusions, const OQFilterList& exclusions)
{
    // With equal exclusions the cache is kept. For example, if A is cached and the list is {A, B},
    // only B is reset and counted.
    if (OQFiltersAreEqual(exclusions, _exclusions)) {
        setInclusions(inclusions);
        return;
    }
    assertPresent(inclusions);
    // The jobs write into the filter objects, so they must end before the counts are zeroed, or a
    // late increment would land on a fresh zero.
    stopAllTallyJobs();
    // The list is replaced, not merged: cached inclusions missing from the new list are dropped.
    _inclusions = inclusions;
    _exclusions = exclusions;
    resetAllTallies();
    startJob(_inclusions);
}

void OQFileTally::setInclusions(const OQFilterList& inclusions)
{
    assertPresent(inclusions);
    OQFilterList newInclusions;
    for (const OQFilterPtr& inclusion : inclusions) {
        // Equality is by isEqual, not identity. If the list holds two equal new filters, the first
        // is appended and the second then counts as cached and is skipped.
        if (cachedInclusionForInclusion(inclusion))
            continue;
        // The object may still hold counts from an earlier selection.
        inclusion->fileTallyReset();
        _inclusions.append(inclusion);
        newInclusions.append(inclusion);
    }
    // When everything was cached, no job starts.
    if (!newInclusions.isEmpty())
        startJob(newInclusions);
}

void OQFileTally::setExclusions(const OQFilterList& exclusions)
{
    if (OQFiltersAreEqual(exclusions, _exclusions))
        return;
    stopAllTallyJobs();
    _exclusions = exclusions;
    resetAllTallies();
    // A new job goes over the whole cache, since every count was just zeroed.
    startJob(_inclusions);
}

OQFilterPtr OQFileTally::cachedInclusionForInclusion(const OQFilterPtr& inclusion) const
{
    // The lookup is a linear scan that returns the first equal entry.
    OQAssert(inclusion);
    const auto cached = std::find_if(_inclusions.begin(), _inclusions.end(),
        [&inclusion](const OQFilterPtr& candidate) { return candidate->isEqual(*inclusion); });
    return cached == _inclusions.end() ? nullptr : *cached;
}

bool OQFileTally::isScanning() const
{
    return std::any_of(_fileTallyJobs.begin(), _fileTallyJobs.end(),
        [](const std::unique_ptr<OQFileTallyJob>& job) { return job->isScanning(); });
}

void OQFileTally::stopAllTallyJobs()
{
    for (const std::unique_ptr<OQFileTallyJob>& job : _fileTallyJobs)
        job->stop();
    for (const std::unique_ptr<OQFileTallyJob>& job : _fileTallyJobs)
        job->waitToFinish();
}

void OQFileTally::startJob(const OQFilterList& inclusions)
{
    // A finished job keeps its thread's stack until the thread is joined; waiting for it is immediate.
    for (const std::unique_ptr<OQFileTallyJob>& job : _fileTallyJobs) {
        if (!job->isScanning())
            job->waitToFinish();
    }
    // The job takes the exclusions current at this moment; a later change needs a new job.
    _fileTallyJobs.push_back(std::make_unique<OQFileTallyJob>(inclusions, _exclusions, _credentials));
    _fileTallyJobs.back()->start();
}

void OQFileTally::resetAllTallies()
{
    // Exclusions carry counters too, so they are zeroed with the inclusions.
    for (const OQFilterPtr& inclusion : std::as_const(_inclusions))
        inclusion->fileTallyReset();
    for (const OQFilterPtr& exclusion : std::as_const(_exclusions))
        exclusion->fileTallyReset();
}
