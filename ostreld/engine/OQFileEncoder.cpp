#include "ostreld/engine/OQFileEncoder.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFileNameCodec.h"
#include "ostreld/engine/OQSystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

OQFileEncoder::OQFileEncoder(std::shared_ptr<const OQStoreKeys> keys, QString packsFolder,
    const std::atomic<bool>& stop, OQContentHash::Kind hash)
    : _codec(std::move(keys), hash)
    , _packsFolder(std::move(packsFolder))
    , _stop(stop)
{
}

OQFileEncoder::Outcome OQFileEncoder::encode(const Job& job, std::atomic<qint64>& done, std::atomic<quint64>& read)
{
    Outcome outcome;
    outcome.id = job.id;
    const QByteArray path = OQFileNameCodec::encodeName(job.path);
    // Never blocks on a pipe that took the file's place since the listing.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOATIME;
    int fd = ::open(path.constData(), flags);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.constData(), flags &= ~O_NOATIME);
    if (fd < 0) {
        // A file that went away since the listing is simply no longer there; the next run marks it.
        outcome.kind = errno == ENOENT ? Outcome::Gone : Outcome::Failed;
        outcome.message = QStringLiteral("The file cannot be opened: %1").arg(OQSystemError::text(errno));
        return outcome;
    }
    const OQFileDescriptor closer(fd);
    if (::fstat(fd, &outcome.status) != 0 || !S_ISREG(outcome.status.st_mode)) {
        outcome.kind = Outcome::Gone;
        return outcome;
    }
    // A plain file after all: it is read as any other.
    ::fcntl(fd, F_SETFL, flags & O_NOATIME);

    const auto failed = [&](const QString& error) {
        outcome.kind = error.isEmpty() ? Outcome::Abandoned : Outcome::Failed;
        outcome.message = error;
        outcome.pack.reset();
        return std::move(outcome);
    };
    QString error;
    if (!job.knownObject.isEmpty() && outcome.status.st_size == job.knownSize) {
        _codec.beginHash();
        if (!readAll(
                fd, [&](const char* data, std::size_t length) { _codec.addToHash(data, length); }, &outcome.contentSize,
                &error, done, read))
            return failed(error);
        outcome.hash = _codec.finishHash();
        if (outcome.hash == job.knownObject) {
            outcome.kind = Outcome::Unchanged;
            return outcome;
        }
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return failed(QStringLiteral("The file cannot be read: %1").arg(OQSystemError::text(errno)));
        done = 0;
    }

    QByteArray& object = outcome.object;
    // Room for the content as it is and the framing of its chunks: most objects never grow.
    const qint64 chunks = outcome.status.st_size / qint64(OQObjectCodec::chunkSize) + 2;
    object.reserve(qsizetype(std::min<qint64>(outcome.status.st_size + 64 * chunks, largestObjectInMemory)));
    // Past the size kept in memory, what is encoded goes on to a pack of this object alone.
    const auto spill = [&](qsizetype above) {
        if (object.size() <= above)
            return;
        if (!outcome.pack)
            outcome.pack = std::make_unique<OQPackWriter>(_packsFolder);
        outcome.pack->append(object);
        object.resize(0);
    };
    _codec.begin(object);
    if (!readAll(
            fd,
            [&](const char* data, std::size_t length) {
                _codec.add(data, length, object);
                spill(outcome.pack ? 0 : largestObjectInMemory);
            },
            &outcome.contentSize, &error, done, read))
        return failed(error);
    outcome.hash = _codec.finish(object);
    if (outcome.pack) {
        spill(0);
        object = QByteArray();
    } else if (object.capacity() > object.size() + object.size() / 4 + 4096) {
        // A content that compressed well waits to be written in no more memory than it needs.
        object.squeeze();
    }
    outcome.kind = Outcome::Encoded;
    return outcome;
}

bool OQFileEncoder::readAll(int fd, const std::function<void(const char*, std::size_t)>& chunk, qint64* total,
    QString* error, std::atomic<qint64>& done, std::atomic<quint64>& read)
{
    qint64 size = 0;
    for (;;) {
        if (_stop.load(std::memory_order_relaxed))
            return false;
        char* buffer = _readBuffers.next();
        std::size_t filled = 0;
        while (filled < OQObjectCodec::chunkSize) {
            const ssize_t n = ::read(fd, buffer + filled, OQObjectCodec::chunkSize - filled);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = QStringLiteral("The file cannot be read: %1").arg(OQSystemError::text(errno));
                return false;
            }
            if (n == 0)
                break;
            filled += std::size_t(n);
        }
        // An empty file is one empty chunk.
        if (filled > 0 || size == 0)
            chunk(buffer, filled);
        size += qint64(filled);
        done.store(size, std::memory_order_relaxed);
        read.fetch_add(filled, std::memory_order_relaxed);
        if (filled < OQObjectCodec::chunkSize) {
            *total = size;
            return true;
        }
    }
}
