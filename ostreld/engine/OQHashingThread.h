#pragma once

#include "ostreld/engine/OQContentHash.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Adds chunks to a hash on a thread of its own, so that the caller decodes and writes the next ones
// meanwhile. A hash of the whole content takes one chunk at a time, in order. A hash by leaves,
// each chunk a whole leaf, has several chunks under way, and the caller hashes a waiting one itself
// whenever this thread falls behind: both cores then share the hashing.
class OQHashingThread final {
public:
    // How many chunks handed over may still be unhashed when add() returns: the caller leaves a
    // chunk's data as it is until that many more add() calls, or a wait(), have returned.
    static constexpr std::size_t chunksUnderWay = 2;

    // `hash` is the caller's, begun by it; it belongs to this thread between add() and wait().
    explicit OQHashingThread(OQContentHash& hash);
    ~OQHashingThread();
    OQHashingThread(const OQHashingThread&) = delete;
    OQHashingThread& operator=(const OQHashingThread&) = delete;

    void add(const char* data, std::size_t length);
    // Until every chunk handed over is in the hash.
    void wait();

private:
    struct Chunk {
        const char* data = nullptr;
        std::size_t length = 0;
        std::size_t index = 0;
    };

    void run();
    // Hashes the first waiting chunk, with the lock released meanwhile.
    void hashFirstWaiting(std::unique_lock<std::mutex>& lock);
    bool allHashed() const { return _firstUnhashed == _hashed.size(); }

    OQContentHash& _hash;
    const bool _byLeaves;
    std::mutex _mutex;
    std::condition_variable _handedOver;
    std::condition_variable _chunkHashed;
    std::deque<Chunk> _waiting;
    // Per chunk handed over since the last wait(): whether it is hashed and, by leaves, its leaf's hash.
    std::vector<char> _hashed;
    std::vector<OQContentHash::LeafHash> _leaves;
    std::size_t _firstUnhashed = 0;
    bool _quit = false;
    std::thread _thread;
};
