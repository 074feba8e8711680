#pragma once

#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQContentHash.h"
#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQPackFiles.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <time.h>
#include <vector>

// Writes restored files' contents, on worker threads when the packs are on this computer (a
// server's store is read over one connection, on the caller's thread): each file is decoded from its
// object into a fresh temporary name, checked against its hash, given its mode, owner and time,
// and put in place only where nothing stands (renameat2 RENAME_NOREPLACE) and only while its folder
// is where it was when the job was handed out (a moved folder fails the file). A file whose place is
// taken comes back to the caller, who decides whether what stands there may be replaced; so does
// every failure. Workers take the file system identity of the thread that makes them.
class OQRestoreWorkers final {
public:
    struct Job {
        // Valid until the outcomes are taken: the caller waits before it closes the folder.
        int folderFd = -1;
        // Where the folder was when the job was handed out (OQFolderPlace): a file is put only
        // into a folder still there.
        QByteArray folderPlace;
        QString name; // as OQFileNameCodec decodes it
        QString sourcePath;
        OQCatalogVersion version;
        OQObjectLocation location;
        mode_t mode = 0;
        bool keepOwners = false;
    };
    struct Outcome {
        enum Kind { Placed, InTheWay, Failed };
        Kind kind = Failed;
        Job job;
        // InTheWay: the name the content waits under, in the job's folder.
        QByteArray temporary;
        QString error;
    };

    // `packs` reads for the caller's thread; `workers` more readers like it are made when the
    // packs are local and `workers` is above zero.
    OQRestoreWorkers(
        std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash, OQPackReader& packs, int workers);
    // Waits for the jobs under way; those not started are dropped. Outcomes not taken are the
    // caller's loss: finish() comes first wherever the folders stay open.
    ~OQRestoreWorkers();
    OQRestoreWorkers(const OQRestoreWorkers&) = delete;
    OQRestoreWorkers& operator=(const OQRestoreWorkers&) = delete;

    // A name no entry has: files are made under it, then renamed. A random part per restore and a
    // count, so that a file costs no call for randomness.
    QByteArray temporaryName();
    // A time as futimens takes it, from nanoseconds since 1970.
    static timespec timeOf(qint64 nanoseconds);
    // Runs the job at once without workers; otherwise queues it, waiting while many are queued.
    void submit(Job job);
    // Waits for every job submitted so far; their outcomes other than Placed.
    std::vector<Outcome> finish();

private:
    // One thread's means of decoding objects.
    struct Writer {
        Writer(std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash, OQPackReader& packs);
        OQObjectCodec codec;
        OQPackReader& packs;
    };
    struct Worker {
        std::unique_ptr<OQPackReader> packs;
        std::unique_ptr<Writer> writer;
        std::thread thread;
    };

    Outcome write(Writer& writer, Job job);
    Outcome guardedWrite(Writer& writer, Job job);
    void work(Worker& worker);

    QByteArray _namePrefix;
    std::atomic<quint64> _nameCount { 0 };
    Writer _own;

    std::mutex _mutex;
    std::condition_variable _jobsReady;
    std::condition_variable _roomOrDone;
    std::deque<Job> _jobs;
    std::vector<Outcome> _outcomes;
    int _busy = 0;
    bool _quit = false;
    std::vector<std::unique_ptr<Worker>> _workers;
};
