#include "ostreld/engine/OQKnownHosts.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQDescriptorIo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int sshPort = 22;
// A known_hosts file this service writes holds a line per server: a few kilobytes.
constexpr qsizetype largestFile = 4 << 20;

// The key's type, the first string of its wire form ("ssh-ed25519", "ecdsa-sha2-nistp256"...).
QByteArray typeOf(const QByteArray& key)
{
    if (key.size() < 4)
        return {};
    const quint32 length = qFromBigEndian<quint32>(key.constData());
    if (length == 0 || length > 64 || length > quint32(key.size() - 4))
        return {};
    const QByteArray type = key.mid(4, qsizetype(length));
    const bool printable
        = std::all_of(type.cbegin(), type.cend(), [](char c) { return c > ' ' && c < 127 && c != '#'; });
    return printable ? type : QByteArray();
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || bytes.size() + n > largestFile)
            return bytes;
        bytes.append(buffer, qsizetype(n));
    }
}

// The host's name in the file: "[host]:port" unless the port is SSH's own.
QByteArray nameOf(const QString& host, int port)
{
    return port == sshPort || port <= 0 ? host.toUtf8() : '[' + host.toUtf8() + "]:" + QByteArray::number(port);
}

// The file opened and locked for a change, once no other writer has replaced it meanwhile.
OQFileDescriptor lockedFile(const QString& file)
{
    for (;;) {
        OQFileDescriptor fd(
            ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.isValid())
            return fd;
        int locked = 0;
        do {
            locked = ::flock(fd.fd(), LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0)
            return OQFileDescriptor(-1);
        // An approval renames a new file over the old one: a lock on the old one guards nothing.
        struct stat opened { };
        struct stat current { };
        if (::fstat(fd.fd(), &opened) != 0 || ::stat(QFile::encodeName(file).constData(), &current) != 0
            || (opened.st_dev == current.st_dev && opened.st_ino == current.st_ino))
            return fd;
    }
}

// Keys refused are kept beside the file, a line per host in the file's own form, the latest key each:
// an approval may come after the service started again.
QMutex refusedLock;

QString refusedFileOf(const QString& file)
{
    return file + QStringLiteral(".refused");
}

// The lines of the refused keys of `file`, by host name.
QHash<QByteArray, QByteArray> readRefused(const QString& file)
{
    QHash<QByteArray, QByteArray> lines;
    QFile in(refusedFileOf(file));
    if (!in.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : in.read(largestFile).split('\n')) {
        const QByteArray name = line.split(' ').value(0);
        if (!name.isEmpty())
            lines.insert(name, line);
    }
    return lines;
}

bool writeRefused(const QString& file, const QHash<QByteArray, QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + '\n';
    QSaveFile out(refusedFileOf(file));
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
        && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && out.commit();
}

// The key of a line written by writeRefused(); empty when it is no SSH key.
QByteArray keyOf(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split(' ');
    const QByteArray key = QByteArray::fromBase64(fields.value(2));
    return fields.size() == 3 && typeOf(key) == fields.value(1) ? key : QByteArray();
}

} // namespace

QByteArray OQKnownHosts::lineOf(const QString& host, int port, const QByteArray& key)
{
    const QByteArray type = typeOf(key);
    if (type.isEmpty() || host.isEmpty())
        return {};
    return nameOf(host, port) + ' ' + type + ' ' + key.toBase64();
}

bool OQKnownHosts::add(const QString& file, const QString& host, int port, const QByteArray& key)
{
    const QByteArray line = lineOf(host, port, key);
    if (line.isEmpty())
        return false;
    const OQFileDescriptor out = lockedFile(file);
    if (!out.isValid())
        return false;
    // Read again under the lock: another transfer may have met the same host meanwhile.
    const QByteArray known = readAll(out.fd());
    if (known.split('\n').contains(line))
        return true;
    const QByteArray addition
        = (known.isEmpty() || known.endsWith('\n') ? QByteArray() : QByteArray("\n")) + line + '\n';
    return OQDescriptorIo::writeAll(out.fd(), addition.constData(), std::size_t(addition.size()))
        && ::fsync(out.fd()) == 0;
}

QString OQKnownHosts::fingerprintOf(const QByteArray& key)
{
    QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64();
    while (digest.endsWith('='))
        digest.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

void OQKnownHosts::refused(const QString& file, const QString& host, int port, const QByteArray& key)
{
    const QByteArray line = lineOf(host, port, key);
    if (line.isEmpty())
        return;
    const QMutexLocker locker(&refusedLock);
    QHash<QByteArray, QByteArray> lines = readRefused(file);
    if (lines.value(nameOf(host, port)) == line)
        return;
    lines.insert(nameOf(host, port), line);
    if (!writeRefused(file, lines))
        OQLogWarning(QStringLiteral("Cannot keep the refused host key of %1 in %2")
                         .arg(QString::fromUtf8(nameOf(host, port)), refusedFileOf(file)));
}

QString OQKnownHosts::refusedFingerprint(const QString& file, const QString& host, int port)
{
    const QMutexLocker locker(&refusedLock);
    const QByteArray key = keyOf(readRefused(file).value(nameOf(host, port)));
    return key.isEmpty() ? QString() : fingerprintOf(key);
}

bool OQKnownHosts::approve(const QString& file, const QString& host, int port, const QString& fingerprint)
{
    const QByteArray name = nameOf(host, port);
    QByteArray key;
    {
        const QMutexLocker locker(&refusedLock);
        key = keyOf(readRefused(file).value(name));
    }
    if (key.isEmpty() || fingerprintOf(key) != fingerprint)
        return false;
    const OQFileDescriptor locked = lockedFile(file);
    if (!locked.isValid())
        return false;
    // Every line naming the host goes, whatever its key type: the host now has this key.
    QByteArray kept;
    for (const QByteArray& line : readAll(locked.fd()).split('\n')) {
        const QList<QByteArray> names = line.trimmed().split(' ').value(0).split(',');
        if (!line.trimmed().isEmpty() && !names.contains(name))
            kept += line + '\n';
    }
    QSaveFile replacement(file);
    if (!replacement.open(QIODevice::WriteOnly) || replacement.write(kept + lineOf(host, port, key) + '\n') < 0
        || !replacement.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !replacement.commit())
        return false;
    const QMutexLocker locker(&refusedLock);
    QHash<QByteArray, QByteArray> lines = readRefused(file);
    // A key refused meanwhile waits for its own approval.
    if (keyOf(lines.value(name)) == key) {
        lines.remove(name);
        if (!writeRefused(file, lines))
            OQLogWarning(QStringLiteral("Cannot forget the approved host key of %1 in %2")
                             .arg(QString::fromUtf8(name), refusedFileOf(file)));
    }
    return true;
}
