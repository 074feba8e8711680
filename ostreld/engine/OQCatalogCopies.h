#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QString>
#include <QStringList>
#include <functional>

// The sealed catalog copies (OQCatalogCopy) in the folder of one store on a server. Every copy is sent
// under a name of its own, newer names numbered higher, and the older copies are removed only once the
// new one is in place: a connection lost at any step leaves at least one complete copy, which the
// store can start from.
class OQCatalogCopies final {
public:
    OQCatalogCopies(OQStorageBackend& backend, QString storeFolder);

    // The copies a listing of the store's folder holds, newest first.
    static QStringList namesIn(const QList<OQStorageBackend::Entry>& entries);
    // Sends the sealed file at `sealedPath` as the newest copy, then removes the copies listed in
    // `entries` (the store folder's listing), whose removal may fail without harm.
    void publish(const QString& sealedPath, const QList<OQStorageBackend::Entry>& entries);
    // Fetches the newest copy that `open` accepts into `sealedPath`, trying older ones when a copy
    // cannot be used; false when there is no copy. Raises OQException when every copy was refused
    // (with the newest one's reason) or the server cannot be reached.
    bool fetchNewest(const QList<OQStorageBackend::Entry>& entries, const QString& sealedPath, qint64 maxBytes,
        const std::function<bool(QString* error)>& open);

private:
    OQStorageBackend& _backend;
    QString _storeFolder;
};
