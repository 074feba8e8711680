#pragma once

#include "kit/core/OQExclusionRules.h"
#include "kit/core/OQFilter.h"
#include "kit/core/OQUserCredentials.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// One background count over a fixed set of inclusions and exclusions, on a thread of its own. The
// thread walks the folders the inclusions cover and adds each file that every exclusion lets through
// to every inclusion that takes it. The counts live in the inclusion filters (atomic counters), which
// the user interface reads while the thread writes. A job runs once; it is never restarted.
class OQFileTallyJob final {
public:
    // Entries handled between two looks at the stop request.
    static constexpr quint32 DefaultItemsToFetch = 349;

    static std::unique_ptr<OQFileTallyJob> fileTallyJobWithInclusions(
        const OQFilterList& inclusions, const OQFilterList& exclusions);

    // Copies the lists (not the filters: the counts go to the given objects). The access rights
    // checked are those of `credentials`, by default the process's real user and groups.
    OQFileTallyJob(const OQFilterList& inclusions, const OQFilterList& exclusions,
        OQUserCredentials credentials = OQUserCredentials::ofProcess());
    // Stops the scan and waits for its thread.
    ~OQFileTallyJob();
    OQFileTallyJob(const OQFileTallyJob&) = delete;
    OQFileTallyJob& operator=(const OQFileTallyJob&) = delete;

    // Starts the thread and returns once it scans (isScanning() is then true until the scan ends).
    void start();
    // Asks the thread to stop; it notices within one batch of fsItemsToFetch() entries.
    void stop();
    // Returns when the scan has ended, at once when it never started or is over.
    void waitToFinish();
    bool isScanning() const { return _isScanning.load(std::memory_order_acquire); }

    quint32 fsItemsToFetch() const { return _fsItemsToFetch; }

private:
    class Scan;

    void run();

    // Held by the thread for its whole scan.
    std::mutex _stopThreadLock;
    std::atomic<bool> _stopThread { false };
    std::atomic<bool> _isScanning { false };
    bool _threadStarted = false;
    std::mutex _threadStartedMutex;
    std::condition_variable _threadStartedCondition;
    const OQFilterList _inclusions;
    const OQExclusionRules _exclusionRules;
    // Taken when the job is made: the thread must not read filter texts the user interface may change.
    QString _inclusionNames;
    QString _exclusionNames;
    const quint32 _fsItemsToFetch = DefaultItemsToFetch;
    const OQUserCredentials _credentials;
    std::thread _thread;
};
