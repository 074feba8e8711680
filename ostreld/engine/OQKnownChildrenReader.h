#pragma once

#include "ostreld/engine/OQKnownChildren.h"
#include "ostreld/engine/OQStoreKeys.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// Reads folders' known children ahead of a walk, on a thread and a catalog connection of its own, so
// that the walk's calls to the file system and the catalog's queries run on two cores. It reads the
// catalog as last committed: its answers hold only while nobody writes the catalog.
//
// Folders come in batches, a folder's sub-folders, which a depth-first walk enters before those of
// the batches asked for earlier. Only a few folders of each batch are read ahead of what the walk
// has taken from it: a folder's first sub-folders, wanted next, are not kept from being read by its
// sisters, wanted once everything below it was walked.
class OQKnownChildrenReader final {
public:
    OQKnownChildrenReader(const QString& catalogPath, std::shared_ptr<const OQStoreKeys> keys);
    ~OQKnownChildrenReader();
    OQKnownChildrenReader(const OQKnownChildrenReader&) = delete;
    OQKnownChildrenReader& operator=(const OQKnownChildrenReader&) = delete;

    // The folders the walk enters next, in the order it enters them, before those asked for earlier.
    void readAhead(const std::vector<qint64>& nodes);
    // Hands over the folder's children when they were read ahead, waiting while they are being or
    // about to be read; false when they were not.
    bool take(qint64 node, OQKnownChildren& known);
    // Folders the walk will not enter.
    void forget(const std::vector<qint64>& nodes);

private:
    struct Batch {
        qint64 number = 0;
        // Not read yet, in the walk's order.
        std::deque<qint64> nodes;
        // Read or being read, and not taken yet.
        std::size_t out = 0;
    };
    struct Ready {
        qint64 batch = 0;
        OQKnownChildren known;
    };
    using Batches = std::deque<Batch>;

    void readUntilStopped(const QString& catalogPath, const std::shared_ptr<const OQStoreKeys>& keys);
    std::pair<Batches::iterator, std::deque<qint64>::iterator> findQueued(qint64 node);
    bool hasRoom(const Batch& batch) const;
    // Whether the thread is yet to read the folder: it waits in a batch with room.
    bool willBeRead(qint64 node);
    void unqueue(qint64 node);
    // A folder taken, forgotten or not read after all: its batch has room for one more.
    void release(qint64 batchNumber);
    void dropIfDone(Batches::iterator batch);

    std::mutex _mutex;
    std::condition_variable _changed;
    // The latest first.
    Batches _batches;
    qint64 _lastBatch = 0;
    std::unordered_map<qint64, Ready> _ready;
    qint64 _reading = 0;
    bool _stopping = false;
    std::thread _thread;
};
