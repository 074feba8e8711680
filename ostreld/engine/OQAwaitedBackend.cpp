/*
 * Wraps a storage back-end that is being readied elsewhere behind a shared_future. Each forwarding
 * method calls ready(), which blocks in wait() and only then returns the wrapped back-end.
 * shared_future::get rethrows a stored exception on every call, so after a failed readying every
 * call fails with that same exception, not only the first.
 */
#include "ostreld/engine/OQAwaitedBackend.h"

OQAwaitedBackend::OQAwaitedBackend(OQStorageBackend& backend, std::shared_future<void> ready)
    : _backend(backend)
    , _ready(std::move(ready))
{
}

void OQAwaitedBackend::wait() const
{
    // A shared_future may be read any number of times; once it is ready, this returns at once.
    _ready.get();
}

OQStorageBackend& OQAwaitedBackend::ready() const
{
    wait();
    return _backend;
}

void OQAwaitedBackend::putFile(const QString& name, const QString& localPath)
{
    ready().putFile(name, localPath);
}

void OQAwaitedBackend::put(const QString& name, const QByteArray& bytes)
{
    ready().put(name, bytes);
}

QByteArray OQAwaitedBackend::get(const QString& name, qint64 offset, qint64 length)
{
    return ready().get(name, offset, length);
}

void OQAwaitedBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    ready().getFile(name, localPath, maxBytes);
}

QList<OQStorageBackend::Entry> OQAwaitedBackend::list(const QString& folder)
{
    return ready().list(folder);
}

void OQAwaitedBackend::makeFolder(const QString& folder)
{
    ready().makeFolder(folder);
}

void OQAwaitedBackend::remove(const QString& name)
{
    ready().remove(name);
}

void OQAwaitedBackend::rename(const QString& from, const QString& to)
{
    ready().rename(from, to);
}

std::optional<qint64> OQAwaitedBackend::freeSpace()
{
    return ready().freeSpace();
}
