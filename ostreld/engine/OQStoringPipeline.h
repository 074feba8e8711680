#pragma once

#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQFileEncoder.h"
#include "ostreld/engine/OQPackFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The storing half of a run, spread over threads so that reading, hashing and compressing files,
// writing packs and waiting for the disk overlap: workers encode files (OQFileEncoder), and one
// thread writes the shared pack and seals packs. The run's own thread, the only one that uses the
// catalog, hands out the files, decides which objects are new and where they go, and hears which
// packs are on disk, so that the catalog names a pack only after that.
//
// Threads take the file system identity of the thread that makes the pipeline (the kernel gives a
// new thread its creator's), so the files are read as the run reads them.
class OQStoringPipeline final {
public:
    using Job = OQFileEncoder::Job;
    using Outcome = OQFileEncoder::Outcome;

    struct Events {
        std::vector<Outcome> outcomes;
        QStringList sealed;
    };

    // The open pack is sealed once it holds this much.
    static constexpr qint64 packSize = qint64(32) << 20;

    // Told on the pack thread of each pack sealed, before the run hears of it (a server's store sends
    // it there); raising stops the run as any failure to write a pack does.
    using PackSealed = std::function<void(const QString& pack)>;

    // `read` counts the bytes read from the sources; objects are named by `hash`, the store's.
    OQStoringPipeline(std::shared_ptr<const OQStoreKeys> keys, QString packsFolder, std::atomic<quint64>& read,
        PackSealed packSealed = {}, OQContentHash::Kind hash = OQContentHash::Kind::Blake2b);
    // Stops every thread at once; packs not sealed yet are removed.
    ~OQStoringPipeline();
    OQStoringPipeline(const OQStoringPipeline&) = delete;
    OQStoringPipeline& operator=(const OQStoringPipeline&) = delete;

    // As many workers as cores, at least two so that one reads while the other computes.
    static int workerCount();

    // Whether another job fits within the bounds on files and bytes handed out at once.
    bool hasRoom() const;
    // Jobs and the bytes to write go to the other threads in batches, when this thread waits.
    void submit(Job job, qint64 size);
    // Jobs not started are dropped and the workers abandon theirs.
    void stop();
    // Every job's outcome has been taken.
    bool idle() const { return _outstanding == 0; }
    // Sends what is batched, then waits at most `timeout` for outcomes and sealed packs. Raises
    // what failed on another thread.
    Events wait(std::chrono::milliseconds timeout);
    // After a failure: the packs sealed (and sent) before it that the run has not heard of yet.
    QStringList takeSealed();
    // The job that has read most of its file so far, and how much.
    std::optional<std::pair<qsizetype, qint64>> busiestJob() const;

    // Places an object at the end of the open pack (a new one when none is open); its bytes are
    // written shortly. Blocks while too many bytes wait to be written.
    OQObjectLocation place(QByteArray object, qint64 contentSize);
    // A pack written elsewhere, to be sealed.
    void seal(std::unique_ptr<OQPackWriter> pack);
    // Seals the open pack, if any, so that what it holds reaches the disk.
    void sealOpenPack();

private:
    struct Command {
        enum Kind { Open, Append, SealOpen, Seal };
        Kind kind = Append;
        std::unique_ptr<OQPackWriter> pack;
        QByteArray bytes;
    };
    struct Worker {
        std::thread thread;
        std::atomic<qsizetype> job { -1 };
        std::atomic<qint64> done { 0 };
    };

    void shutDown();
    void work(Worker& worker);
    void writePacks();
    void send(Command command);
    void sendJobs();
    void sendCommands();
    void fail(std::exception_ptr failure);

    const std::shared_ptr<const OQStoreKeys> _keys;
    const OQContentHash::Kind _hash;
    const QString _packsFolder;
    std::atomic<quint64>& _read;
    const PackSealed _packSealed;
    std::atomic<bool> _stopping { false };

    // Used by the run's thread only.
    qsizetype _outstanding = 0;
    qint64 _outstandingBytes = 0;
    QHash<qsizetype, qint64> _sizes;
    QString _openPack;
    qint64 _openSize = 0;
    int _openObjects = 0;
    std::vector<Job> _unsentJobs;
    std::vector<Command> _unsentCommands;
    qint64 _unsentBytes = 0;

    mutable std::mutex _mutex;
    std::condition_variable _jobsReady;
    std::condition_variable _commandsReady;
    std::condition_variable _eventsReady;
    std::condition_variable _bytesWritten;
    bool _quit = false;
    std::exception_ptr _failure;
    std::deque<Job> _jobs;
    std::vector<Outcome> _outcomes;
    QStringList _sealed;
    std::vector<Command> _commands;
    qint64 _queuedBytes = 0;

    std::vector<std::unique_ptr<Worker>> _workers;
    std::thread _writer;
};
