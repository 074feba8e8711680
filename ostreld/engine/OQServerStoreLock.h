#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

// Keeps two installations from writing one store on a server at once. A run holds a small lock file
// in the store's folder saying which installation holds it, from which computer, and when it last
// said so. Another installation's lock is respected until it is stale (not renewed for staleAfter):
// a second writer gets a clear refusal instead of mixing its packs and catalog copies with the
// first's. A lock of the same installation is one of its runs cut short (its local lock keeps two of
// its own runs apart) and is taken over at once.
//
// Servers offer no file that only one writer can create, so two installations starting within the
// same moment can both write the lock; each reads it back, and only the one it names goes on.
class OQServerStoreLock final {
public:
    struct Holder {
        QString installation;
        QString host;
        QDateTime renewed;
    };

    static constexpr std::chrono::seconds staleAfter { 2 * 3600 };
    static constexpr std::chrono::seconds renewEvery { 10 * 60 };

    // Takes the lock of the store `storeFolder` of `backend` for `installation`, or raises OQException
    // (OQStoreErrors::DestinationError) naming who holds it.
    OQServerStoreLock(OQStorageBackend& backend, QString storeFolder, QString installation);
    // Removes the lock while it is this installation's, unless an exception is under way (a server
    // away is not waited for again; the installation's next run takes its own lock over).
    ~OQServerStoreLock();
    OQServerStoreLock(const OQServerStoreLock&) = delete;
    OQServerStoreLock& operator=(const OQServerStoreLock&) = delete;

    // Writes the lock again, raising when another installation has taken it meanwhile; `force`: even
    // when renewed less than renewEvery ago.
    void renew(bool force = false);

    static QString nameIn(const QString& storeFolder);
    static QByteArray encode(const Holder& holder);
    static std::optional<Holder> decode(const QByteArray& bytes);

private:
    // The holder the server names; nothing when there is no lock or it cannot be read.
    std::optional<Holder> holder();
    void write();
    [[noreturn]] void refuse(const Holder& holder) const;

    OQStorageBackend& _backend;
    QString _storeFolder;
    QString _installation;
    QDateTime _renewed;
};
