#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQTransferInfo.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQKnownChildren.h"
#include "ostreld/engine/OQKnownChildrenReader.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQSourceScanner.h"
#include "ostreld/engine/OQStoringPipeline.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <sys/stat.h>

class OQPlanStore;

// One run of a plan: it walks the sources, compares each entry with the catalog (size, times,
// inode; the content's hash only for those that differ), stores the new contents and states,
// marks what disappeared as deleted, and records a snapshot when it gets to the end. Contents are
// stored by a pipeline of threads (OQStoringPipeline), from the first changed file on while the
// walk goes on, and this thread alone keeps the catalog:
// the rows that name an object are held back until its pack is on disk, and transactions are
// committed every few seconds, so an interrupted run loses at most those seconds and the next run
// goes on with the same run (a snapshot is only ever recorded once the whole plan has been seen).
// Packs an interrupted run sealed but never named are removed by the next one.
class OQBackupRun final : private OQSourceScanner::Visitor {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        // The run stops at the next file when this says so (the plan was removed, the service quits).
        virtual bool stopRequested() = 0;
        // Blocks while the plan's user has paused the backups.
        virtual void waitWhilePaused() = 0;
        virtual bool isPaused() = 0;
        virtual void scanning(quint64 scannedFiles) = 0;
        virtual void transferring(const OQTransferInfo& transfer) = 0;
        virtual void failed(const QString& path, const QString& message) = 0;
    };

    enum Outcome { Completed, Stopped };

    OQBackupRun(const OQBackupPlanInfo& plan, OQPlanStore& store, OQCatalog& catalog,
        const OQUserCredentials& credentials, Observer& observer);
    ~OQBackupRun() override;

    // Raises OQException when the destination fails (OQStoreErrors names). With verifyStore, every
    // stored object is read back first; a damaged one is reported and its files stored again.
    Outcome run(bool verifyStore);

    // Largest number of changed files remembered before their contents are stored: each costs a
    // few hundred bytes until its rows are written, which bounds a first backup's memory.
    static constexpr qsizetype largestPendingList = 10000;

private:
    struct Frame {
        QString path;
        OQSourceScanner::Entry self;
        qint64 node = 0;
        // The folder as its parent's listing found it in the catalog, when it did.
        std::optional<OQKnownChildren::Child> known;
        bool versioned = false;
        // The sub-folders the catalog knows, by name: their nodes and heads come with this
        // folder's children, so entering one asks the catalog nothing more.
        QHash<QString, OQKnownChildren::Child> knownSubFolders;
    };
    struct Candidate {
        qint64 parentNode = 0;
        qint64 node = 0;
        QString path;
        OQSourceScanner::Entry entry;
        std::optional<OQCatalogVersion> head;
    };
    // A stored file whose rows wait for the pack of its object.
    struct HeldFile {
        qsizetype candidate = 0;
        struct stat status { };
        qint64 contentSize = 0;
        QByteArray hash;
    };
    struct HeldRows {
        QList<std::pair<QByteArray, OQObjectLocation>> objects;
        QList<HeldFile> files;
    };

    bool stopRequested() override;
    void folderListed(const QString& path, const OQSourceScanner::Entry& self, bool folderTaken,
        const OQSourceScanner::TakenEntries& taken, const QStringList& subFolders, bool complete) override;
    void folderLeft(const QString& path) override;
    Outcome runToEnd(bool verifyStore);
    void refused(const QString& path, const QString& reason) override;
    void rootMissing(const QString& root) override;
    void progress(quint64 scannedFiles) override;

    qint64 recordFolder(qsizetype frame);
    qint64 recordAncestors(const QString& path);
    // Adds a version to a folder node when its head does not show the folder as it is now; `known`
    // is the node as a listing already read it, if one did.
    void recordFolderState(
        qint64 node, const OQSourceScanner::Entry& self, const OQKnownChildren::Child* known = nullptr);
    void recordEntry(qint64 parentNode, const QString& folder, const OQSourceScanner::TakenEntries& taken,
        qsizetype index, const OQKnownChildren::Child* known);
    std::optional<OQCatalogVersion> headOf(const OQKnownChildren::Child* known);
    void removeStaleTrees(const QStringList& roots);
    // Stores every file found so far and waits for their rows to be written.
    bool transferPending();
    // After each folder listed: hands the pipeline the files found so far and takes what it has
    // done, without waiting, so that files are stored while the walk goes on.
    void storeWhileScanning();
    void startPipeline();
    void submitWhatFits();
    // Seals the open pack every few seconds and reports the file being stored.
    void keepPipelineMoving();
    void submit(qsizetype candidate);
    void handle(OQStoringPipeline::Events events);
    void handle(OQStoringPipeline::Outcome& outcome);
    void record(const HeldFile& file, const QString& awaitedPack);
    void packSealed(const QString& pack);
    void writeRows(const HeldFile& file);
    // Waits for every file handed out and every pack to be on disk, and writes their rows.
    void drain();
    // After a failure of the destination: keeps what reached it (the rows of the packs already
    // sealed, committed), so that the next run sends none of it again. Rows are written whole
    // between two calls that may meet such a failure.
    void keepWhatWasStored();
    void verifyObjects();
    void checkpoint(bool force);
    void pauseIfAsked();
    double now() const;
    // The date of a change recorded now: never earlier than one recorded before it in the run.
    double changeDate();
    void reportTransfer(const QString& path, quint64 fileDone, quint64 fileTotal);

    const OQBackupPlanInfo& _plan;
    OQPlanStore& _store;
    OQCatalog& _catalog;
    Observer& _observer;
    OQSourceScanner _scanner;
    std::shared_ptr<const OQStoreKeys> _keys;
    OQPackCollector _collector;
    qint64 _run = 0;
    double _date = 0;
    QList<Frame> _frames;
    QHash<QString, qint64> _ancestorNodes;
    // The children of the folder being compared, kept from folder to folder for its buffers.
    OQKnownChildren _known;
    // Reads the children of the folders the walk enters next while nothing was written since the
    // walk began; gone once something was.
    std::unique_ptr<OQKnownChildrenReader> _reader;
    qint64 _changesBeforeScan = 0;
    // The files found changed since their last batch was stored, by job id; those before
    // _submitted are handed to the pipeline.
    QList<Candidate> _transferring;
    qsizetype _submitted = 0;
    // Counted by the pipeline's threads, so it outlives the pipeline.
    std::atomic<quint64> _transferredBytes { 0 };
    std::unique_ptr<OQStoringPipeline> _pipeline;
    // What waits for a pack to be on disk, by pack.
    QHash<QString, HeldRows> _held;
    // Objects stored in this run whose packs are not on disk yet, with their packs.
    QHash<QByteArray, QString> _unsealedObjects;
    quint64 _pendingFiles = 0;
    quint64 _pendingBytes = 0;
    quint64 _doneFiles = 0;
    quint64 _doneBytes = 0;
    QElapsedTimer _sinceCommit;
    QElapsedTimer _sinceSeal;
    QElapsedTimer _sinceProgress;
    QElapsedTimer _sinceStart;
    bool _stopped = false;
};
