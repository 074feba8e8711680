#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "ostreld/engine/OQAwaitedBackend.h"
#include "ostreld/engine/OQStorageBackend.h"
#include "ostreld/engine/OQStoreKeys.h"

#include <QList>
#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

// One plan's folder on its destination: the plan's definition (with its password hashed twice,
// enough to check a password on reattach and useless to decrypt), the salt of a secure store, the
// catalog and the packs of objects. Everything a plan needs to be reattached from another
// installation is in this folder.
//
// A plan whose destination is a server keeps the same files there, reached through its back-end,
// and uses a folder of the service's state (OQStoreBackends) for what is used often or written in
// place: the catalog, the lock and the packs being made. A pack goes to the server once sealed and
// before the catalog names it; after each completed run a sealed copy of the catalog follows the
// packs it names (OQCatalogCopy), so the server always holds a restorable state, and a store without
// its local catalog (another installation, a lost state) starts from that copy.
class OQCatalog;
class OQPackReader;
class OQServerStoreLock;

class OQPlanStore final {
public:
    // The plan's folder under the destination folder.
    static QString folderOf(const QString& destination, const QString& backupPlanId);
    static QString destinationOf(const OQBackupPlanInfo& plan);
    static bool isSecure(const OQBackupPlanInfo& plan);
    static bool isRemote(const OQBackupPlanInfo& plan);
    // The plan's folder name in a destination.
    static QString storeName(const QString& backupPlanId);
    // Makes what a server plan keeps locally (the plan's owner's), as the service itself, before a
    // run or a request acts as a user; nothing for a folder plan.
    static void prepareLocalState(const OQBackupPlanInfo& plan);
    // The plans stored on a server (as their definitions say, passwords hashed twice).
    static QList<OQBackupPlanInfo> plansOn(OQStorageBackend& backend);
    // The definition of the plan `backupPlanId` on a server, and the whole of it, as readDefinition()
    // and readWholeDefinition() read one in a folder. Raise the back-end's failures.
    static std::optional<OQBackupPlanInfo> readDefinitionOn(OQStorageBackend& backend, const QString& backupPlanId);
    static std::optional<OQBackupPlanInfo> readWholeDefinitionOn(
        OQStorageBackend& backend, const QString& backupPlanId, const QByteArray& hashedPassword);

    // The plans stored under the destination whose folders `uid` may read, as their definitions
    // say (passwords hashed twice).
    static QList<OQBackupPlanInfo> plansIn(const QString& destination, uint uid);
    // The definition as anyone who may read the folder sees it: in a secure store, without the
    // parts sealed for whoever has the password (the folders it backs up).
    static std::optional<OQBackupPlanInfo> readDefinition(const QString& folder);
    // The whole definition, its sealed parts opened with the keys of the password (hashed once);
    // one written before parts were sealed is whole as it is. Slow in a secure store (derives its
    // keys); nullopt when it cannot be read or does not open with this password.
    static std::optional<OQBackupPlanInfo> readWholeDefinition(const QString& folder, const QByteArray& hashedPassword);
    // Whether the password a plan carries (hashed once) is the one stored with the definition.
    static bool passwordMatches(const OQBackupPlanInfo& stored, const QByteArray& hashedPassword);

    // Opens the plan's folder for use, creating what is missing when `create`. The definition is
    // written again. Raises OQException (OQStoreErrors names for the destination's failures). A
    // server's store is refused for writing when it was made with another password. A server away
    // is waited for until `stopRequested` says so. A run (`create`) of a server's store whose catalog
    // is here leaves the server to lockServer().
    OQPlanStore(const OQBackupPlanInfo& plan, bool create, std::function<bool()> stopRequested = {});
    ~OQPlanStore();
    OQPlanStore(const OQPlanStore&) = delete;
    OQPlanStore& operator=(const OQPlanStore&) = delete;

    // The folder the store's local files are in: the plan's folder on a folder destination.
    const QString& folder() const { return _folder; }
    // The server's back-end; nullptr for a folder destination. Its calls wait until the server's
    // store was checked and locked, and raise what that raised.
    OQStorageBackend* backend() const { return _backend.get(); }
    QString catalogPath() const;
    QString packsFolder() const;
    QString lockPath() const;
    // The keys, derived on first use (slow for a secure store).
    std::shared_ptr<const OQStoreKeys> keys();
    // A reader of the store's packs, wherever they are; it uses this store's back-end.
    std::unique_ptr<OQPackReader> packReader();
    // What a run tells once it has sealed a pack in packsFolder(): a server's store sends it there,
    // and keeps no copy. Called on the thread that seals packs, while the run's thread leaves the
    // back-end alone.
    void packSealed(const QString& pack);
    // Before a run: packs a run cut short sealed but never sent are unnamed; they go.
    void discardUnsentPacks();
    // After a completed run, once the catalog is committed: a server's store receives a copy of it.
    void publishCatalog(OQCatalog& catalog);
    // Before a run writes a server's store: takes the store's lock on the server (OQServerStoreLock)
    // for this installation until the store is destroyed, raising when another installation holds
    // it. Nothing for a folder plan. A store left to it by the constructor is checked and locked on
    // another thread while the caller goes on: backend() and every call that reaches the server
    // wait for it and raise what it raised.
    void lockServer();
    // Waits until a server's store was checked and locked; raises what that raised.
    void awaitServer() const;
    // Bytes the destination still takes, when it tells.
    std::optional<qint64> freeSpace();
    // Where packs are on the destination, relative to its back-end.
    QString remotePacksFolder() const;

private:
    void openRemote(bool create, std::function<bool()> stopRequested);
    // Checks the server's store, and makes it and writes `definition` where it differs when given;
    // the listing of the store's folder.
    QList<OQStorageBackend::Entry> checkServer(const std::function<QByteArray()>& definition);
    // The definition the server holds, refused when it is another password's; `entries` is the
    // listing of the store's folder.
    std::optional<QByteArray> checkRemoteDefinition(const QList<OQStorageBackend::Entry>& entries) const;
    void fetchCatalogCopy(const QList<OQStorageBackend::Entry>& entries);
    // The plan as its store keeps it: no device secret, the password hashed twice.
    OQBackupPlanInfo storedDefinition() const;
    // What the store keeps of the plan: a secure store shows only what the reattach list needs and seals the rest.
    QVariantMap storedDictionary();
    QByteArray definitionBytes();
    void writeDefinition();
    QByteArray salt(bool create) const;
    // This installation's name for the locks it takes: kept with the plan's local files.
    QString installationId() const;
    // A small file of the server's store, when the listing `entries` of its folder holds it.
    std::optional<QByteArray> readRemote(
        const QList<OQStorageBackend::Entry>& entries, const QString& name, qint64 maxBytes) const;

    OQBackupPlanInfo _plan;
    QString _folder;
    bool _create;
    std::shared_ptr<const OQStoreKeys> _keys;
    QString _remoteFolder;
    // The connection to the server; reached through _backend once the store was checked.
    std::unique_ptr<OQStorageBackend> _server;
    std::promise<void> _serverState;
    std::shared_future<void> _serverReady = _serverState.get_future().share();
    std::unique_ptr<OQAwaitedBackend> _backend;
    bool _checkWithLock = false;
    // What pack readers read through (OQReadAheadBackend), on the back-end.
    std::unique_ptr<OQStorageBackend> _packsBackend;
    // Released before the back-end goes.
    std::unique_ptr<OQServerStoreLock> _serverLock;
    // Checks and locks the server's store while a run walks its sources; joined first.
    std::thread _serverCheck;
};
