/*
 * Opens and reads store files without following links or blocking on pipes, giving back data only
 * from regular files and leaving errno to tell why it refused.
 */
#include "ostreld/engine/OQStoreFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

OQFileDescriptor OQStoreFile::open(const QString& path)
{
    // O_NOFOLLOW makes a link at the path fail the open, O_NONBLOCK keeps a pipe with no writer
    // from blocking it, and O_NOCTTY keeps a terminal from becoming the controlling one.
    OQFileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.isValid())
        return file;
    struct stat status { };
    if (::fstat(file.fd(), &status) != 0)
        return OQFileDescriptor(-1);
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return OQFileDescriptor(-1);
    }
    // Reads of a regular file never wait anyway; the flag only kept the open from waiting.
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::optional<QByteArray> OQStoreFile::read(const QString& path, qint64 maxBytes)
{
    const OQFileDescriptor file = open(path);
    if (!file.isValid())
        return std::nullopt;
    struct stat status { };
    if (::fstat(file.fd(), &status) != 0)
        return std::nullopt;
    if (status.st_size > maxBytes) {
        errno = EFBIG;
        return std::nullopt;
    }
    // A file growing while it is read is not read half: one byte more than its size tells.
    QByteArray bytes(qsizetype(status.st_size + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += n;
    }
    // Example: a file of 10 bytes gets an 11-byte buffer; filling all 11 means it grew meanwhile
    // and is refused with EAGAIN, while one that shrank to 7 comes back as 7 bytes.
    if (filled > status.st_size) {
        errno = EAGAIN;
        return std::nullopt;
    }
    bytes.truncate(filled);
    return bytes;
}

bool OQStoreFile::isAbsentOrRegular(const QString& path)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT;
    return S_ISREG(status.st_mode);
}
