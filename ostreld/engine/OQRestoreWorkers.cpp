/*
 * Writes restored files from objects in packs, on the caller's thread or on a pool of worker
 * threads fed from a bounded queue. Each job opens its object, decodes it into a new temporary
 * file in the target folder, sets owner, mode and times, checks that the folder is still in place,
 * and renames the file to its name without replacing anything. Jobs that fail or find their name
 * taken come back from finish(); placed files leave no outcome. submit() may block while the queue
 * is full.
 */
#include "ostreld/engine/OQRestoreWorkers.h"

#include "kit/core/OQFileNameCodec.h"
#include "ostreld/engine/OQDescriptorIo.h"
#include "ostreld/engine/OQFolderPlace.h"
#include "ostreld/engine/OQSystemError.h"
#include "platform/OQException.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Jobs queued per worker: enough that none waits for the walk, few enough to bound the descriptors
// and memory the queue holds.
constexpr std::size_t queuedPerWorker = 16;
// Jobs queued before a sleeping worker is woken; finish() wakes them for the rest.
constexpr std::size_t jobsPerWake = 4;

} // namespace

OQRestoreWorkers::Writer::Writer(std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash, OQPackReader& packs)
    : codec(std::move(keys), hash)
    , packs(packs)
{
}

OQRestoreWorkers::OQRestoreWorkers(
    std::shared_ptr<const OQStoreKeys> keys, OQContentHash::Kind hash, OQPackReader& packs, int workers)
    : _own(keys, hash, packs)
{
    // A random prefix per restore keeps its temporary names apart from another restore's in the
    // same folder; a counter after it numbers each file.
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    _namePrefix = ".oqrestore-" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex() + '-';
    // Packs read from a server start no workers: every job then runs on the caller's thread in
    // submit().
    if (!packs.isLocal())
        return;
    for (int i = 0; i < workers; ++i) {
        auto worker = std::make_unique<Worker>();
        // Each worker reads through its own sibling reader and decodes with its own writer, so no
        // reader is shared between threads.
        worker->packs = packs.sibling();
        worker->writer = std::make_unique<Writer>(keys, hash, *worker->packs);
        _workers.push_back(std::move(worker));
    }
    // Threads start only once every worker is built, so _workers.size(), which work() reads, no
    // longer changes.
    for (const std::unique_ptr<Worker>& worker : _workers)
        worker->thread = std::thread(&OQRestoreWorkers::work, this, std::ref(*worker));
}

OQRestoreWorkers::~OQRestoreWorkers()
{
    {
        const std::lock_guard lock(_mutex);
        // Queued jobs are dropped unwritten; a worker in the middle of a job finishes it before it
        // sees _quit.
        _quit = true;
        _jobs.clear();
    }
    _jobsReady.notify_all();
    for (const std::unique_ptr<Worker>& worker : _workers)
        worker->thread.join();
}

// Division truncates toward zero, so a time before 1970 needs the correction: -1500000000 gives -1
// s and -500000000 ns, corrected to -2 s and 500000000 ns.
timespec OQRestoreWorkers::timeOf(qint64 nanoseconds)
{
    timespec time {};
    time.tv_sec = time_t(nanoseconds / 1000000000);
    time.tv_nsec = long(nanoseconds % 1000000000);
    if (time.tv_nsec < 0) {
        time.tv_nsec += 1000000000;
        time.tv_sec -= 1;
    }
    return time;
}

QByteArray OQRestoreWorkers::temporaryName()
{
    return _namePrefix + QByteArray::number(++_nameCount);
}

void OQRestoreWorkers::submit(Job job)
{
    // Without workers the job is written right here, and its outcome is kept only when the file
    // was not placed.
    if (_workers.empty()) {
        Outcome outcome = guardedWrite(_own, std::move(job));
        if (outcome.kind != Outcome::Placed)
            _outcomes.push_back(std::move(outcome));
        return;
    }
    std::unique_lock lock(_mutex);
    // With 4 workers the caller waits once 64 jobs are queued, until a worker takes one from the
    // full queue.
    _roomOrDone.wait(lock, [&] { return _jobs.size() < queuedPerWorker * _workers.size(); });
    _jobs.push_back(std::move(job));
    // A worker woken goes on until the queue is empty: one wake per few jobs, not one per file.
    const bool wake = _jobs.size() % jobsPerWake == 0;
    lock.unlock();
    if (wake)
        _jobsReady.notify_one();
}

std::vector<OQRestoreWorkers::Outcome> OQRestoreWorkers::finish()
{
    // Wakes every worker first, for jobs that no wake announced.
    _jobsReady.notify_all();
    std::unique_lock lock(_mutex);
    _roomOrDone.wait(lock, [&] { return _jobs.empty() && _busy == 0; });
    // The outcomes are handed over and the list left empty for the next batch.
    return std::exchange(_outcomes, {});
}

void OQRestoreWorkers::work(Worker& worker)
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _jobsReady.wait(lock, [&] { return _quit || !_jobs.empty(); });
        if (_quit)
            return;
        // Only a full queue makes the caller wait for room: it is not woken for every job.
        const bool wasFull = _jobs.size() >= queuedPerWorker * _workers.size();
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // _busy counts jobs being written outside the lock, so finish() does not return while a
        // job taken from an empty queue is still in flight.
        ++_busy;
        lock.unlock();
        if (wasFull)
            _roomOrDone.notify_all();
        Outcome outcome = guardedWrite(*worker.writer, std::move(job));
        lock.lock();
        --_busy;
        if (outcome.kind != Outcome::Placed)
            _outcomes.push_back(std::move(outcome));
        if (_busy == 0 && _jobs.empty())
            _roomOrDone.notify_all();
    }
}

// Nothing may leave a worker thread: whatever a file raises fails that file.
OQRestoreWorkers::Outcome OQRestoreWorkers::guardedWrite(Writer& writer, Job job)
{
    Outcome failed;
    // The job is copied before it moves into write(), so a raised failure still names its file.
    failed.job = job;
    try {
        return write(writer, std::move(job));
    } catch (const OQException& exception) {
        failed.error = exception.reason();
    } catch (const std::exception& exception) {
        failed.error = QString::fromLocal8Bit(exception.what());
    }
    return failed;
}

OQRestoreWorkers::Outcome OQRestoreWorkers::write(Writer& writer, Job job)
{
    Outcome outcome;
    const auto failed = [&](const QString& error) {
        outcome.kind = Outcome::Failed;
        outcome.error = error;
        outcome.job = std::move(job);
        return std::move(outcome);
    };
    const OQObjectLocation& location = job.location;
    try {
        // A false open means the object is missing from its pack; an exception means the
        // destination could not be reached.
        if (!writer.packs.open(location.pack, location.offset, location.length))
            return failed(QStringLiteral("The stored content of this file is missing"));
    } catch (const OQException& exception) {
        return failed(QStringLiteral("The destination cannot be reached: %1").arg(exception.reason()));
    }
    const QByteArray temporary = temporaryName();
    const int fd
        = ::openat(job.folderFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(QStringLiteral("The file cannot be created: %1").arg(OQSystemError::text(errno)));
    int writeError = 0;
    QString unreachable;
    QString error;
    // A read failure is caught and remembered, so decode() sees a plain false and the message can
    // tell an unreachable destination from damaged content.
    const auto read = [&](char* data, std::size_t length) {
        try {
            return writer.packs.read(data, length);
        } catch (const OQException& exception) {
            unreachable = exception.reason();
            return false;
        }
    };
    bool ok = writer.codec.decode(
        read, location.length,
        [&](const char* data, std::size_t length) {
            if (OQDescriptorIo::writeAll(fd, data, length))
                return true;
            writeError = errno;
            return false;
        },
        job.version.object, &error);
    // A lost destination is reported first, then a failed write, and otherwise the decoder's own
    // error.
    if (!ok && !unreachable.isEmpty())
        error = QStringLiteral("The destination cannot be reached: %1").arg(unreachable);
    else if (!ok && writeError != 0)
        error = QStringLiteral("The file cannot be written: %1").arg(OQSystemError::text(writeError));
    else if (!ok)
        error = QStringLiteral("The stored content of this file is damaged: %1").arg(error);
    // The mode is set after the owner, so set-ID bits in the mode are not lost to the change of
    // owner.
    if (ok && job.keepOwners && ::fchown(fd, job.version.uid, job.version.gid) != 0)
        ok = false, error = QStringLiteral("The file's owner cannot be set: %1").arg(OQSystemError::text(errno));
    if (ok) {
        ::fchmod(fd, job.mode);
        // Access and modification times are both set to the stored modification time.
        const timespec times[2] = { timeOf(job.version.mtimeNs), timeOf(job.version.mtimeNs) };
        ::futimens(fd, times);
    }
    ::close(fd);
    // The folder is checked once the file is complete: if it moved during the write, the file is
    // removed, not renamed into a place no longer meant.
    if (ok && !OQFolderPlace::isAt(job.folderFd, job.folderPlace)) {
        ok = false;
        error = OQFolderPlace::movedText();
    }
    if (!ok) {
        ::unlinkat(job.folderFd, temporary.constData(), 0);
        return failed(error);
    }
    // RENAME_NOREPLACE never overwrites: an existing entry makes the rename fail and leaves the
    // temporary file in place.
    if (::renameat2(job.folderFd, temporary.constData(), job.folderFd,
            OQFileNameCodec::encodeName(job.name).constData(), RENAME_NOREPLACE)
        == 0) {
        outcome.kind = Outcome::Placed;
        return outcome;
    }
    // Something stands there (or the file system cannot tell): the caller decides.
    outcome.kind = Outcome::InTheWay;
    outcome.job = std::move(job);
    // The temporary name goes back with the job, so the caller can place or remove the file that
    // is already written.
    outcome.temporary = temporary;
    return outcome;
}
