/*
 * Stores named files under a local root folder using POSIX calls. Every name goes through pathOf,
 * which checks the name and raises DestinationGone when the root is not an absolute, existing
 * folder. Each write goes through write: it fills a randomly named temporary sibling, fsyncs it,
 * renames it over the target and then fsyncs the folder, and it removes the temporary on any
 * failure. Reads open the file through OQStoreFile, then use pread or a bounded copy loop, and
 * both loops retry a call that EINTR interrupted.
 */
#include "ostreld/engine/OQFolderBackend.h"

#include "kit/core/OQFileDescriptor.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// One mebibyte, allocated on each copy call: a 3 MiB file takes three full reads and then a read
// that returns zero.
constexpr qsizetype copyBufferSize = 1 << 20;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

void writeAll(int fd, const char* data, qint64 length, const QString& name)
{
    // write may take fewer bytes than asked, so this loops over the rest. A write of zero bytes
    // sets no errno, so it is raised as ENOSPC.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            OQStoreErrors::raise(n < 0 ? errno : ENOSPC, QStringLiteral("Cannot write %1").arg(name));
        data += n;
        length -= n;
    }
}

// Copies what is left of `in` to `out`; false when more than `maxBytes` would be copied.
bool copy(int in, int out, qint64 maxBytes, const QString& name)
{
    QByteArray buffer(copyBufferSize, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), std::size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            OQStoreErrors::raise(errno, QStringLiteral("Cannot read %1").arg(name));
        if (n == 0)
            return true;
        // The total is checked before writing. With maxBytes 100 and a 150-byte file, the first
        // read returns 150, which exceeds 100, so none of it is written. Bytes written by earlier
        // reads stay in out.
        total += n;
        if (total > maxBytes)
            return false;
        writeAll(out, buffer.constData(), n, name);
    }
}

void syncFolder(const QString& folder)
{
    // A rename becomes durable only once the folder's entry is flushed, so the folder itself is
    // opened read-only and fsynced.
    const OQFileDescriptor fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid() || ::fsync(fd.fd()) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write %1 to disk").arg(folder));
}

QString temporarySibling(const QString& path)
{
    unsigned char random[8];
    // Eight random bytes give sixteen hex digits after ".tmp-", so two writes of one name get
    // different temporaries.
    randombytes_buf(random, sizeof random);
    return path + QStringLiteral(".tmp-")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
}

} // namespace

OQFolderBackend::OQFolderBackend(QString root)
    : _root(std::move(root))
{
}

QString OQFolderBackend::pathOf(const QString& name) const
{
    // An empty name stands for the root itself, as makeFolder and freeSpace use it; every other
    // name must pass OQStoreNames::check first.
    if (!name.isEmpty())
        OQStoreNames::check(name);
    // This is checked on every call, so a root that disappears after construction is reported as
    // DestinationGone.
    if (!QFileInfo(_root).isAbsolute() || !QFileInfo(_root).isDir())
        throw OQException(OQStoreErrors::DestinationGone, QStringLiteral("The folder %1 is not there").arg(_root));
    return name.isEmpty() ? _root : _root + QLatin1Char('/') + name;
}

void OQFolderBackend::write(const QString& name, const std::function<void(int fd)>& fill)
{
    const QString path = pathOf(name);
    const QString temporary = temporarySibling(path);
    {
        // O_EXCL and O_NOFOLLOW refuse any existing file or link under the temporary name, and
        // mode 0600 keeps the file to its owner.
        const OQFileDescriptor out(
            ::open(encoded(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isValid())
            OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(temporary));
        // Both the fill and the fsync run inside the try, so an exception from either unlinks the
        // partial temporary before being rethrown.
        try {
            fill(out.fd());
            if (::fsync(out.fd()) != 0)
                OQStoreErrors::raise(errno, QStringLiteral("Cannot write %1 to disk").arg(temporary));
        } catch (...) {
            ::unlink(encoded(temporary).constData());
            throw;
        }
    }
    // The descriptor's scope has ended, so the file is closed before rename replaces the path in
    // one step. errno is saved before unlink can overwrite it.
    if (::rename(encoded(temporary).constData(), encoded(path).constData()) != 0) {
        const int error = errno;
        ::unlink(encoded(temporary).constData());
        OQStoreErrors::raise(error, QStringLiteral("Cannot name %1").arg(path));
    }
    // This syncs the folder that holds the final name, which is a subfolder of the root when the
    // name contains slashes.
    syncFolder(QFileInfo(path).absolutePath());
}

void OQFolderBackend::putFile(const QString& name, const QString& localPath)
{
    const OQFileDescriptor in = OQStoreFile::open(localPath);
    if (!in.isValid())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Cannot read %1").arg(localPath));
    // The limit is the largest qint64, so the copy reads the local file through to its end.
    write(name, [&](int out) { copy(in.fd(), out, std::numeric_limits<qint64>::max(), name); });
}

void OQFolderBackend::put(const QString& name, const QByteArray& bytes)
{
    write(name, [&](int out) { writeAll(out, bytes.constData(), bytes.size(), name); });
}

QByteArray OQFolderBackend::get(const QString& name, qint64 offset, qint64 length)
{
    const QString path = pathOf(name);
    // This check comes after pathOf, so a missing root is still reported as DestinationGone first.
    if (offset < 0 || length < 0)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("No such range of %1").arg(name));
    const OQFileDescriptor in = OQStoreFile::open(path);
    if (!in.isValid())
        OQStoreErrors::raise(errno == ENOENT ? EINVAL : errno, QStringLiteral("Cannot read %1").arg(name));
    struct stat status { };
    // The test is written as length > size - offset so that offset + length cannot overflow. For
    // example, offset 10 and length 5 on a 12-byte file give 5 > 2, which throws.
    if (::fstat(in.fd(), &status) != 0 || offset > status.st_size || length > status.st_size - offset)
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1 is shorter than asked").arg(name));
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < length) {
        // pread leaves the descriptor's offset untouched and may return fewer bytes than asked. A
        // zero return means the file shrank after fstat.
        const ssize_t n = ::pread(in.fd(), bytes.data() + filled, std::size_t(length - filled), offset + filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            OQStoreErrors::raise(errno, QStringLiteral("Cannot read %1").arg(name));
        if (n == 0)
            throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1 is shorter than asked").arg(name));
        filled += n;
    }
    return bytes;
}

void OQFolderBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    const OQFileDescriptor in = OQStoreFile::open(pathOf(name));
    if (!in.isValid())
        OQStoreErrors::raise(errno == ENOENT ? EINVAL : errno, QStringLiteral("Cannot read %1").arg(name));
    const OQFileDescriptor out(
        ::open(encoded(localPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isValid())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Cannot create %1").arg(localPath));
    if (!copy(in.fd(), out.fd(), maxBytes, name)) {
        ::unlink(encoded(localPath).constData());
        throw OQException(
            OQStoreErrors::DestinationError, QStringLiteral("%1 is larger than %2 bytes").arg(name).arg(maxBytes));
    }
}

QList<OQStorageBackend::Entry> OQFolderBackend::list(const QString& folder)
{
    QList<Entry> entries;
    const QDir dir(pathOf(folder));
    // A folder that has not been made yet lists as empty instead of failing.
    if (!dir.exists())
        return entries;
    for (const QFileInfo& info : dir.entryInfoList(
             QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (OQStoreNames::isListedName(info.fileName()))
            entries.append({ info.fileName(), info.isDir() ? 0 : info.size(), info.isDir() });
    }
    return entries;
}

void OQFolderBackend::makeFolder(const QString& folder)
{
    // An empty name checks only the root; the components are then appended one at a time.
    const QString root = pathOf(QString());
    QString path = root;
    for (const QString& component : folder.split(QLatin1Char('/'))) {
        OQStoreNames::check(component);
        path += QLatin1Char('/') + component;
        // Each level is made in turn: "a/b" makes root/a and then root/a/b. EEXIST is accepted, so
        // levels that already exist pass. Every component, including an empty one, goes through
        // check.
        if (::mkdir(encoded(path).constData(), 0700) != 0 && errno != EEXIST)
            OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(path));
    }
}

void OQFolderBackend::remove(const QString& name)
{
    const QByteArray path = encoded(pathOf(name));
    // A name that is already missing counts as removed. Linux reports EISDIR when unlinking a
    // folder, and rmdir then removes it only if it is empty.
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return;
    if (errno == EISDIR && (::rmdir(path.constData()) == 0 || errno == ENOENT))
        return;
    // errno here comes from whichever call failed last.
    OQStoreErrors::raise(errno, QStringLiteral("Cannot remove %1").arg(name));
}

void OQFolderBackend::rename(const QString& from, const QString& to)
{
    // Both names go through pathOf, and rename replaces any existing file at the destination.
    if (::rename(encoded(pathOf(from)).constData(), encoded(pathOf(to)).constData()) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot rename %1").arg(from));
}

std::optional<qint64> OQFolderBackend::freeSpace()
{
    struct statvfs status { };
    // An unreadable root returns nullopt rather than raising, but a missing root still throws from
    // pathOf.
    if (::statvfs(encoded(pathOf(QString())).constData(), &status) != 0)
        return std::nullopt;
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}
