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
    void readUntilStopped(const QString& catalogPath, const std::shared_ptr<const OQStoreKeys>& keys);

    // Folders read ahead and not taken yet, at most.
    static constexpr std::size_t mostReady = 32;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<qint64> _queue;
    std::unordered_map<qint64, OQKnownChildren> _ready;
    qint64 _reading = 0;
    bool _stopping = false;
    std::thread _thread;
};
