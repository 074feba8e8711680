#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQErrorInfo.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQEngineListener.h"
#include "ostreld/engine/OQFailedTransfersFile.h"
#include "ostreld/engine/OQFairWorkers.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class OQPlanStore;

// Runs one plan's backups on the engine's shared run workers, one run at a time: a run asked for
// while one is going starts when it ends; an idle plan holds no thread. A paused plan's run ends at
// the next file (a worker is not held while the user pauses) and goes on when the plan resumes.
// Keeps the plan's live state and its failed transfers (those of the latest run, also in
// `failedTransfersFile`), and reports them to `listener` as the events of user `uid`, on the
// worker's thread (the engine's relay carries them to the engine's thread). Held by a shared
// pointer: a queued turn holds it only weakly.
class OQPlanRunner final : private OQBackupRun::Observer, public std::enable_shared_from_this<OQPlanRunner> {
public:
    // `credentials` are the owner's; with `actAsOwner` the worker reaches the files as the owner.
    OQPlanRunner(const OQBackupPlanInfo& plan, uint uid, OQUserCredentials credentials, bool actAsOwner, bool paused,
        OQFailedTransfersFile failedTransfersFile, OQEngineListener& listener, OQFairWorkers& runs);
    // Stops as stop() does.
    ~OQPlanRunner() override;
    OQPlanRunner(const OQPlanRunner&) = delete;
    OQPlanRunner& operator=(const OQPlanRunner&) = delete;

    void setPlan(const OQBackupPlanInfo& plan);
    void requestRun(bool verifyStore);
    void setPaused(bool paused);
    // Ends the run in progress at its next file, and waits until it has ended; no run starts after.
    void stop();
    // The state a client shows: the last one reported.
    OQBackupPlanProperties properties() const;
    QVariantMap failedTransfers() const;
    // Whether the last run found the plan's server away, or its store in use by another process: it
    // is tried again until it answers or is free.
    bool waitsForDestination() const;

    // More failed transfers than this in one run sets the "too many failed transfers" error.
    static constexpr int tooManyFailedTransfers = 100;
    // The failed transfers kept and told of a run, at most.
    static constexpr qsizetype keptFailedTransfers = 1000;

private:
    // Queues the plan's next turn on the workers, unless one is queued or running. Under the mutex.
    void schedule();
    void runPending();
    void runOnce(bool verifyStore);
    void changeProperties(const std::function<void(OQBackupPlanProperties&)>& change, bool immediately);
    void sendFreeSpace();
    void refreshDestination(OQBackupPlanProperties& properties) const;

    bool stopRequested() override;
    void waitWhilePaused() override;
    bool isPaused() override;
    void scanning(quint64 scannedFiles) override;
    void transferring(const OQTransferInfo& transfer) override;
    void failed(const QString& path, const QString& message) override;

    const uint _uid;
    OQUserCredentials _credentials;
    bool _actAsOwner;
    OQFailedTransfersFile _failedTransfersFile;
    OQEngineListener& _listener;
    OQFairWorkers& _runs;

    mutable std::mutex _mutex;
    std::condition_variable _ended;
    OQBackupPlanInfo _plan;
    bool _stop = false;
    bool _paused = false;
    bool _runRequested = false;
    bool _verifyRequested = false;
    bool _scheduled = false;
    bool _running = false;
    OQBackupPlanProperties _properties;
    // A server destination as the last run found it (a folder's is looked at whenever asked).
    bool _destinationGone = false;
    bool _storeInUse = false;
    std::optional<qint64> _serverFreeSpace;
    QMap<QString, OQErrorInfo> _failed;
    int _failedThisRun = 0;
    quint64 _storedCountAtStart = 0;
    quint64 _storedBytesAtStart = 0;
    QElapsedTimer _sinceProperties;
    QElapsedTimer _sinceTransfer;
    QElapsedTimer _sinceFreeSpace;
};
