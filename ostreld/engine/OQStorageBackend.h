#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Where one destination keeps its files: a folder on this computer or a folder on a server. The engine
// reaches a store only through this interface, so that a run, a restore or a reattach works the same
// whatever holds the bytes.
//
// Names are relative to the back-end's root: '/'-separated components, none empty, "." or "..". A name
// that is not of that form is refused (OQStoreErrors::DestinationError) before anything is sent, and a
// listing never answers one, whatever a server says. Failures raise OQException named after
// OQStoreErrors: DestinationGone when the server cannot be reached, DestinationFull when it has no room or
// the quota is used up, DestinationError when it refuses. Every call may block on the network: none is
// made on the main thread. An instance is used by one thread at a time.
class OQStorageBackend {
public:
    struct Entry {
        QString name;
        qint64 size = 0;
        bool isFolder = false;
    };

    virtual ~OQStorageBackend() = default;

    // Stores the local file at `localPath` under `name`, visible under that name only once complete
    // (sent under a temporary name, then renamed), replacing what was there.
    virtual void putFile(const QString& name, const QString& localPath) = 0;
    // Stores `bytes` the same way.
    virtual void put(const QString& name, const QByteArray& bytes) = 0;
    // `length` bytes of `name` from `offset`. A server that answers fewer or more bytes than asked is
    // refused: what comes back is exactly `length` bytes or an exception.
    virtual QByteArray get(const QString& name, qint64 offset, qint64 length) = 0;
    // The whole of `name` into the local file `localPath`, refused when it is larger than `maxBytes`.
    virtual void getFile(const QString& name, const QString& localPath, qint64 maxBytes) = 0;
    // The entries directly inside `folder` ("" for the root); an absent folder lists nothing.
    virtual QList<Entry> list(const QString& folder) = 0;
    // Makes `folder` and the folders above it; an existing folder is fine.
    virtual void makeFolder(const QString& folder) = 0;
    // Removing what is not there is fine.
    virtual void remove(const QString& name) = 0;
    virtual void rename(const QString& from, const QString& to) = 0;
    // Bytes the destination still takes, when it tells.
    virtual std::optional<qint64> freeSpace() = 0;
};
