/*
 * Runs backups of one plan on a shared, per-user pool of workers and reports their progress.
 * requestRun and setPaused set flags under _mutex and call schedule, which queues runPending on
 * the pool through a weak pointer. runPending takes the pending request, calls runOnce without the
 * lock, and then schedules again. runOnce either hands a photo plan to OQPhotoUploader or opens
 * the plan's store, takes an exclusive flock on it, opens the catalog and drives an OQBackupRun,
 * then maps any exception to the plan's error flags. During a run the runner is the run's
 * listener: scanning, transferring and failed update _properties and the failure list under
 * _mutex, and send throttled notices to the engine listener outside the lock.
 */
#include "ostreld/engine/OQPlanRunner.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "ostreld/photos/OQPhotoUploader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Notices are sent a few times a second at most, whatever the pace of the work.
constexpr qint64 propertiesEveryMs = 250;
constexpr qint64 transferEveryMs = 250;
// Free space is refreshed at most every 5 s during transfers; each refresh probes the destination.
constexpr qint64 freeSpaceEveryMs = 5000;

// Held while a run writes a store, so that two services never write the same plan's store at once.
class StoreLock final {
public:
    // O_CREAT makes the lock file if it is missing, and LOCK_NB makes a store that another holder
    // has locked fail at once instead of waiting; a failed open counts as not held.
    explicit StoreLock(const QString& path)
        : _file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
        , _held(_file.isValid() && ::flock(_file.fd(), LOCK_EX | LOCK_NB) == 0)
    {
    }
    bool isHeld() const { return _held; }

private:
    // Declared before _held so that it is opened first; the lock lasts as long as this descriptor,
    // so the StoreLock must live for the whole run.
    const OQFileDescriptor _file;
    const bool _held;
};

} // namespace

OQPlanRunner::OQPlanRunner(const OQBackupPlanInfo& plan, uint uid, OQUserCredentials credentials, bool actAsOwner,
    bool paused, OQFailedTransfersFile failedTransfersFile, OQEngineListener& listener, OQFairWorkers& runs)
    : _uid(uid)
    , _credentials(std::move(credentials))
    , _actAsOwner(actAsOwner)
    , _failedTransfersFile(std::move(failedTransfersFile))
    , _listener(listener)
    , _runs(runs)
    , _plan(plan)
    , _paused(paused)
    , _failed(_failedTransfersFile.load())
{
    _properties.setPauseState(paused ? OQBackupPlanProperties::Paused : OQBackupPlanProperties::Running);
    // Destination state is read once here, so properties() has values before any run.
    refreshDestination(_properties);
    _sinceProperties.start();
    _sinceTransfer.start();
    _sinceFreeSpace.start();
}

OQPlanRunner::~OQPlanRunner()
{
    stop();
}

void OQPlanRunner::stop()
{
    std::unique_lock lock(_mutex);
    _stop = true;
    // Waits on _ended, which runPending notifies after clearing _running; a run in progress sees
    // _stop through stopRequested and ends early.
    _ended.wait(lock, [this] { return !_running; });
}

void OQPlanRunner::schedule()
{
    // Every caller here holds _mutex, and _scheduled and _running keep at most one turn queued or
    // running at a time.
    if (_scheduled || _running || _stop || _paused || !_runRequested)
        return;
    // A weak pointer, so a queued turn does not keep the runner alive; if the runner is gone when
    // the turn comes, nothing runs. This requires the runner to be owned by a shared_ptr.
    const std::weak_ptr<OQPlanRunner> runner = weak_from_this();
    _scheduled = _runs.start(_uid, [runner] {
        if (const std::shared_ptr<OQPlanRunner> self = runner.lock())
            self->runPending();
    });
    // Never for want of room (a user's plans are fewer than a queue holds): the next turn of the
    // schedule asks again.
    if (!_scheduled)
        OQLogError(QStringLiteral("The backup of plan %1 cannot be queued").arg(_plan.id()));
}

void OQPlanRunner::runPending()
{
    bool verify = false;
    {
        const std::lock_guard lock(_mutex);
        _scheduled = false;
        if (_stop || _paused || !_runRequested)
            return;
        _running = true;
        verify = _verifyRequested;
        // Requests are consumed under the lock: one that arrives during the run sets the flag
        // again, and another run follows. For example, three requestRun calls make requestedRun 3,
        // and this run records 3 as included.
        _runRequested = false;
        _properties.setIncludedRun(_properties.requestedRun());
        _verifyRequested = false;
    }
    // Runs without the lock, so property queries and new requests go on meanwhile.
    runOnce(verify);
    {
        const std::lock_guard lock(_mutex);
        _running = false;
        // Called before notifying, so a request made during the run is queued again before stop
        // can return.
        schedule();
    }
    _ended.notify_all();
}

void OQPlanRunner::setPlan(const OQBackupPlanInfo& plan)
{
    const std::lock_guard lock(_mutex);
    // Takes effect at the next run, because runOnce copies the plan when it starts.
    _plan = plan;
}

void OQPlanRunner::requestRun(bool verifyStore)
{
    const std::lock_guard lock(_mutex);
    _runRequested = true;
    // Checks accumulate: if any of the requests since the last run asked for one, the next run
    // checks the store.
    _verifyRequested = _verifyRequested || verifyStore;
    // A counter of requests; runPending copies it to includedRun, so clients can tell whether
    // their request was covered.
    _properties.setRequestedRun(_properties.requestedRun() + 1);
    schedule();
}

void OQPlanRunner::setPaused(bool paused)
{
    const std::lock_guard lock(_mutex);
    _paused = paused;
    _properties.setPauseState(paused ? OQBackupPlanProperties::Paused : OQBackupPlanProperties::Running);
    // A run the pause ends goes on (storing nothing twice) when the plan resumes.
    if (paused && _running)
        _runRequested = true;
    // schedule does nothing while paused; the request set again above is what lets
    // setPaused(false) queue the run.
    schedule();
}

OQBackupPlanProperties OQPlanRunner::properties() const
{
    const std::lock_guard lock(_mutex);
    return _properties;
}

QVariantMap OQPlanRunner::failedTransfers() const
{
    const std::lock_guard lock(_mutex);
    QVariantMap failed;
    for (auto it = _failed.cbegin(); it != _failed.cend(); ++it)
        failed.insert(it.key(), it.value().dictionary());
    return failed;
}

bool OQPlanRunner::waitsForDestination() const
{
    const std::lock_guard lock(_mutex);
    // Both flags are updated only by runs, so this reflects what the last run found.
    return _destinationGone || _storeInUse;
}

// Called from the constructor or with _mutex held, because it reads _destinationGone and
// _serverFreeSpace.
void OQPlanRunner::refreshDestination(OQBackupPlanProperties& properties) const
{
    // A server is asked only by runs, never on the thread that asks for the properties.
    if (OQPlanStore::isRemote(_plan)) {
        properties.setConnected(!_destinationGone);
        // A negative answer from the server clamps to 0; an unreachable server or one that gave no
        // figure means UnknownFreeSpace.
        properties.setDeviceFreeSpace(_destinationGone || !_serverFreeSpace
                ? OQBackupPlanProperties::UnknownFreeSpace
                : quint64(std::max<qint64>(*_serverFreeSpace, 0)));
        return;
    }
    // Nor is a photo service: until a run reports, the plan reads as its account allows.
    if (OQPhotoUploader::handles(_plan)) {
        properties.setConnected(OQPhotoServices::looksConnected(_uid, _plan.deviceInfo()));
        properties.setDeviceFreeSpace(OQBackupPlanProperties::UnknownFreeSpace);
        return;
    }
    const QString destination = OQPlanStore::destinationOf(_plan);
    properties.setConnected(OQDestinationProbe::isConnected(_plan.deviceInfo()));
    // A local destination is probed each time; a disconnected device, or a probe that cannot tell,
    // gives UnknownFreeSpace.
    properties.setDeviceFreeSpace(properties.connected()
            ? OQDestinationProbe::freeSpace(destination).value_or(OQBackupPlanProperties::UnknownFreeSpace)
            : OQBackupPlanProperties::UnknownFreeSpace);
}

void OQPlanRunner::changeProperties(const std::function<void(OQBackupPlanProperties&)>& change, bool immediately)
{
    QString id;
    OQBackupPlanProperties properties;
    {
        const std::lock_guard lock(_mutex);
        change(_properties);
        // The change is always applied; only the notice is throttled, so a change within 250 ms of
        // the last notice stays in _properties until a later notice carries it.
        if (!immediately && _sinceProperties.elapsed() < propertiesEveryMs)
            return;
        _sinceProperties.restart();
        id = _plan.id();
        properties = _properties;
    }
    // The listener gets a copy, outside the lock, so calling back into the runner cannot deadlock.
    _listener.propertiesChanged(_uid, id, properties);
}

void OQPlanRunner::sendFreeSpace()
{
    QString id;
    quint64 free = 0;
    {
        const std::lock_guard lock(_mutex);
        refreshDestination(_properties);
        id = _plan.id();
        free = _properties.deviceFreeSpace();
        _sinceFreeSpace.restart();
    }
    _listener.freeSpaceChanged(_uid, id, free);
}

void OQPlanRunner::runOnce(bool verifyStore)
{
    OQBackupPlanInfo plan;
    {
        const std::lock_guard lock(_mutex);
        plan = _plan;
        // The failure list covers one run: it is cleared at the start, so the saved file holds
        // only this run's failures.
        _failed.clear();
        _failedThisRun = 0;
    }
    OQLogInfo(QStringLiteral("Backup of plan %1 starts%2")
                  .arg(plan.id(), verifyStore ? QStringLiteral(" with a check of its store") : QString()));
    if (OQPhotoUploader::handles(plan)) {
        // A photo plan sends its photos to its photo service instead of storing versions of files.
        OQPhotoUploader(plan, _uid, _credentials, _actAsOwner, *this, [this](const auto& change) {
            changeProperties(change, true);
        }).run();
        // Saves the failures the upload recorded through failed().
        _failedTransfersFile.save([this] {
            const std::lock_guard lock(_mutex);
            return _failed;
        }());
        return;
    }
    quint32 errors = 0;
    bool completed = false;
    const bool remote = OQPlanStore::isRemote(plan);
    try {
        OQPlanStore::prepareLocalState(plan);
        // The identity lasts to the end of the try block, so the store, the lock and the catalog
        // are all opened under it.
        const OQThreadIdentity identity(_actAsOwner ? _credentials : OQUserCredentials(0, 0));
        // A pause or a removal need not wait for a server that is away.
        OQPlanStore store(plan, true, [this] { return stopRequested(); });
        // Taken before the catalog is opened, so two holders never open it for writing together.
        const StoreLock lock(store.lockPath());
        {
            const std::lock_guard guard(_mutex);
            // Refreshed every run, so waitsForDestination stops reporting the store as busy once a
            // run gets the lock.
            _storeInUse = !lock.isHeld();
        }
        // The requests this run took are not dropped: the plan is tried again until the store is free.
        if (!lock.isHeld()) {
            OQLogWarning(
                QStringLiteral("The store of plan %1 is in use; the backup waits until it is free").arg(plan.id()));
            // This leaves completed false and errors 0, so the run is logged as ended early and
            // the plan shows BackupPending.
            return;
        }
        store.lockServer();
        OQCatalog catalog(store.catalogPath(), true, store.keys());
        // Kept so that transferring can turn the run's relative counts into totals.
        std::tie(_storedCountAtStart, _storedBytesAtStart) = catalog.storedTotals();
        changeProperties(
            [&](OQBackupPlanProperties& properties) {
                refreshDestination(properties);
                properties.setBackupPlanErrors(0);
                properties.setBackupState(OQBackupPlanProperties::BackupInProgress);
                properties.setScanState(OQBackupPlanProperties::Scanning);
                properties.setScannedFiles(0);
                properties.setStoredFilesCount(_storedCountAtStart);
                properties.setStoredFilesBytes(_storedBytesAtStart);
                properties.setPendingFilesCount(0);
                properties.setPendingFilesBytes(0);
            },
            true);
        sendFreeSpace();
        OQBackupRun run(plan, store, catalog, _credentials, *this);
        // Only a Completed outcome counts; any other outcome leaves the plan pending.
        completed = run.run(verifyStore) == OQBackupRun::Completed;
        // The server is known reachable only once the store was checked on it, which may end after
        // the walk (lockServer()).
        if (remote) {
            // Asked before taking _mutex, because the answer may come from the server.
            const std::optional<qint64> free = store.freeSpace();
            const std::lock_guard lock(_mutex);
            _destinationGone = false;
            _serverFreeSpace = free;
        }
        const auto [count, bytes] = catalog.storedTotals();
        changeProperties(
            [&](OQBackupPlanProperties& properties) {
                properties.setStoredFilesCount(count);
                properties.setStoredFilesBytes(bytes);
            },
            false);
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("The backup of plan %1 stopped.").arg(plan.id())));
        // Checked in order, one flag per exception: a full destination wins over a missing one,
        // and a local device that is no longer connected counts as not found whatever the
        // exception says. Any other exception leaves errors at 0.
        if (OQStoreErrors::isFull(exception))
            errors |= OQBackupPlanProperties::NotEnoughFreeSpace;
        else if (exception.name() == OQStoreErrors::DestinationGone
            || (!remote && !OQDestinationProbe::isConnected(plan.deviceInfo())))
            errors |= OQBackupPlanProperties::BackupFolderNotFound;
        else if (exception.name() == OQStoreErrors::DestinationError)
            errors |= OQBackupPlanProperties::NoAccessRights;
    }
    int failedCount = 0;
    QMap<QString, OQErrorInfo> failed;
    {
        const std::lock_guard lock(_mutex);
        // Any remote outcome other than not found marks the server reachable again.
        if (remote)
            _destinationGone = errors & OQBackupPlanProperties::BackupFolderNotFound;
        failedCount = _failedThisRun;
        failed = _failed;
    }
    _failedTransfersFile.save(failed);
    // _failedThisRun counts every failure, including those past the kept list, so this threshold
    // sees the true number.
    if (failedCount > tooManyFailedTransfers)
        errors |= OQBackupPlanProperties::TooManyFailedTransfers;
    OQLogInfo(QStringLiteral("Backup of plan %1 %2 (%3 failed transfers)")
                  .arg(plan.id(), completed ? QStringLiteral("completed") : QStringLiteral("ended early"))
                  .arg(failedCount));
    changeProperties(
        [&](OQBackupPlanProperties& properties) {
            refreshDestination(properties);
            // A local probe may still report the device as present, so a not-found error forces
            // the plan to show disconnected.
            if (errors & OQBackupPlanProperties::BackupFolderNotFound)
                properties.setConnected(false);
            properties.setBackupPlanErrors(errors);
            properties.setScanState(OQBackupPlanProperties::ScanIdle);
            properties.setPendingFilesCount(0);
            properties.setPendingFilesBytes(0);
            properties.setBackupState(
                completed ? OQBackupPlanProperties::BackupCompleted : OQBackupPlanProperties::BackupPending);
            // The last update time moves only when a run completes.
            if (completed)
                properties.setLastUpdateTime(QDateTime::currentDateTimeUtc());
        },
        true);
    sendFreeSpace();
}

bool OQPlanRunner::stopRequested()
{
    const std::lock_guard lock(_mutex);
    // A pause stops the run the same way stop does; the store's callback passes this check on.
    return _stop || _paused;
}

// A pause ends the run (stopRequested) rather than holding a shared worker while it lasts: the run
// never waits here.
bool OQPlanRunner::isPaused()
{
    return false;
}

void OQPlanRunner::waitWhilePaused() { }

void OQPlanRunner::scanning(quint64 scannedFiles)
{
    // The transfer timer is shared with transferring, so scan and transfer notices together go out
    // at most every 250 ms; whether this call sends one is decided before changeProperties runs.
    const bool announce = [&] {
        const std::lock_guard lock(_mutex);
        return _sinceTransfer.elapsed() >= transferEveryMs;
    }();
    // The properties have a throttle of their own, so the scanned count may reach them even when
    // no scan notice goes out.
    changeProperties(
        [&](OQBackupPlanProperties& properties) {
            properties.setScanState(OQBackupPlanProperties::Scanning);
            properties.setScannedFiles(scannedFiles);
        },
        false);
    if (!announce)
        return;
    QString id;
    {
        const std::lock_guard lock(_mutex);
        _sinceTransfer.restart();
        id = _plan.id();
    }
    _listener.scanProgressed(_uid, id, scannedFiles);
}

void OQPlanRunner::transferring(const OQTransferInfo& transfer)
{
    OQTransferInfo withTotals = transfer;
    withTotals.setFilePath(OQFileNameCodec::displayName(transfer.filePath()));
    QString id;
    {
        const std::lock_guard lock(_mutex);
        // A throttled transfer is dropped whole: neither the properties nor the listener hear of
        // it.
        if (_sinceTransfer.elapsed() < transferEveryMs)
            return;
        _sinceTransfer.restart();
        id = _plan.id();
        // Counts at run start plus the run's own; 1000 files stored before and 20 stored so far
        // show as 1020.
        withTotals.setStoredFilesCount(_storedCountAtStart + transfer.storedFilesCount());
        withTotals.setStoredFilesBytes(_storedBytesAtStart + transfer.storedFilesBytes());
        // Files still to transfer: for example, 50 to send with 12 sent gives 38 pending.
        withTotals.setPendingFilesCount(transfer.transferFilesCount() - transfer.transferredFilesCount());
    }
    changeProperties(
        [&](OQBackupPlanProperties& properties) {
            properties.setScanState(OQBackupPlanProperties::ScanIdle);
            properties.setStoredFilesCount(withTotals.storedFilesCount());
            properties.setStoredFilesBytes(withTotals.storedFilesBytes());
            properties.setPendingFilesCount(withTotals.pendingFilesCount());
            properties.setPendingFilesBytes(withTotals.pendingFilesBytes());
        },
        false);
    _listener.fileTransferring(_uid, id, withTotals);
    // Checked after the transfer notice, so free space follows it when 5 s have passed.
    if ([&] {
            const std::lock_guard lock(_mutex);
            return _sinceFreeSpace.elapsed() >= freeSpaceEveryMs;
        }())
        sendFreeSpace();
}

void OQPlanRunner::failed(const QString& sourcePath, const QString& message)
{
    // What clients are told must be valid text: a name's bytes that are not UTF-8 show as U+FFFD.
    const QString path = OQFileNameCodec::displayName(sourcePath);
    OQErrorInfo error;
    error.setFilePath(path);
    error.setFileName(QFileInfo(path).fileName());
    error.setTimestamp(QDateTime::currentDateTimeUtc());
    error.setExpandedMessage(message);
    const std::lock_guard lock(_mutex);
    // Counted before the cap, so TooManyFailedTransfers sees every failure.
    ++_failedThisRun;
    // A source of a million unreadable files must not make a million lines of the log, nor an
    // answer too large for the bus: the first ones tell.
    if (_failed.size() >= keptFailedTransfers && !_failed.contains(path))
        return;
    OQLogWarning(QStringLiteral("Cannot back up %1: %2").arg(path, message));
    // A path already in the list is logged again and its error replaced with the newer one, even
    // when the list is full.
    _failed.insert(path, error);
}
