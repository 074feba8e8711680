/*
 * Turns a plain catalog file into one sealed file and back. The sealed file is an 8-byte mark, a
 * hash slot and the codec's encoded object. `seal` writes the codec's output chunk by chunk behind
 * a zeroed hash slot, and fills that slot only once `finish` has given the hash. `unseal` checks
 * the length and the mark before anything is decoded, then hands the codec the rest of the file
 * and the stored hash. It deletes the plain file whenever decoding or syncing fails.
 */
#include "ostreld/engine/OQCatalogCopy.h"

#include "kit/core/OQFileDescriptor.h"
#include "ostreld/engine/OQDescriptorIo.h"
#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray mark = QByteArrayLiteral("OQCAT01\n");
// The header is the mark's 8 bytes followed by the hash, so a file shorter than this cannot be a
// copy.
constexpr qint64 headerLength = 8 + OQStoreKeys::hashLength;

OQFileDescriptor create(const QString& path)
{
    // O_TRUNC empties a file already there, O_NOFOLLOW refuses a symbolic link at the path, and
    // 0600 keeps the file to its owner.
    OQFileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isValid())
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(path));
    return file;
}

// pwrite may write less than asked, so the loop advances by what was written; an interrupted call
// is retried, and an error or a zero-byte write gives false.
bool writeAt(int fd, const char* data, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, std::size_t(length), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
        offset += n;
    }
    return true;
}

} // namespace

void OQCatalogCopy::seal(const QString& plainPath, const QString& sealedPath, std::shared_ptr<const OQStoreKeys> keys)
{
    const OQFileDescriptor in = OQStoreFile::open(plainPath);
    if (!in.isValid())
        OQStoreErrors::raise(errno, QStringLiteral("Cannot read %1").arg(plainPath));
    const OQFileDescriptor out = create(sealedPath);
    const auto fail
        = [&] { OQStoreErrors::raise(errno ? errno : EIO, QStringLiteral("Cannot write %1").arg(sealedPath)); };
    // The codec hashes a chunk on a thread of its own while the next is read.
    OQObjectCodec::ChunkBuffers chunks;
    OQObjectCodec codec(std::move(keys));
    // The hash is known only after the last chunk, so its place is reserved with zeros and
    // overwritten at the end.
    QByteArray stored = mark + QByteArray(OQStoreKeys::hashLength, '\0');
    qint64 offset = 0;
    // Writes whatever the codec has appended to `stored` at the running offset, then empties it so
    // the next chunk starts fresh.
    const auto flush = [&] {
        if (!writeAt(out.fd(), stored.constData(), stored.size(), offset))
            fail();
        offset += stored.size();
        stored.clear();
    };
    codec.begin(stored);
    for (;;) {
        char* chunk = chunks.next();
        ssize_t n = 0;
        do {
            n = ::read(in.fd(), chunk, OQObjectCodec::chunkSize);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            OQStoreErrors::raise(errno, QStringLiteral("Cannot read %1").arg(plainPath));
        if (n == 0)
            break;
        codec.add(chunk, std::size_t(n), stored);
        flush();
    }
    const QByteArray hash = codec.finish(stored);
    flush();
    // The hash goes over the zeroed slot right after the mark, at offset 8; fsync makes the copy
    // durable before it is sent.
    if (!writeAt(out.fd(), hash.constData(), hash.size(), mark.size()) || ::fsync(out.fd()) != 0)
        fail();
}

bool OQCatalogCopy::unseal(
    const QString& sealedPath, const QString& plainPath, std::shared_ptr<const OQStoreKeys> keys, QString* error)
{
    const OQFileDescriptor in = OQStoreFile::open(sealedPath);
    struct stat status { };
    if (!in.isValid() || ::fstat(in.fd(), &status) != 0) {
        *error = QStringLiteral("the copy cannot be read");
        return false;
    }
    QByteArray header(qsizetype(headerLength), Qt::Uninitialized);
    // A short file or a wrong mark is refused before the codec reads anything.
    if (status.st_size < headerLength || !OQDescriptorIo::readAll(in.fd(), header.data(), std::size_t(header.size()))
        || !header.startsWith(mark)) {
        *error = QStringLiteral("it is no catalog copy");
        return false;
    }
    bool written = false;
    {
        const OQFileDescriptor out = create(plainPath);
        qint64 offset = 0;
        OQObjectCodec codec(std::move(keys));
        // The codec reads exactly the bytes after the header and checks them against the hash
        // stored in the header.
        written = codec.decode(
            [&](char* data, std::size_t length) { return OQDescriptorIo::readAll(in.fd(), data, length); },
            status.st_size - headerLength,
            [&](const char* data, std::size_t length) {
                const bool ok = writeAt(out.fd(), data, qint64(length), offset);
                offset += qint64(length);
                return ok;
            },
            header.mid(mark.size()), error);
        written = written && ::fsync(out.fd()) == 0;
    }
    // The descriptor was closed when the block ended, so the partial plain file is unlinked and
    // nothing stays at `plainPath`.
    if (!written)
        ::unlink(QFile::encodeName(plainPath).constData());
    return written;
}
