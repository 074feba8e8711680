#pragma once

#include "kit/core/OQErrorInfo.h"
#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFilter.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQContentHash.h"
#include "ostreld/engine/OQPackFiles.h"
#include "ostreld/engine/OQRestoreWorkers.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Puts stored entries back on disk. Whatever the catalog says, a restore writes only below its
// target folder: names are checked (no "..", no "/", nothing empty), folders below the target
// are entered with openat(O_NOFOLLOW) so that a link planted where a folder goes is refused, and
// files are written under a fresh temporary name (O_CREAT|O_EXCL|O_NOFOLLOW) that renameat then
// puts in place. A regular file in the way whose content no version of the plan holds (changed
// since the last run, or never backed up) is not replaced: it is renamed beside the restored one,
// "name (kept before restore).ext", so that a restore never destroys work. Contents are checked against their hash;
// modes and modification times follow. Files are written on worker threads (OQRestoreWorkers) while the
// walk goes on, across a few folders held open; a folder gets its mode and time once its files are settled. Paths in
// orders are as people see them (OQFileNameCodec::displayName; one shown path may stand for several entries, which are
// all restored); entries come back under their stored names, byte for byte, and the paths in progress and failures are
// shown forms again.
class OQRestorer final {
public:
    struct Order {
        enum Kind { LastVersions, Version, Recursive };
        Kind kind = LastVersions;
        // LastVersions: every path; Version and Recursive: the one path restored.
        QStringList paths;
        qint64 versionId = 0;
        // The folder the entries go into; empty: their original folder.
        QString toPath;
        // Recursive: the snapshot (seconds since 1970); infinity for the latest state.
        double snapshotDate = std::numeric_limits<double>::infinity();
        bool includeDeleted = false;
        OQFilterPtr filter;
        // Restoring to another user's home: paths below the source user's home go below the target user's.
        QString sourceHome;
        QString targetHome;
        // Give the entries the owners they were stored with (only the superuser can).
        bool keepOwners = false;
    };

    using Progress = std::function<void(const QString& path)>;
    using ShouldStop = std::function<bool()>;

    OQRestorer(OQCatalog& catalog, std::shared_ptr<const OQStoreKeys> keys, const QString& packsFolder,
        Progress progress, ShouldStop shouldStop);
    // Reads the objects with `packs` (a store on a server, OQPlanStore::packReader).
    OQRestorer(OQCatalog& catalog, std::shared_ptr<const OQStoreKeys> keys, std::unique_ptr<OQPackReader> packs,
        Progress progress, ShouldStop shouldStop);

    // Threads that write files beside the walk (OQRestoreWorkers); none: the walk writes them itself,
    // each before it goes on. One per core unless set.
    void setWorkerThreads(int count) { _workerThreads = count; }

    // Runs the order; the entries that could not be restored, with the reason.
    QList<OQErrorInfo> restore(const Order& order);

    static bool isSafeName(const QString& name);

private:
    void restoreLastVersion(const QString& path, const Order& order);
    void restoreVersion(const Order& order);
    void restoreAt(const QString& path, double date, const Order& order);
    // Restores one node into the target folder, or into the folder it was stored in.
    void restoreNode(qint64 node, const OQCatalogVersion& version, double date, const Order& order);
    // One entry to restore, in the state it comes back in.
    struct Item {
        qint64 node = 0;
        QString name;
        QString sourcePath;
        OQCatalogVersion version;
    };
    // A folder the walk has entered. It keeps no descriptor: the walk holds the deepest one (and a
    // few it went past, until their files settle) and goes back up by "..", checked against the
    // identity noted here.
    struct Level {
        QString path;
        QString sourcePath;
        // The restored folder's own state; none for the target folder the walk starts in.
        std::optional<OQCatalogVersion> version;
        dev_t device = 0;
        ino_t inode = 0;
        QList<Item> pending;
        qsizetype next = 0;
        // Where the kernel placed the folder when the walk made or opened it (the target's when the
        // walk starts); empty when it does not tell.
        QByteArray placedAt;
    };
    // Restores the items into the open target folder and whatever folders among them hold, one
    // level after another without recursion, down to the depth a scan reaches
    // (OQFolderWalk::MaximumDepth) whatever the catalog holds.
    void restoreTree(int targetFd, const QString& targetPath, QList<Item> items, double date, const Order& order);
    void walkTree(std::vector<Level>& levels, OQFileDescriptor& current, int targetFd, double date, const Order& order);
    // Restores one entry into the open folder (a file is handed to the workers); true when it is a
    // folder whose contents come next.
    // `place`: where the folder was made (OQFolderPlace); an entry goes in only while it is there.
    bool restoreEntry(int folderFd, const QByteArray& place, const Item& item, const Order& order);
    // Fails what is left to restore below the target folder, moved out of the walk's reach, and
    // goes back to the target folder.
    void abandonMovedFolders(std::vector<Level>& levels, OQFileDescriptor& current, const Order& order);
    void submitFile(int folderFd, const QByteArray& place, const Item& item, const Order& order);
    // Waits for the files handed out: those whose place is taken are put there when what stands
    // there may go (keepUnheldFile), and failures are reported. Then the folders held get their
    // attributes and close.
    void settle(const Order& order);
    // Keeps a folder the walk goes past open until its files are settled; `left`: the state it gets
    // then, when the walk is done with it. Settles when many are held.
    void hold(OQFileDescriptor folder, const std::optional<OQCatalogVersion>& left, const Order& order);
    // Goes back up from the deepest folder to its parent; the folder gets its attributes once its
    // files are settled.
    void leaveFolder(std::vector<Level>& levels, OQFileDescriptor& current, const Order& order);
    QList<Item> childrenOf(qint64 node, const QString& sourcePath, double date, const Order& order);
    std::optional<OQCatalogVersion> stateAt(qint64 node, double date, const Order& order);
    bool writeSpecial(int folderFd, const QByteArray& place, const QString& name, const OQCatalogVersion& version,
        const Order& order, QString* error);
    // Moves a regular file at `name` aside when no stored object has its content; false (with the
    // reason) when it is in the way and cannot be moved.
    bool keepUnheldFile(int folderFd, const QString& name, QString* error);
    bool isHeld(int fd);
    int openFolder(int parentFd, const QString& name, QString* error);
    void applyFolderAttributes(int fd, const OQCatalogVersion& version, const Order& order);
    // The folder an entry goes into, opened from the root one folder at a time without following a
    // link (missing ones made); -1 and a failure otherwise, and for the superuser, when a folder of
    // the path belongs to another user.
    int openTargetFolder(const QString& folder, const QString& sourcePath);
    QString mappedPath(const QString& path, const Order& order) const;
    void fail(const QString& path, const QString& message);
    void announce(const QString& path);

    OQCatalog& _catalog;
    std::shared_ptr<const OQStoreKeys> _keys;
    OQContentHash _hash;
    std::unique_ptr<OQPackReader> _packs;
    // While restore() runs: made there, so that the workers act as the thread that restores.
    std::unique_ptr<OQRestoreWorkers> _workers;
    int _workerThreads;
    struct HeldFolder {
        OQFileDescriptor folder;
        std::optional<OQCatalogVersion> left;
    };
    std::vector<HeldFolder> _heldFolders;
    Progress _progress;
    ShouldStop _shouldStop;
    QList<OQErrorInfo> _failed;
    QElapsedTimer _sinceProgress;
};
