#include "ostreld/engine/OQHashingThread.h"

OQHashingThread::OQHashingThread(OQContentHash& hash)
    : _hash(hash)
    , _thread(&OQHashingThread::run, this)
{
}

OQHashingThread::~OQHashingThread()
{
    {
        const std::lock_guard lock(_mutex);
        _quit = true;
    }
    _handed.notify_one();
    _thread.join();
}

void OQHashingThread::add(const char* data, std::size_t length)
{
    std::unique_lock lock(_mutex);
    _hashed.wait(lock, [&] { return !_pending; });
    _data = data;
    _length = length;
    _pending = true;
    lock.unlock();
    _handed.notify_one();
}

void OQHashingThread::wait()
{
    std::unique_lock lock(_mutex);
    _hashed.wait(lock, [&] { return !_pending; });
}

void OQHashingThread::run()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _handed.wait(lock, [&] { return _quit || _pending; });
        if (_pending) {
            // The caller touches neither the chunk nor the hash until it is done.
            lock.unlock();
            _hash.add(_data, _length);
            lock.lock();
            _pending = false;
            _hashed.notify_one();
        } else {
            return;
        }
    }
}
