/*
 * Reads folders' known children from the catalog on a thread of its own, ahead of a walk that
 * takes them one by one. The walk calls readAhead() with a batch of folders, then take() or
 * forget() for each; the thread picks the front folder of the newest batch that has room, queries
 * the catalog without holding the lock and files the result in _ready. One mutex guards the
 * batches, _ready and _reading, and one condition variable wakes both sides after every change. A
 * batch goes once it has no folder left to read and none read and not yet taken.
 */
#include "ostreld/engine/OQKnownChildrenReader.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQCatalog.h"
#include "platform/OQException.h"

#include <algorithm>

namespace {

// Folders read ahead and not taken yet, at most, and of one batch: a walk down a deep tree leaves a
// few read ahead at every level, and the deepest still finds room.
constexpr std::size_t mostReady = 64;
constexpr std::size_t window = 4;
// Beyond this many batches, those asked for earliest are dropped: the walk wants them last.
constexpr std::size_t mostBatches = 1024;

} // namespace

// _thread is declared after every other member, so the mutex, the queues and the flags exist
// before the thread first locks them.
OQKnownChildrenReader::OQKnownChildrenReader(const QString& catalogPath, std::shared_ptr<const OQStoreKeys> keys)
    : _thread([this, catalogPath, keys = std::move(keys)] { readUntilStopped(catalogPath, keys); })
{
}

OQKnownChildrenReader::~OQKnownChildrenReader()
{
    {
        std::lock_guard lock(_mutex);
        // The thread sees this flag on its next wait and returns, so join() does not block for
        // longer than one catalog query.
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

void OQKnownChildrenReader::readAhead(const std::vector<qint64>& nodes)
{
    {
        std::lock_guard lock(_mutex);
        if (_stopping || nodes.empty())
            return;
        // Batches are numbered so that a result in _ready can find its batch again after other
        // batches were added or dropped in front of it.
        _batches.push_front(Batch { ++_lastBatch, std::deque<qint64>(nodes.begin(), nodes.end()), 0 });
        if (_batches.size() > mostBatches)
            _batches.pop_back();
    }
    _changed.notify_all();
}

bool OQKnownChildrenReader::take(qint64 node, OQKnownChildren& known)
{
    std::unique_lock lock(_mutex);
    // The walk waits only for a folder the thread is reading or will read. A folder queued in a
    // batch that already has window results out, or while 64 results wait, is not waited for: it
    // is unqueued and false is returned, and the walk reads it itself.
    _changed.wait(lock, [&] { return _reading != node && !willBeRead(node); });
    if (const auto ready = _ready.find(node); ready != _ready.end()) {
        known = std::move(ready->second.known);
        const qint64 batch = ready->second.batch;
        _ready.erase(ready);
        release(batch);
        lock.unlock();
        _changed.notify_all();
        return true;
    }
    // Without this, the thread could still read a folder the walk has already read itself.
    unqueue(node);
    return false;
}

void OQKnownChildrenReader::forget(const std::vector<qint64>& nodes)
{
    {
        std::lock_guard lock(_mutex);
        for (const qint64 node : nodes) {
            if (const auto ready = _ready.find(node); ready != _ready.end()) {
                const qint64 batch = ready->second.batch;
                _ready.erase(ready);
                release(batch);
            }
            unqueue(node);
        }
    }
    _changed.notify_all();
}

std::pair<OQKnownChildrenReader::Batches::iterator, std::deque<qint64>::iterator> OQKnownChildrenReader::findQueued(
    qint64 node)
{
    // Batches are searched from the newest, the order in which the thread reads them.
    for (auto batch = _batches.begin(); batch != _batches.end(); ++batch) {
        const auto queued = std::find(batch->nodes.begin(), batch->nodes.end(), node);
        if (queued != batch->nodes.end())
            return { batch, queued };
    }
    return { _batches.end(), {} };
}

bool OQKnownChildrenReader::hasRoom(const Batch& batch) const
{
    return batch.out < window && _ready.size() < mostReady;
}

bool OQKnownChildrenReader::willBeRead(qint64 node)
{
    const auto queued = findQueued(node);
    // Once stopping, nothing more will be read, so take() must not wait for it.
    return !_stopping && queued.first != _batches.end() && hasRoom(*queued.first);
}

void OQKnownChildrenReader::unqueue(qint64 node)
{
    const auto [batch, queued] = findQueued(node);
    if (batch == _batches.end())
        return;
    batch->nodes.erase(queued);
    dropIfDone(batch);
}

void OQKnownChildrenReader::release(qint64 batchNumber)
{
    const auto batch = std::find_if(
        _batches.begin(), _batches.end(), [batchNumber](const Batch& each) { return each.number == batchNumber; });
    if (batch == _batches.end())
        return;
    // Frees one of the window places, so the thread may read the batch's next folder.
    --batch->out;
    dropIfDone(batch);
}

void OQKnownChildrenReader::dropIfDone(Batches::iterator batch)
{
    if (batch->nodes.empty() && batch->out == 0)
        _batches.erase(batch);
}

void OQKnownChildrenReader::readUntilStopped(const QString& catalogPath, const std::shared_ptr<const OQStoreKeys>& keys)
{
    try {
        OQCatalog catalog(catalogPath, false, keys);
        std::unique_lock lock(_mutex);
        while (true) {
            Batches::iterator batch;
            _changed.wait(lock, [&] {
                batch = std::find_if(_batches.begin(), _batches.end(),
                    [this](const Batch& each) { return !each.nodes.empty() && hasRoom(each); });
                return _stopping || batch != _batches.end();
            });
            if (_stopping)
                return;
            const qint64 number = batch->number;
            const qint64 node = batch->nodes.front();
            batch->nodes.pop_front();
            ++batch->out;
            // Set before unlocking, so that take() for this folder waits instead of finding it
            // neither queued nor ready.
            _reading = node;
            lock.unlock();
            OQKnownChildren known;
            catalog.knownChildren(node, known);
            lock.lock();
            // A folder forgotten while it was being read is filed all the same, since forget()
            // only removes what is ready or still queued.
            _ready.emplace(node, Ready { number, std::move(known) });
            _reading = 0;
            _changed.notify_all();
        }
    } catch (const OQException& exception) {
        // The walk reads what is missing itself, and meets the same failure there.
        OQLogWarning(exception.logText(QStringLiteral("Folders cannot be read ahead from the catalog.")));
        std::lock_guard lock(_mutex);
        _reading = 0;
        _stopping = true;
        // With no batches left and stopping set, every take() that waits is woken and returns
        // false.
        _batches.clear();
        _changed.notify_all();
    }
}
