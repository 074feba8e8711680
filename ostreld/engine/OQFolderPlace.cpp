/*
 * Reads an open folder's path from its /proc/self/fd link and compares it with a noted place, so a
 * restore can tell when a folder has moved.
 */
#include "ostreld/engine/OQFolderPlace.h"

#include <unistd.h>

QByteArray OQFolderPlace::of(int fd)
{
    QByteArray place(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(
        QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), place.data(), std::size_t(place.size()));
    // readlink neither terminates nor reports truncation, so a result that fills all 4096 bytes
    // may be cut and is treated as unknown.
    if (length <= 0 || length >= place.size())
        return QByteArray();
    place.truncate(length);
    return place;
}

QByteArray OQFolderPlace::childOf(const QByteArray& parent, const QByteArray& name)
{
    // A slash is added only when the parent lacks one: "/" and "a" give "/a".
    return parent + (parent.endsWith('/') ? "" : "/") + name;
}

bool OQFolderPlace::isAt(int fd, const QByteArray& expected)
{
    return expected.isEmpty() || of(fd) == expected;
}

QString OQFolderPlace::movedText()
{
    return QStringLiteral("The folder was moved while it was restored");
}
