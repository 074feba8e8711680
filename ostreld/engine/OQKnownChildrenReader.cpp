#include "ostreld/engine/OQKnownChildrenReader.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQCatalog.h"
#include "platform/OQException.h"

#include <algorithm>

OQKnownChildrenReader::OQKnownChildrenReader(const QString& catalogPath, std::shared_ptr<const OQStoreKeys> keys)
    : _thread([this, catalogPath, keys = std::move(keys)] { readUntilStopped(catalogPath, keys); })
{
}

OQKnownChildrenReader::~OQKnownChildrenReader()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void OQKnownChildrenReader::readAhead(const std::vector<qint64>& nodes)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _queue.insert(_queue.begin(), nodes.begin(), nodes.end());
    }
    _changed.notify_all();
}

bool OQKnownChildrenReader::take(qint64 node, OQKnownChildren& known)
{
    std::unique_lock lock(_mutex);
    // A folder still to read is waited for while the thread can get to it: it reads in the walk's
    // order, so the folders before it are those the walk enters first.
    _changed.wait(lock, [&] {
        const bool queued = std::find(_queue.begin(), _queue.end(), node) != _queue.end();
        return _reading != node && (!queued || _stopping || _ready.size() >= mostReady);
    });
    if (const auto ready = _ready.find(node); ready != _ready.end()) {
        known = std::move(ready->second);
        _ready.erase(ready);
        lock.unlock();
        _changed.notify_all();
        return true;
    }
    if (const auto queued = std::find(_queue.begin(), _queue.end(), node); queued != _queue.end())
        _queue.erase(queued);
    return false;
}

void OQKnownChildrenReader::forget(const std::vector<qint64>& nodes)
{
    {
        std::lock_guard lock(_mutex);
        for (const qint64 node : nodes) {
            _ready.erase(node);
            if (const auto queued = std::find(_queue.begin(), _queue.end(), node); queued != _queue.end())
                _queue.erase(queued);
        }
    }
    _changed.notify_all();
}

void OQKnownChildrenReader::readUntilStopped(const QString& catalogPath, const std::shared_ptr<const OQStoreKeys>& keys)
{
    try {
        OQCatalog catalog(catalogPath, false, keys);
        std::unique_lock lock(_mutex);
        while (true) {
            _changed.wait(lock, [&] { return _stopping || (!_queue.empty() && _ready.size() < mostReady); });
            if (_stopping)
                return;
            const qint64 node = _queue.front();
            _queue.pop_front();
            _reading = node;
            lock.unlock();
            OQKnownChildren known;
            catalog.knownChildren(node, known);
            lock.lock();
            _ready.emplace(node, std::move(known));
            _reading = 0;
            _changed.notify_all();
        }
    } catch (const OQException& exception) {
        // The walk reads what is missing itself, and meets the same failure there.
        OQLogWarning(exception.logText(QStringLiteral("Folders cannot be read ahead from the catalog.")));
        std::lock_guard lock(_mutex);
        _reading = 0;
        _stopping = true;
        _queue.clear();
        _changed.notify_all();
    }
}
