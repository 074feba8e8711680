#pragma once

#include "ostreld/engine/OQContentHash.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Adds chunks to a hash on a thread of its own, so that the caller decodes and writes the next
// chunk meanwhile. One chunk at a time: add() first waits until the chunk before is hashed.
class OQHashingThread final {
public:
    // `hash` is the caller's, begun by it; it belongs to this thread between add() and wait().
    explicit OQHashingThread(OQContentHash& hash);
    ~OQHashingThread();
    OQHashingThread(const OQHashingThread&) = delete;
    OQHashingThread& operator=(const OQHashingThread&) = delete;

    // The caller leaves `data` as it is until its next add() or wait() returns.
    void add(const char* data, std::size_t length);
    // Until every chunk handed over is hashed.
    void wait();

private:
    void run();

    OQContentHash& _hash;
    std::mutex _mutex;
    std::condition_variable _handed;
    std::condition_variable _hashed;
    const char* _data = nullptr;
    std::size_t _length = 0;
    bool _pending = false;
    bool _quit = false;
    std::thread _thread;
};
