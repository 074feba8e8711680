#include "ostreld/engine/OQKnownHosts.h"

#include "kit/core/OQFileDescriptor.h"
#include "ostreld/engine/OQDescriptorIo.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

QByteArray OQKnownHosts::lineOf(const QString& host, int port, const QByteArray& key)
{
    const QByteArray type = typeOf(key);
    if (type.isEmpty() || host.isEmpty())
        return {};
    const QByteArray name
        = port == sshPort || port <= 0 ? host.toUtf8() : '[' + host.toUtf8() + "]:" + QByteArray::number(port);
    return name + ' ' + type + ' ' + key.toBase64();
}

bool OQKnownHosts::add(const QString& file, const QString& host, int port, const QByteArray& key)
{
    const QByteArray line = lineOf(host, port, key);
    if (line.isEmpty())
        return false;
    const OQFileDescriptor out(
        ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isValid())
        return false;
    int locked = 0;
    do {
        locked = ::flock(out.fd(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0)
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
