/*
 * Performs one backup run of a plan. It scans the sources, writes folder, link and deletion
 * versions straight into the catalog, and queues changed regular files as candidates for a storing
 * pipeline that encodes them into packs. The scanner drives the run through callbacks such as
 * folderListed and folderLeft; between folders the pipeline is fed without blocking, and after the
 * scan the remaining candidates are transferred to the end. New objects, and the file versions
 * that use them, are held by pack name until that pack is reported sealed, so the catalog names
 * only objects in sealed packs. Only a completed run is marked complete and publishes its catalog.
 */
#include "ostreld/engine/OQBackupRun.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQSqlite.h"
#include "platform/OQException.h"

#include <QDateTime>
#include <QSet>
#include <sys/stat.h>

namespace {

// Milliseconds between periodic catalog commits, and also the longest time the open pack stays
// unsealed in keepPipelineMoving.
constexpr qint64 commitEveryMs = 2000;
// How long the run waits for the pipeline before it looks at its observer again.
constexpr std::chrono::milliseconds tick(100);
// Least time between reports on the busiest job; reportTransfer restarts this timer, so every
// report, of any kind, resets it.
constexpr qint64 progressEveryMs = 250;

// What a stored state and a scanned entry must share for the entry to be unchanged.
template <typename Stored> bool sameAttributes(const Stored& head, const OQSourceScanner::Entry& entry)
{
    // Inode and ctime are not compared here; recordEntry adds them for regular files so that an
    // unchanged file is not read again.
    return head.kind == entry.kind && head.size == entry.size && head.mtimeNs == entry.mtimeNs
        && head.mode == entry.mode && head.uid == entry.uid && head.gid == entry.gid;
}

// No object is set here; writeRows adds the content hash for regular files. The link target is
// copied only for symbolic links.
OQCatalogVersion versionOf(qint64 node, qint64 run, double date, const OQSourceScanner::Entry& entry)
{
    OQCatalogVersion version;
    version.node = node;
    version.run = run;
    version.date = date;
    version.kind = entry.kind;
    version.size = entry.size;
    version.mtimeNs = entry.mtimeNs;
    version.mode = entry.mode;
    version.uid = entry.uid;
    version.gid = entry.gid;
    if (entry.kind == OQEntryKind::SymbolicLink)
        version.link = entry.link;
    return version;
}

// Only S_ISDIR and S_ISREG are tested, so links, devices and pipes all become Other. Times become
// nanoseconds: 2 s and 500 ns give 2000000500.
OQSourceScanner::Entry entryOfStatus(const QString& name, const struct stat& status)
{
    OQSourceScanner::Entry entry;
    entry.name = name;
    entry.kind = S_ISDIR(status.st_mode) ? OQEntryKind::Folder
        : S_ISREG(status.st_mode)        ? OQEntryKind::File
                                         : OQEntryKind::Other;
    entry.size = status.st_size;
    entry.mtimeNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    entry.ctimeNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    entry.ino = qint64(status.st_ino);
    entry.mode = status.st_mode;
    entry.uid = status.st_uid;
    entry.gid = status.st_gid;
    return entry;
}

} // namespace

OQBackupRun::OQBackupRun(const OQBackupPlanInfo& plan, OQPlanStore& store, OQCatalog& catalog,
    const OQUserCredentials& credentials, Observer& observer)
    : _plan(plan)
    , _store(store)
    , _catalog(catalog)
    , _observer(observer)
    , _scanner(plan.inclusionFilters(), plan.exclusionFilters(), credentials, { store.folder() })
    , _keys(store.keys())
    , _collector(store.packsFolder(), store.backend(), store.remotePacksFolder())
{
}

OQBackupRun::~OQBackupRun() = default;

double OQBackupRun::now() const
{
    // Seconds with a millisecond fraction: 1500 ms gives 1.5.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double OQBackupRun::changeDate()
{
    // The date never goes below one already used, so the versions of a run never go back in time
    // when the wall clock steps back; it starts from the catalog's versionDate in runToEnd.
    _date = std::max(_date, now());
    return _date;
}

OQBackupRun::Outcome OQBackupRun::run(bool verifyStore)
{
    // For a failure outside SQLite, what the pipeline sealed is still written and committed before
    // the exception goes on; after a SQLite failure nothing more is committed.
    try {
        return runToEnd(verifyStore);
    } catch (const OQException& exception) {
        // A failure of the catalog itself may have come between two rows of one change: only what
        // was written before a failure of the destination is whole.
        if (exception.name() != OQSqliteDatabase::OQSqliteException)
            keepWhatWasStored();
        throw;
    }
}

void OQBackupRun::keepWhatWasStored()
{
    // A failure here is only logged, so the exception that ended the run is the one rethrown.
    try {
        if (_pipeline) {
            for (const QString& pack : _pipeline->takeSealed())
                packSealed(pack);
            _pipeline.reset();
        }
        _catalog.commit();
    } catch (const OQException& exception) {
        OQLogWarning(exception.logText(QStringLiteral("What the run stored cannot all be kept.")));
    }
}

OQBackupRun::Outcome OQBackupRun::runToEnd(bool verifyStore)
{
    _sinceStart.start();
    _sinceCommit.start();
    // Partial pack files and unsent packs of an earlier run go before anything new is written.
    OQPackWriter::removeLeftovers(_store.packsFolder());
    _store.discardUnsentPacks();
    _catalog.begin();
    // The run's row and the date for its versions are committed before the collector and the
    // verification read the catalog.
    _run = _catalog.beginRun(now());
    _date = _catalog.versionDate(now());
    _catalog.commit();
    // collect returns how many packs it removed; with none, nothing is logged.
    if (const int removed = _collector.collect(_catalog))
        OQLogInfo(QStringLiteral("Removed %1 packs an interrupted run left unnamed in %2")
                      .arg(removed)
                      .arg(_store.packsFolder()));
    if (verifyStore)
        verifyObjects();

    // What the reader sees is what was committed.
    _catalog.commit();
    // The reader opens the catalog file on its own, so it sees only committed rows; the change
    // count lets folderListed drop it once the scan itself has written.
    _changesBeforeScan = _catalog.changeCount();
    _reader = std::make_unique<OQKnownChildrenReader>(_catalog.path(), _keys);
    _scanner.scan(*this);
    _reader.reset();
    transferPending();
    // A run stopped by the observer or by a stop seen in stopRequested is not completed.
    const bool completed = !_stopped && !_observer.stopRequested();
    if (completed) {
        // Even with nothing to send, a run completes only on a store the server still holds for it.
        _store.awaitServer();
        removeStaleTrees(_scanner.roots());
        _catalog.begin();
        _catalog.completeRun(_run, now());
    }
    // transferPending already reset the pipeline, so this only commits: the completion, or a
    // stopped run's partial rows.
    checkpoint(true);
    // The server holds every pack the catalog names before it holds the catalog.
    if (completed)
        _store.publishCatalog(_catalog);
    // Pairs with markUnsettled in startPipeline.
    _collector.markSettled();
    return completed ? Completed : Stopped;
}

bool OQBackupRun::stopRequested()
{
    pauseIfAsked();
    // Once set, _stopped stays set even if the observer later withdraws its request.
    if (_observer.stopRequested())
        _stopped = true;
    return _stopped;
}

void OQBackupRun::pauseIfAsked()
{
    if (!_observer.isPaused())
        return;
    // What is done so far is kept before waiting, however long the pause.
    checkpoint(true);
    _observer.waitWhilePaused();
}

void OQBackupRun::checkpoint(bool force)
{
    // Periodic calls commit only after commitEveryMs; a forced call first drains the pipeline so
    // the rows held for sealed packs are in the commit.
    if (!force && _sinceCommit.elapsed() < commitEveryMs)
        return;
    if (force && _pipeline)
        drain();
    _catalog.commit();
    _sinceCommit.restart();
}

qint64 OQBackupRun::recordAncestors(const QString& path)
{
    if (path == QLatin1String("/"))
        return OQCatalog::rootNode;
    if (const auto known = _ancestorNodes.constFind(path); known != _ancestorNodes.constEnd())
        return *known;
    const qint64 parent = recordAncestors(OQFileSystemEntries::parentOf(path));
    const QString name = OQFileSystemEntries::lastComponent(path);
    _catalog.begin();
    const qint64 node = _catalog.ensureNode(parent, name, true);
    struct stat status { };
    if (::stat(OQFileNameCodec::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode))
        recordFolderState(node, entryOfStatus(name, status));
    _ancestorNodes.insert(path, node);
    return node;
}

qint64 OQBackupRun::recordFolder(qsizetype index)
{
    Frame& frame = _frames[index];
    if (frame.node == 0) {
        const qint64 parent
            = index > 0 ? recordFolder(index - 1) : recordAncestors(OQFileSystemEntries::parentOf(frame.path));
        _catalog.begin();
        frame.node = frame.path == QLatin1String("/") ? OQCatalog::rootNode
                                                      : _catalog.ensureNode(parent, frame.self.name, true);
    }
    if (!frame.versioned) {
        _catalog.begin();
        recordFolderState(frame.node, frame.self, frame.known ? &*frame.known : nullptr);
        frame.versioned = true;
    }
    return frame.node;
}

void OQBackupRun::recordFolderState(
    qint64 node, const OQSourceScanner::Entry& self, const OQKnownChildren::Child* known)
{
    // With the read-ahead data the comparison uses it; otherwise the head is read from the
    // catalog. A version is added when the folder is new, deleted or has changed attributes.
    if (known) {
        if (known->present && sameAttributes(*known, self))
            return;
    } else if (const std::optional<OQCatalogEntry> entry = _catalog.entry(node);
               entry && entry->head && !entry->head->deleted && sameAttributes(*entry->head, self)) {
        return;
    }
    _catalog.addVersion(versionOf(node, _run, _date, self));
}

void OQBackupRun::folderListed(const QString& path, const OQSourceScanner::Entry& self, bool folderTaken,
    const OQSourceScanner::TakenEntries& taken, const QStringList& subFolders, bool complete)
{
    Frame frame;
    frame.path = path;
    frame.self = self;
    frame.self.kind = OQEntryKind::Folder;
    // Node 0 means not yet in the catalog; below a parent with node 0 the frame keeps 0 without a
    // lookup.
    if (path == QLatin1String("/"))
        frame.node = OQCatalog::rootNode;
    else if (_frames.isEmpty())
        frame.node = _catalog.nodeForPath(path, true).value_or(0);
    else if (const Frame& parent = _frames.constLast(); parent.node != 0) {
        const auto known = parent.knownSubFolders.constFind(self.name);
        if (known != parent.knownSubFolders.constEnd()) {
            frame.node = known->node;
            frame.known = *known;
        } else {
            frame.node = _catalog.findNode(parent.node, self.name, true).value_or(0);
        }
    }
    _frames.append(frame);
    const qsizetype index = _frames.size() - 1;
    // A folder that is new to the catalog, not taken itself and with no taken entries gets no node
    // and no rows.
    if (folderTaken || !taken.isEmpty() || frame.node != 0)
        recordFolder(index);
    // Without a complete listing, or without a node, deletions cannot be judged, so the children
    // are not compared.
    if (!complete || _frames[index].node == 0)
        return;

    const qint64 node = _frames[index].node;
    // Once the scan has written anything, the reader's committed view may be stale, so it is
    // dropped and children come from the catalog directly.
    if (_reader && _catalog.changeCount() != _changesBeforeScan)
        _reader.reset();
    if (!_reader || !_reader->take(node, _known))
        _catalog.knownChildren(node, _known);
    // Each taken entry is looked up among the known non-folder children by its file-system name
    // and marked seen; recordEntry then decides whether it changed.
    for (qsizetype index = 0; index < taken.size(); ++index) {
        OQKnownChildren::Child* known = _known.find(false, taken.fileSystemName(index));
        if (known)
            known->seen = true;
        recordEntry(node, path, taken, index, known);
    }
    Frame& listed = _frames[index];
    std::vector<qint64> entered;
    // Known subfolders are marked seen and kept for their own frames, and their children are read
    // ahead; new subfolders get nodes only when their frames record.
    for (const QString& name : subFolders) {
        if (OQKnownChildren::Child* known = _known.find(true, name)) {
            known->seen = true;
            listed.knownSubFolders.insert(name, *known);
            entered.push_back(known->node);
        }
    }
    if (_reader && !entered.empty())
        _reader->readAhead(entered);
    // A known child that was present but not listed now has gone, and is marked deleted.
    for (const OQKnownChildren::Child& gone : _known.children()) {
        if (!gone.seen && gone.present) {
            _catalog.begin();
            _catalog.markDeleted(gone.node, _run, changeDate());
        }
    }
    checkpoint(false);
    storeWhileScanning();
}

void OQBackupRun::recordEntry(qint64 parentNode, const QString& folder, const OQSourceScanner::TakenEntries& taken,
    qsizetype index, const OQKnownChildren::Child* known)
{
    // A regular file is skipped only when inode and ctime also match; otherwise it becomes a
    // candidate carrying its head, so the pipeline may reuse the known object. Other kinds are
    // versioned at once.
    const OQSourceScanner::Entry& scanned = taken.attributes(index);
    const bool present = known && known->present;
    if (scanned.kind == OQEntryKind::File) {
        if (present && known->ino == scanned.ino && known->ctimeNs == scanned.ctimeNs
            && sameAttributes(*known, scanned))
            return;
        const OQSourceScanner::Entry entry = taken.entry(index);
        _transferring.append({ parentNode, known ? known->node : 0, OQFileSystemEntries::childPath(folder, entry.name),
            entry, headOf(known) });
        ++_pendingFiles;
        _pendingBytes += quint64(entry.size);
        return;
    }
    // Links, pipes and the like have no content beyond what the listing told.
    if (present && sameAttributes(*known, scanned)) {
        const std::optional<OQCatalogVersion> head = headOf(known);
        // For a symbolic link the target must also match the head's.
        if (head && head->link == scanned.link)
            return;
    }
    const OQSourceScanner::Entry entry = taken.entry(index);
    _catalog.begin();
    const qint64 node = known ? known->node : _catalog.ensureNode(parentNode, entry.name, false);
    _catalog.addVersion(versionOf(node, _run, changeDate(), entry), OQScanCache { entry.ino, entry.ctimeNs });
    ++_doneFiles;
}

std::optional<OQCatalogVersion> OQBackupRun::headOf(const OQKnownChildren::Child* known)
{
    // A head of 0 means the child has no version.
    if (!known || known->head == 0)
        return std::nullopt;
    return _catalog.version(known->head);
}

void OQBackupRun::folderLeft(const QString&)
{
    // The read-ahead children of the subfolders of the folder being left are no longer needed.
    if (_reader && !_frames.constLast().knownSubFolders.isEmpty()) {
        std::vector<qint64> nodes;
        for (const OQKnownChildren::Child& known : _frames.constLast().knownSubFolders)
            nodes.push_back(known.node);
        _reader->forget(nodes);
    }
    _frames.removeLast();
    // A long candidate list is transferred between folders; transferPending blocks until every
    // candidate is handled and then clears the list.
    if (_transferring.size() >= largestPendingList)
        transferPending();
}

void OQBackupRun::refused(const QString& path, const QString& reason)
{
    _observer.failed(path, reason);
}

void OQBackupRun::rootMissing(const QString& root)
{
    // A root that is gone is marked deleted only when the catalog knows it.
    if (const std::optional<qint64> node = _catalog.nodeForPath(root, true)) {
        _catalog.begin();
        _catalog.markDeleted(*node, _run, changeDate());
    }
}

void OQBackupRun::progress(quint64 scannedFiles)
{
    _observer.scanning(scannedFiles);
}

// What was kept under folders the plan no longer covers (an inclusion removed) is marked deleted:
// below "/" only the roots and the folders leading to them are still the plan's.
void OQBackupRun::removeStaleTrees(const QStringList& roots)
{
    // kept holds every root and its ancestors except "/": root "/home/a/b" keeps "/home/a/b",
    // "/home/a" and "/home", and left(1) ends the walk at "/".
    QSet<QString> kept;
    for (const QString& root : roots) {
        for (QString path = root; path.size() > 1;
             path = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 1)))
            kept.insert(path);
    }
    QList<std::pair<qint64, QString>> folders { { OQCatalog::rootNode, QStringLiteral("/") } };
    // A root is not descended into; a kept folder is walked; any other child whose head is live is
    // marked deleted.
    while (!folders.isEmpty()) {
        const auto [node, path] = folders.takeLast();
        if (roots.contains(path))
            continue;
        for (const OQCatalogEntry& child : _catalog.children(node)) {
            const QString childPathText = OQFileSystemEntries::childPath(path, child.name);
            if (child.folder && kept.contains(childPathText)) {
                folders.append({ child.node, childPathText });
            } else if (child.head && !child.head->deleted) {
                _catalog.begin();
                _catalog.markDeleted(child.node, _run, changeDate());
            }
        }
    }
}

void OQBackupRun::startPipeline()
{
    if (_pipeline)
        return;
    // Marked unsettled before any pack is written; runToEnd marks it settled at the end.
    _collector.markUnsettled();
    OQStoringPipeline::PackSealed sent;
    // Sealed packs are passed to the store only when it has a back-end; the lambda holds the store
    // by reference.
    if (_store.backend())
        sent = [&store = _store](const QString& pack) { store.packSealed(pack); };
    _pipeline = std::make_unique<OQStoringPipeline>(
        _keys, _store.packsFolder(), _transferredBytes, std::move(sent), _catalog.contentHash());
    _sinceSeal.start();
    _sinceProgress.start();
}

void OQBackupRun::submitWhatFits()
{
    // _submitted is the index of the next candidate and serves as the job id, so _transferring
    // must stay unchanged while the pipeline holds jobs.
    while (_submitted < _transferring.size() && _pipeline->hasRoom())
        submit(_submitted++);
}

void OQBackupRun::keepPipelineMoving()
{
    // What waits in the open pack reaches the disk, and the catalog, within a few seconds.
    if (_sinceSeal.elapsed() >= commitEveryMs) {
        _pipeline->sealOpenPack();
        _sinceSeal.restart();
    }
    if (_sinceProgress.elapsed() >= progressEveryMs) {
        if (const auto busiest = _pipeline->busiestJob()) {
            const Candidate& candidate = _transferring[busiest->first];
            reportTransfer(candidate.path, quint64(busiest->second), quint64(candidate.entry.size));
        }
    }
}

void OQBackupRun::storeWhileScanning()
{
    // With nothing queued and no pipeline, scanning goes on untouched; otherwise the zero wait
    // collects finished events without holding up the scan.
    if (_submitted == _transferring.size() && !_pipeline)
        return;
    startPipeline();
    submitWhatFits();
    handle(_pipeline->wait(std::chrono::milliseconds(0)));
    keepPipelineMoving();
}

bool OQBackupRun::transferPending()
{
    if (!_stopped && !_transferring.isEmpty()) {
        startPipeline();
        // stopRequested also blocks while the observer is paused.
        while (!stopRequested()) {
            submitWhatFits();
            if (_submitted == _transferring.size() && _pipeline->idle())
                break;
            handle(_pipeline->wait(tick));
            keepPipelineMoving();
            checkpoint(false);
        }
    }
    if (_pipeline) {
        // A stopped pipeline is still drained, so jobs that already finished are recorded.
        if (_stopped)
            _pipeline->stop();
        drain();
        _pipeline.reset();
    }
    // Cleared only after the pipeline is gone, because outcome ids index this list.
    _transferring.clear();
    _submitted = 0;
    return !_stopped;
}

void OQBackupRun::submit(qsizetype candidate)
{
    const Candidate& file = _transferring[candidate];
    OQStoringPipeline::Job job;
    job.id = candidate;
    job.path = file.path;
    // A live head with an object lets the pipeline compare against the stored content.
    if (file.head && !file.head->deleted && !file.head->object.isEmpty()) {
        job.knownObject = file.head->object;
        job.knownSize = file.head->size;
    }
    _pipeline->submit(std::move(job), file.entry.size);
}

void OQBackupRun::drain()
{
    // Jobs finish first, then the open pack is sealed, then the loop waits until every held pack
    // has been reported sealed, which empties _held.
    while (!_pipeline->idle())
        handle(_pipeline->wait(tick));
    _pipeline->sealOpenPack();
    while (!_held.isEmpty())
        handle(_pipeline->wait(tick));
}

void OQBackupRun::handle(OQStoringPipeline::Events events)
{
    for (OQStoringPipeline::Outcome& outcome : events.outcomes)
        handle(outcome);
    for (const QString& pack : std::as_const(events.sealed))
        packSealed(pack);
}

void OQBackupRun::handle(OQStoringPipeline::Outcome& outcome)
{
    using Outcome = OQStoringPipeline::Outcome;
    // Abandoned jobs leave the counts alone; a failed one leaves the pending counts and is
    // reported, but only Encoded and Unchanged outcomes are recorded.
    if (outcome.kind == Outcome::Abandoned)
        return;
    const Candidate& candidate = _transferring[outcome.id];
    --_pendingFiles;
    _pendingBytes -= quint64(candidate.entry.size);
    if (outcome.kind == Outcome::Failed)
        _observer.failed(candidate.path, outcome.message);
    if (outcome.kind != Outcome::Encoded && outcome.kind != Outcome::Unchanged)
        return;
    QString awaitedPack;
    if (outcome.kind == Outcome::Encoded) {
        // The same content met again, in this run or before: the object already stored (or on its
        // way to the disk) serves, and this copy is dropped.
        if (const auto unsealed = _unsealedObjects.constFind(outcome.hash); unsealed != _unsealedObjects.constEnd()) {
            awaitedPack = *unsealed;
        } else if (!_catalog.object(outcome.hash)) {
            OQObjectLocation location;
            if (outcome.pack) {
                location = { outcome.pack->name(), 0, outcome.pack->size(), outcome.contentSize };
                _pipeline->seal(std::move(outcome.pack));
            } else {
                location = _pipeline->place(std::move(outcome.object), outcome.contentSize);
            }
            awaitedPack = location.pack;
            _unsealedObjects.insert(outcome.hash, awaitedPack);
            _held[awaitedPack].objects.append({ outcome.hash, location });
        }
    }
    // Unchanged files, and content already in the catalog, have no awaited pack and are written at
    // once.
    record({ outcome.id, outcome.status, outcome.contentSize, outcome.hash }, awaitedPack);
}

void OQBackupRun::record(const HeldFile& file, const QString& awaitedPack)
{
    if (awaitedPack.isEmpty())
        writeRows(file);
    else
        _held[awaitedPack].files.append(file);
    ++_doneFiles;
    _doneBytes += quint64(file.contentSize);
    const QString& path = _transferring[file.candidate].path;
    reportTransfer(path, quint64(file.contentSize), quint64(file.contentSize));
}

void OQBackupRun::packSealed(const QString& pack)
{
    // take removes the pack's rows; objects are added before the files so each file version names
    // an object the catalog holds.
    const HeldRows rows = _held.take(pack);
    _catalog.begin();
    for (const auto& [hash, location] : rows.objects) {
        _catalog.addObject(hash, location);
        _unsealedObjects.remove(hash);
    }
    for (const HeldFile& file : rows.files)
        writeRows(file);
}

void OQBackupRun::writeRows(const HeldFile& file)
{
    const Candidate& candidate = _transferring[file.candidate];
    // Attributes come from the status taken while the file was read, not from the scan.
    OQSourceScanner::Entry entry = entryOfStatus(candidate.entry.name, file.status);
    // What was read is what is kept, should the file have changed meanwhile.
    entry.size = file.contentSize;
    _catalog.begin();
    const qint64 node
        = candidate.node != 0 ? candidate.node : _catalog.ensureNode(candidate.parentNode, candidate.entry.name, false);
    const std::optional<OQCatalogVersion>& head = candidate.head;
    // A new version is added unless the live head has the same object and attributes; then only
    // the scan cache is refreshed, so the next run can skip the file by inode and ctime.
    if (!head || head->deleted || head->object != file.hash || !sameAttributes(*head, entry)) {
        OQCatalogVersion version = versionOf(node, _run, changeDate(), entry);
        version.object = file.hash;
        _catalog.addVersion(version, OQScanCache { entry.ino, entry.ctimeNs });
    } else {
        _catalog.updateScanCache(node, entry.ino, entry.ctimeNs);
    }
}

void OQBackupRun::reportTransfer(const QString& path, quint64 fileDone, quint64 fileTotal)
{
    _sinceProgress.restart();
    OQTransferInfo transfer;
    transfer.setFilePath(path);
    transfer.setTransferredBytes(fileDone);
    transfer.setTotalBytes(fileTotal);
    // At least 1 ms avoids dividing by zero: 5000000 bytes after 2500 ms give 2000000 B/s.
    const double seconds = std::max<qint64>(_sinceStart.elapsed(), 1) / 1000.0;
    transfer.setTransferSpeedBps(double(_transferredBytes) / seconds);
    transfer.setTransferredFilesCount(_doneFiles);
    transfer.setTransferFilesCount(_doneFiles + _pendingFiles);
    transfer.setPendingFilesBytes(_pendingBytes);
    transfer.setStoredFilesBytes(_doneBytes);
    transfer.setStoredFilesCount(_doneFiles);
    _observer.transferring(transfer);
}

void OQBackupRun::verifyObjects()
{
    // Each object is opened in its pack and decoded against its hash, with the decoded bytes
    // discarded; the callback returns false once the observer asks to stop.
    OQObjectCodec codec(_keys, _catalog.contentHash());
    const std::unique_ptr<OQPackReader> packs = _store.packReader();
    OQPackReader& reader = *packs;
    QList<QByteArray> damaged;
    _catalog.forEachObject([&](const QByteArray& hash, const OQObjectLocation& location) {
        QString error;
        const bool intact = reader.open(location.pack, location.offset, location.length)
            && codec.decode([&](char* data, std::size_t length) { return reader.read(data, length); }, location.length,
                [](const char*, std::size_t) { return true; }, hash, &error);
        // The reader's error, when it has one, replaces the codec's.
        if (!intact && !reader.error().isEmpty())
            error = reader.error();
        if (!intact) {
            damaged.append(hash);
            _observer.failed(OQPackReader::pathOf(_store.packsFolder(), location.pack),
                QStringLiteral("A stored object is damaged (%1); its files are stored again when they are still there")
                    .arg(error.isEmpty() ? QStringLiteral("missing") : error));
        }
        return !_observer.stopRequested();
    });
    // Damaged objects are forgotten after the walk, in one transaction, not while the catalog is
    // being iterated.
    _catalog.begin();
    for (const QByteArray& hash : std::as_const(damaged))
        _catalog.forgetObject(hash);
    _catalog.commit();
}
