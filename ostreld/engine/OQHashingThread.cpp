#include "ostreld/engine/OQHashingThread.h"

OQHashingThread::OQHashingThread(OQContentHash& hash)
    : _hash(hash)
    , _byLeaves(hash.hashesByLeaves())
    , _thread(&OQHashingThread::run, this)
{
}

OQHashingThread::~OQHashingThread()
{
    {
        const std::lock_guard lock(_mutex);
        _quit = true;
    }
    _handedOver.notify_one();
    _thread.join();
}

void OQHashingThread::add(const char* data, std::size_t length)
{
    std::unique_lock lock(_mutex);
    // A whole content's hash takes its chunks in order.
    if (!_byLeaves)
        _chunkHashed.wait(lock, [&] { return allHashed(); });
    const std::size_t index = _hashed.size();
    _waiting.push_back({ data, length, index });
    _hashed.push_back(0);
    if (_byLeaves)
        _leaves.emplace_back();
    _handedOver.notify_one();
    // Rather than wait for this thread to reach a chunk, the caller hashes one waiting itself.
    while (_firstUnhashed + chunksUnderWay <= index) {
        if (_byLeaves && !_waiting.empty())
            hashFirstWaiting(lock);
        else
            _chunkHashed.wait(lock);
    }
}

void OQHashingThread::wait()
{
    std::unique_lock lock(_mutex);
    _chunkHashed.wait(lock, [&] { return allHashed(); });
    for (const OQContentHash::LeafHash& leaf : _leaves)
        _hash.addLeafHash(leaf);
    _leaves.clear();
    _hashed.clear();
    _firstUnhashed = 0;
}

void OQHashingThread::hashFirstWaiting(std::unique_lock<std::mutex>& lock)
{
    const Chunk chunk = _waiting.front();
    _waiting.pop_front();
    // Neither the chunk nor, for a whole content's hash, the hash is touched by anyone else until it is done.
    lock.unlock();
    OQContentHash::LeafHash leaf {};
    if (_byLeaves)
        leaf = OQContentHash::leafHash(chunk.data, chunk.length);
    else
        _hash.add(chunk.data, chunk.length);
    lock.lock();
    if (_byLeaves)
        _leaves[chunk.index] = leaf;
    _hashed[chunk.index] = 1;
    while (_firstUnhashed < _hashed.size() && _hashed[_firstUnhashed])
        ++_firstUnhashed;
    _chunkHashed.notify_all();
}

void OQHashingThread::run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _handedOver.wait(lock, [&] { return _quit || !_waiting.empty(); });
        if (_waiting.empty())
            return;
        hashFirstWaiting(lock);
    }
}
