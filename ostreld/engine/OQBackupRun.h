#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQTransferInfo.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQSourceScanner.h"
#include "ostreld/engine/OQUserCredentials.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class OQPlanStore;

// One run of a plan: it walks the sources, compares each entry with the catalog (size, times,
// inode; the content's hash only for those that differ), stores the new contents and states,
// marks what disappeared as deleted, and records a snapshot when it gets to the end. Objects go
// to disk before the catalog rows that name them, in transactions committed every few seconds,
// so an interrupted run loses at most those seconds and the next run goes on with the same run
// (a snapshot is only ever recorded once the whole plan has been seen).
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

    OQBackupRun(const OQBackupPlanInfo& plan, OQPlanStore& store, OQCatalog& catalog, const OQUserCredentials& credentials, Observer& observer);
    ~OQBackupRun() override;

    // Raises OQException when the destination fails (OQStoreErrors names). With verifyStore, every
    // stored object is read back first; a damaged one is reported and its files stored again.
    Outcome run(bool verifyStore);

    // Largest number of changed files remembered before their contents are stored.
    static constexpr qsizetype largestPendingList = 50000;

private:
    struct Frame {
        QString path;
        OQSourceScanner::Entry self;
        qint64 node = 0;
        bool versioned = false;
    };
    struct Candidate {
        qint64 parentNode = 0;
        qint64 node = 0;
        QString path;
        OQSourceScanner::Entry entry;
        std::optional<OQCatalogVersion> head;
    };

    bool stopRequested() override;
    void folderListed(const QString& path, const OQSourceScanner::Entry& self, bool folderTaken, const QList<OQSourceScanner::Entry>& taken,
                      const QStringList& subFolders, bool complete) override;
    void folderLeft(const QString& path) override;
    void refused(const QString& path, const QString& reason) override;
    void rootMissing(const QString& root) override;
    void progress(quint64 scannedFiles) override;

    qint64 recordFolder(qsizetype frame);
    qint64 recordAncestors(const QString& path);
    void recordEntry(qint64 parentNode, const QString& folder, const OQSourceScanner::Entry& entry, const std::optional<OQCatalogEntry>& known);
    void removeStaleTrees(const QStringList& roots);
    bool transferPending();
    void storeFile(const Candidate& candidate);
    // Reads the file in chunks; false (reported when it is an error) when it cannot be read to its end.
    bool readAll(int fd, const QString& path, const std::function<void(const char*, std::size_t)>& chunk, qint64* total);
    void verifyObjects();
    void checkpoint(bool force);
    void pauseIfAsked();
    double now() const;
    void reportTransfer(const QString& path, quint64 fileDone, quint64 fileTotal);

    const OQBackupPlanInfo& _plan;
    OQPlanStore& _store;
    OQCatalog& _catalog;
    Observer& _observer;
    OQSourceScanner _scanner;
    OQObjectCodec _codec;
    OQPackWriter _packs;
    qint64 _run = 0;
    double _date = 0;
    QList<Frame> _frames;
    QHash<QString, qint64> _ancestorNodes;
    QList<Candidate> _pending;
    quint64 _pendingBytes = 0;
    quint64 _doneFiles = 0;
    quint64 _doneBytes = 0;
    quint64 _transferredBytes = 0;
    QByteArray _readBuffer;
    QByteArray _encoded;
    QElapsedTimer _sinceCommit;
    QElapsedTimer _sinceStart;
    bool _stopped = false;
};
