/*
 * Spreads a run's storing over a fixed set of worker threads and one pack-writing thread, all
 * sharing one mutex. The run's thread batches jobs and pack commands in vectors only it touches
 * (submit, place, seal, sealOpenPack) and hands them over in sendJobs and sendCommands, which
 * wait() calls first. Workers pop jobs, encode them and push outcomes, while the writer applies
 * Open, Append, SealOpen and Seal in order to the pack it holds. Outcomes and sealed pack names
 * come back through wait(), which also retires finished jobs from the bounds hasRoom checks. A
 * failure on any thread is kept once, sets _stopping, and is rethrown on the run's thread.
 */
#include "ostreld/engine/OQStoringPipeline.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Bounds on what is in the air at once: jobs handed out (so that a pause or a stop takes effect
// soon), the size of their files, and the bytes waiting to be written.
constexpr qsizetype mostJobsOut = 64;
// Both are 32 MiB. The queued bound is checked before a batch is added, so the queue can exceed it
// by one batch.
constexpr qint64 mostBytesOut = qint64(32) << 20;
constexpr qint64 mostBytesQueued = qint64(32) << 20;
// The catalog rows of a pack's objects wait in memory until it is sealed: a pack of tiny files is
// sealed after this many objects rather than after its size.
constexpr int mostObjectsPerPack = 8192;
// The run's thread sends the bytes to write in batches of about this size.
constexpr qint64 sendEveryBytes = qint64(1) << 20;
// A worker wakes the run's thread for an outcome this large, or once this many wait.
constexpr qsizetype wakeForBytes = qsizetype(256) << 10;
constexpr std::size_t wakeForOutcomes = 16;
// More workers than this would only wait on the same disk.
constexpr int mostWorkers = 8;

} // namespace

OQStoringPipeline::OQStoringPipeline(std::shared_ptr<const OQStoreKeys> keys, QString packsFolder,
    std::atomic<quint64>& read, PackSealed packSealed, OQContentHash::Kind hash)
    : _keys(std::move(keys))
    , _hash(hash)
    , _packsFolder(std::move(packsFolder))
    , _read(read)
    , _packSealed(std::move(packSealed))
{
    // If a thread cannot start, the threads already running must quit and be joined before the
    // exception leaves, since destroying a joinable std::thread terminates the process.
    try {
        for (int i = workerCount(); i > 0; --i) {
            _workers.push_back(std::make_unique<Worker>());
            Worker& worker = *_workers.back();
            // Each Worker lives on the heap, so the reference its thread holds stays valid while
            // _workers grows.
            worker.thread = std::thread(&OQStoringPipeline::work, this, std::ref(worker));
        }
        _writer = std::thread(&OQStoringPipeline::writePacks, this);
    } catch (...) {
        shutDown();
        throw;
    }
}

OQStoringPipeline::~OQStoringPipeline()
{
    shutDown();
}

void OQStoringPipeline::shutDown()
{
    {
        const std::lock_guard lock(_mutex);
        // _quit is set under the mutex so that a thread between testing its wait predicate and
        // sleeping cannot miss the wake-up.
        _quit = true;
    }
    _stopping = true;
    _jobsReady.notify_all();
    _commandsReady.notify_all();
    // Workers and the writer return at their next wake once _quit is set. Queued jobs and commands
    // are left as they are, so the writer's open pack is not sealed.
    for (const std::unique_ptr<Worker>& worker : _workers) {
        if (worker->thread.joinable())
            worker->thread.join();
    }
    if (_writer.joinable())
        _writer.join();
}

int OQStoringPipeline::workerCount()
{
    // hardware_concurrency returns 0 when the count is unknown, which becomes 2; 12 cores give 8.
    return std::clamp(int(std::thread::hardware_concurrency()), 2, mostWorkers);
}

bool OQStoringPipeline::hasRoom() const
{
    // One job is always let out when none is, so a single file over 32 MiB still proceeds.
    return _outstanding == 0 || (_outstanding < mostJobsOut && _outstandingBytes < mostBytesOut);
}

void OQStoringPipeline::submit(Job job, qint64 size)
{
    ++_outstanding;
    _outstandingBytes += size;
    // The size is kept by id, so whichever of wait or stop retires the job subtracts the same
    // amount.
    _sizes.insert(job.id, size);
    _unsentJobs.push_back(std::move(job));
}

// Only jobs no worker has taken are retired here. A job a worker holds still yields an outcome,
// and wait retires that.
void OQStoringPipeline::stop()
{
    _stopping = true;
    const auto drop = [this](const Job& job) {
        --_outstanding;
        _outstandingBytes -= _sizes.take(job.id);
    };
    std::for_each(_unsentJobs.cbegin(), _unsentJobs.cend(), drop);
    _unsentJobs.clear();
    const std::lock_guard lock(_mutex);
    std::for_each(_jobs.cbegin(), _jobs.cend(), drop);
    _jobs.clear();
}

OQStoringPipeline::Events OQStoringPipeline::wait(std::chrono::milliseconds timeout)
{
    // Batches go out first, so the workers and the writer have work while this thread sleeps.
    sendJobs();
    sendCommands();
    Events events;
    {
        std::unique_lock lock(_mutex);
        // On timeout this returns whatever is there, possibly nothing. A failure is raised even
        // when outcomes are waiting.
        _eventsReady.wait_for(lock, timeout, [this] { return _failure || !_outcomes.empty() || !_sealed.isEmpty(); });
        if (_failure)
            std::rethrow_exception(_failure);
        events.outcomes.swap(_outcomes);
        events.sealed.swap(_sealed);
    }
    // The bounds and _sizes belong to the run's thread, so they are updated outside the lock.
    for (const Outcome& outcome : events.outcomes) {
        --_outstanding;
        _outstandingBytes -= _sizes.take(outcome.id);
    }
    return events;
}

QStringList OQStoringPipeline::takeSealed()
{
    const std::lock_guard lock(_mutex);
    return std::exchange(_sealed, {});
}

std::optional<std::pair<qsizetype, qint64>> OQStoringPipeline::busiestJob() const
{
    std::optional<std::pair<qsizetype, qint64>> busiest;
    for (const std::unique_ptr<Worker>& worker : _workers) {
        const qsizetype job = worker->job.load(std::memory_order_relaxed);
        const qint64 done = worker->done.load(std::memory_order_relaxed);
        // A worker with no job shows -1 and is skipped; of the rest, the one with most bytes done
        // wins.
        if (job >= 0 && (!busiest || done > busiest->second))
            busiest = { job, done };
    }
    return busiest;
}

OQObjectLocation OQStoringPipeline::place(QByteArray object, qint64 contentSize)
{
    // The pack is made on this thread so that its name is known for the locations returned at
    // once; the writer takes it over through Open.
    if (_openPack.isEmpty()) {
        auto pack = std::make_unique<OQPackWriter>(_packsFolder);
        _openPack = pack->name();
        _openSize = 0;
        _openObjects = 0;
        send({ Command::Open, std::move(pack), {} });
    }
    // The offset is the pack's size before this object: objects of 100 and then 50 bytes land at 0
    // and 100, leaving _openSize at 150.
    const OQObjectLocation location { _openPack, _openSize, object.size(), contentSize };
    _openSize += object.size();
    ++_openObjects;
    send({ Command::Append, nullptr, std::move(object) });
    // The seal comes after the object that crosses the limit, so a pack can exceed packSize by up
    // to one object.
    if (_openSize >= packSize || _openObjects >= mostObjectsPerPack)
        sealOpenPack();
    // sendCommands can block here until the writer catches up, which is how place holds the run
    // back.
    if (_unsentBytes >= sendEveryBytes)
        sendCommands();
    return location;
}

void OQStoringPipeline::seal(std::unique_ptr<OQPackWriter> pack)
{
    send({ Command::Seal, std::move(pack), {} });
}

void OQStoringPipeline::sealOpenPack()
{
    if (_openPack.isEmpty())
        return;
    _openPack.clear();
    // With _openPack cleared, the next place opens a fresh pack, while the writer seals the one it
    // holds.
    send({ Command::SealOpen, nullptr, {} });
}

void OQStoringPipeline::send(Command command)
{
    _unsentBytes += command.bytes.size();
    _unsentCommands.push_back(std::move(command));
}

void OQStoringPipeline::sendJobs()
{
    if (_unsentJobs.empty())
        return;
    {
        const std::lock_guard lock(_mutex);
        std::move(_unsentJobs.begin(), _unsentJobs.end(), std::back_inserter(_jobs));
    }
    _unsentJobs.clear();
    _jobsReady.notify_all();
}

void OQStoringPipeline::sendCommands()
{
    if (_unsentCommands.empty())
        return;
    {
        std::unique_lock lock(_mutex);
        // Blocks the run's thread while 32 MiB or more wait for the writer, unless some thread has
        // failed.
        _bytesWritten.wait(lock, [this] { return _failure || _queuedBytes < mostBytesQueued; });
        if (_failure)
            std::rethrow_exception(_failure);
        std::move(_unsentCommands.begin(), _unsentCommands.end(), std::back_inserter(_commands));
        _queuedBytes += _unsentBytes;
    }
    _unsentCommands.clear();
    _unsentBytes = 0;
    _commandsReady.notify_one();
}

void OQStoringPipeline::fail(std::exception_ptr failure)
{
    {
        const std::lock_guard lock(_mutex);
        // Only the first failure is kept; later ones are dropped.
        if (!_failure)
            _failure = std::move(failure);
    }
    _stopping = true;
    // Wakes the run's thread, whether it waits in wait() or in sendCommands().
    _eventsReady.notify_all();
    _bytesWritten.notify_all();
}

void OQStoringPipeline::work(Worker& worker)
{
    try {
        OQFileEncoder encoder(_keys, _packsFolder, _stopping, _hash);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(_mutex);
                _jobsReady.wait(lock, [this] { return _quit || !_jobs.empty(); });
                if (_quit)
                    return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            worker.done = 0;
            worker.job = job.id;
            Outcome outcome;
            try {
                outcome = encoder.encode(job, worker.done, _read);
            } catch (...) {
                fail(std::current_exception());
                outcome.id = job.id;
            }
            worker.job = -1;
            // Objects of 256 KiB or more, and outcomes that carry a pack, wake the run's thread at
            // once.
            const bool large = outcome.object.size() >= wakeForBytes || outcome.pack;
            bool wake = false;
            {
                const std::lock_guard lock(_mutex);
                _outcomes.push_back(std::move(outcome));
                // Small outcomes are taken by the batch, which saves the run's thread a wake-up
                // for each; it is woken at once when the workers are about to run dry.
                wake = large || _outcomes.size() >= wakeForOutcomes || _jobs.empty();
            }
            if (wake)
                _eventsReady.notify_one();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void OQStoringPipeline::writePacks()
{
    std::unique_ptr<OQPackWriter> open;
    std::vector<Command> commands;
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            _commandsReady.wait(lock, [this] { return _quit || !_commands.empty(); });
            if (_quit)
                return;
            commands.swap(_commands);
        }
        QStringList sealed;
        qint64 written = 0;
        try {
            for (Command& command : commands) {
                switch (command.kind) {
                case Command::Open:
                    // Commands run in the order they were sent, so each Append follows the Open of
                    // its pack.
                    open = std::move(command.pack);
                    break;
                case Command::Append:
                    open->append(command.bytes);
                    break;
                case Command::SealOpen:
                    open->seal();
                    // The callback runs before the name is published, so the run hears of a pack
                    // only after it.
                    if (_packSealed)
                        _packSealed(open->name());
                    sealed.append(open->name());
                    open.reset();
                    break;
                case Command::Seal:
                    command.pack->seal();
                    if (_packSealed)
                        _packSealed(command.pack->name());
                    sealed.append(command.pack->name());
                    break;
                }
                // Only Append carries bytes, so this matches what sendCommands added to
                // _queuedBytes.
                written += command.bytes.size();
            }
        } catch (...) {
            // What was sealed before the failure is on the destination: the run may still name it.
            {
                const std::lock_guard lock(_mutex);
                _sealed += sealed;
            }
            fail(std::current_exception());
            return;
        }
        commands.clear();
        {
            const std::lock_guard lock(_mutex);
            _queuedBytes -= written;
            _sealed += sealed;
        }
        // A sendCommands blocked on the 32 MiB bound rechecks it now.
        _bytesWritten.notify_one();
        if (!sealed.isEmpty())
            _eventsReady.notify_one();
    }
}
