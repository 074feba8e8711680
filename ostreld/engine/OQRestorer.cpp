/*
 * Restores catalog entries into folders on disk and returns the failures met along the way.
 * restore() picks, for each requested path, the catalog nodes and the version each holds at the
 * asked date. It opens the target folder from the root without following links, then walks the
 * tree without recursion, keeping a stack of levels with one level per open folder. Files go to
 * OQRestoreWorkers, links and pipes are made on the calling thread under a temporary name and
 * renamed in, and folders are made and descended into. Passed folders stay open until settle(),
 * which takes the workers' outcomes, keeps aside unbacked files in the way, and only then sets the
 * left folders' owners, modes and times.
 */
#include "ostreld/engine/OQRestorer.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQFolderWalk.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQPathUtils.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQFolderPlace.h"
#include "ostreld/engine/OQStoringPipeline.h"
#include "ostreld/engine/OQSystemError.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "platform/OQException.h"

#include <QDateTime>
#include <QDir>
#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// announce() reports at most one path per 100 ms; the paths met in between are not shown.
constexpr qint64 progressEveryMs = 100;
// A file whose content no snapshot holds is never replaced: it stays beside, under this name.
const QString keptSuffix = QStringLiteral(" (kept before restore%1)");
// After this many taken kept names, the file in the way cannot be kept and the restored entry is
// not put in place.
constexpr int mostKeptNames = 1000;
// Missing folders of a target path are made as a shell would make them.
constexpr mode_t usualFolderMode = 0755;
// Folders the walk has gone past, kept open while their files may still be under way: the workers
// go on across folders, and the descriptors in use stay few whatever the tree.
constexpr std::size_t mostHeldFolders = 8;

timespec timeOf(qint64 nanoseconds)
{
    return OQRestoreWorkers::timeOf(nanoseconds);
}

// Set-user-id and set-group-id bits come back only with the owners they were stored with: on an
// entry given to anyone else they would lend that user's rights to whoever runs it.
mode_t modeOf(const OQCatalogVersion& version, const OQRestorer::Order& order)
{
    // The mask also drops the file type bits. Example: a stored mode 04755 restored without owners
    // gives 04755 & 01777 = 0755; the sticky bit 01000 survives either way.
    return mode_t(version.mode) & (order.keepOwners ? 07777 : 01777);
}

bool isCleanAbsolute(const QString& path)
{
    // The path must equal its cleaned form, so "/home/a/../b", "/home/a/" and "/home//a" are
    // refused, while "/" passes.
    return path.startsWith(QLatin1Char('/')) && QDir::cleanPath(path) == path && !path.contains(QChar(0));
}

// "todo.txt" -> "todo (kept before restore).txt", then "todo (kept before restore 2).txt"...
QByteArray keptName(const QString& name, int attempt)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is not an extension: ".bashrc" gives ".bashrc (kept before restore)",
    // and "a.tar.gz" gives "a.tar (kept before restore).gz".
    const qsizetype stemEnd = dot > 0 ? dot : name.size();
    // Attempt 1 adds no number; attempt 2 fills the placeholder with " 2".
    const QString suffix = keptSuffix.arg(attempt > 1 ? QStringLiteral(" %1").arg(attempt) : QString());
    return OQFileNameCodec::encodeName(QString(name.left(stemEnd) + suffix + name.mid(stemEnd)));
}

} // namespace

// Reads packs from a folder on this computer.
OQRestorer::OQRestorer(OQCatalog& catalog, std::shared_ptr<const OQStoreKeys> keys, const QString& packsFolder,
    Progress progress, ShouldStop shouldStop)
    : OQRestorer(catalog, std::move(keys), std::make_unique<OQPackReader>(packsFolder), std::move(progress),
        std::move(shouldStop))
{
}

// _hash follows the catalog's content hash kind with the store keys; isHeld() uses it to recognise
// content the catalog already holds.
OQRestorer::OQRestorer(OQCatalog& catalog, std::shared_ptr<const OQStoreKeys> keys, std::unique_ptr<OQPackReader> packs,
    Progress progress, ShouldStop shouldStop)
    : _catalog(catalog)
    , _keys(std::move(keys))
    , _hash(_keys, catalog.contentHash())
    , _packs(std::move(packs))
    , _workerThreads(OQStoringPipeline::workerCount())
    , _progress(std::move(progress))
    , _shouldStop(std::move(shouldStop))
{
}

bool OQRestorer::isSafeName(const QString& name)
{
    // Such a name cannot leave the folder it is opened in with openat, nor cut the encoded name
    // short.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QList<OQErrorInfo> OQRestorer::restore(const Order& order)
{
    // Failures of an earlier call are dropped. Workers are made for each call, and the guard
    // destroys them on every way out of this method.
    _failed.clear();
    _workers = std::make_unique<OQRestoreWorkers>(_keys, _catalog.contentHash(), *_packs, _workerThreads);
    const auto ended = qScopeGuard([&] { _workers.reset(); });
    // An empty destination means each entry goes back to its stored folder, mapped by
    // mappedPath(). A relative destination fails every path, and nothing is restored.
    if (!order.toPath.isEmpty() && !order.toPath.startsWith(QLatin1Char('/'))) {
        for (const QString& path : order.paths)
            fail(path, QStringLiteral("The destination is not an absolute path"));
        return _failed;
    }
    for (const QString& path : order.paths) {
        // A stop is checked between paths. The failures recorded so far are still returned.
        if (_shouldStop())
            break;
        if (!isCleanAbsolute(path)) {
            fail(path, QStringLiteral("Not a path of the backup"));
            continue;
        }
        // A catalog row that cannot be read or does not verify fails the path it was met on.
        try {
            // A Version order restores order.versionId, found through the first path only.
            switch (order.kind) {
            case Order::LastVersions:
                restoreLastVersion(path, order);
                break;
            case Order::Version:
                restoreVersion(order);
                break;
            case Order::Recursive:
                restoreAt(path, order.snapshotDate, order);
                break;
            }
        } catch (const OQException& exception) {
            // The exception fails only this path, and the loop goes on with the next one;
            // restoreTree has already settled the workers' files.
            fail(path, exception.reason());
        }
    }
    return _failed;
}

QString OQRestorer::mappedPath(const QString& path, const Order& order) const
{
    // With both homes set, a path inside sourceHome is moved under targetHome. Example: sourceHome
    // "/home/a", targetHome "/home/b", path "/home/a/docs" gives "/home/b/docs". Any other path
    // comes back as it is.
    if (order.sourceHome.isEmpty() || order.targetHome.isEmpty()
        || !OQPathUtils::cleanPathIsInsideFolder(path, order.sourceHome))
        return path;
    return order.targetHome + path.mid(order.sourceHome.size());
}

// Returns a descriptor the caller owns, or -1 after the failure has been recorded against
// sourcePath.
int OQRestorer::openTargetFolder(const QString& folder, const QString& sourcePath)
{
    // Folder by folder from the root, never through a link: a folder of the path a user swaps for a
    // link must not carry the restore elsewhere. Byte for byte: QDir would change the bytes of a
    // name that are not UTF-8.
    const auto refuse = [&](const QString& why) {
        fail(sourcePath,
            QStringLiteral("The folder %1 cannot be used: %2").arg(OQFileNameCodec::displayName(folder), why));
        return -1;
    };
    OQFileDescriptor current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // "/a/b" splits into "", "a", "b": empty parts are skipped, so the leading slash and doubled
    // slashes are harmless, and "/" yields the root itself.
    for (const QByteArray& name : OQFileNameCodec::encodeName(folder).split('/')) {
        // At the top of the loop, so that a failed open of "/" is reported on the first pass.
        if (!current.isValid())
            return refuse(OQSystemError::text(errno));
        if (name.isEmpty())
            continue;
        if (name == "." || name == "..")
            return refuse(QStringLiteral("the path is not clean"));
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        OQFileDescriptor next(::openat(current.fd(), name.constData(), flags));
        // Only a missing folder is made. EEXIST is accepted when something appears meanwhile, and
        // the second openat still refuses it if it is a link or a file.
        if (!next.isValid() && errno == ENOENT) {
            if (::mkdirat(current.fd(), name.constData(), usualFolderMode) != 0 && errno != EEXIST)
                return refuse(OQSystemError::text(errno));
            next = OQFileDescriptor(::openat(current.fd(), name.constData(), flags));
            // The service's own mask would make the folders a user's restore adds private.
            if (next.isValid())
                ::fchmod(next.fd(), usualFolderMode);
        }
        // O_NOFOLLOW gives ELOOP on a link; O_DIRECTORY gives ENOTDIR on a file.
        if (!next.isValid())
            return refuse(errno == ELOOP || errno == ENOTDIR ? QStringLiteral("a link or a file stands in its path")
                                                             : OQSystemError::text(errno));
        struct stat status { };
        if (::fstat(next.fd(), &status) != 0)
            return refuse(OQSystemError::text(errno));
        // A user may move what the superuser makes in a folder of theirs wherever they like (a
        // set-user-id program, say): such a restore is for its owner, made as that user.
        if (status.st_uid != 0 && OQThreadIdentity::actsAsSuperuser())
            return refuse(QStringLiteral("it belongs to another user; restore it for that user"));
        current = std::move(next);
    }
    if (!current.isValid())
        return refuse(OQSystemError::text(errno));
    // Ownership passes to the caller; `current` closes nothing.
    return current.release();
}

void OQRestorer::restoreNode(qint64 node, const OQCatalogVersion& version, double date, const Order& order)
{
    // Where it was and under which name come from the catalog: the path asked for is only how
    // they are shown.
    const std::optional<OQCatalogEntry> stored = _catalog.entry(node);
    // A node the catalog no longer has is skipped without a failure.
    if (!stored)
        return;
    const QString storedFolder = _catalog.pathOf(stored->parent);
    const QString sourcePath = OQFileSystemEntries::childPath(storedFolder, stored->name);
    // A destination receives the entry itself under its stored name; otherwise the entry goes into
    // its stored folder, mapped to the target home.
    const QString folder = order.toPath.isEmpty() ? mappedPath(storedFolder, order) : order.toPath;
    const OQFileDescriptor target(openTargetFolder(folder, sourcePath));
    if (target.fd() >= 0)
        restoreTree(target.fd(), folder, { Item { node, stored->name, sourcePath, version } }, date, order);
}

void OQRestorer::restoreLastVersion(const QString& path, const Order& order)
{
    // An infinite date takes the newest stored version, however late.
    constexpr double latest = std::numeric_limits<double>::infinity();
    // Non-folder nodes only; a path that names no file is treated as a folder below.
    const QList<qint64> files = _catalog.nodesForDisplayPath(path, false);
    for (const qint64 file : files) {
        if (const std::optional<OQCatalogVersion> version = _catalog.lastStoredVersionAt(file, latest))
            restoreNode(file, *version, latest, order);
        else
            fail(_catalog.pathOf(file), QStringLiteral("No backed up version of this item was found."));
    }
    // Once files are found, no folder of the same path is restored.
    if (!files.isEmpty())
        return;
    // A folder comes back as it last was, with what was deleted from it since.
    Order folderOrder = order;
    // With includeDeleted, stateAt() gives entries deleted since their last stored version instead
    // of leaving them out.
    folderOrder.includeDeleted = true;
    restoreAt(path, latest, folderOrder);
}

void OQRestorer::restoreVersion(const Order& order)
{
    const QString path = order.paths.constFirst();
    const std::optional<OQCatalogVersion> version = _catalog.version(order.versionId);
    // Folder and non-folder nodes both count: the version must belong to a node shown under the
    // path.
    const QList<qint64> nodes = _catalog.nodesForDisplayPath(path, false) + _catalog.nodesForDisplayPath(path, true);
    // A deletion marker holds no content to restore.
    if (!version || version->deleted || !nodes.contains(version->node)) {
        fail(path, QStringLiteral("This version of the item was not found."));
        return;
    }
    // The version's own date serves as the snapshot date, so a folder comes back with the children
    // it had then.
    restoreNode(version->node, *version, version->date, order);
}

std::optional<OQCatalogVersion> OQRestorer::stateAt(qint64 node, double date, const Order& order)
{
    // A deletion marker at the date means the entry was absent then. Only includeDeleted brings
    // back the last version stored before that date.
    std::optional<OQCatalogVersion> version = _catalog.versionAt(node, date);
    if (version && version->deleted)
        return order.includeDeleted ? _catalog.lastStoredVersionAt(node, date) : std::nullopt;
    return version;
}

void OQRestorer::restoreAt(const QString& path, double date, const Order& order)
{
    // The root has no display path of its own: its children go straight into the target folder.
    if (path == QLatin1String("/")) {
        const QString folder = order.toPath.isEmpty() ? mappedPath(path, order) : order.toPath;
        const OQFileDescriptor target(openTargetFolder(folder, path));
        if (target.fd() >= 0)
            restoreTree(target.fd(), folder, childrenOf(OQCatalog::rootNode, path, date, order), date, order);
        return;
    }
    // The folders the path names, else its files; all of them when their names show alike.
    QList<std::pair<qint64, OQCatalogVersion>> states;
    // Folders are tried first, and files only if no folder matches. Every node whose name shows
    // alike is restored.
    for (const bool folder : { true, false }) {
        for (const qint64 node : _catalog.nodesForDisplayPath(path, folder)) {
            if (const std::optional<OQCatalogVersion> state = stateAt(node, date, order))
                states.append({ node, *state });
        }
        if (!states.isEmpty())
            break;
    }
    if (states.isEmpty())
        fail(path, QStringLiteral("No backed up version of this item was found."));
    for (const auto& [node, state] : std::as_const(states))
        restoreNode(node, state, date, order);
}

QList<OQRestorer::Item> OQRestorer::childrenOf(qint64 node, const QString& sourcePath, double date, const Order& order)
{
    QList<Item> items;
    for (const OQCatalogEntry& child : _catalog.children(node)) {
        // The head is the node's latest version: one dated no later than the snapshot is what the
        // snapshot holds, without asking the catalog again.
        const bool headHolds = child.head && !child.head->deleted && child.head->date <= date;
        if (const std::optional<OQCatalogVersion> state = headHolds ? child.head : stateAt(child.node, date, order))
            items.append(
                Item { child.node, child.name, OQFileSystemEntries::childPath(sourcePath, child.name), *state });
    }
    return items;
}

void OQRestorer::restoreTree(
    int targetFd, const QString& targetPath, QList<Item> items, double date, const Order& order)
{
    // A catalog may nest folders as deep as its writer liked: neither the stack nor the descriptors
    // in use grow with the depth.
    std::vector<Level> levels;
    // The first level is the target: it has no version, which leaveFolder() takes as the sign to
    // settle; device and inode are 0 because the target is never checked through "..".
    levels.push_back(
        Level { targetPath, QString(), std::nullopt, 0, 0, std::move(items), 0, OQFolderPlace::of(targetFd) });
    // The deepest opened folder below the target; the target's own descriptor belongs to the
    // caller and is never held here.
    OQFileDescriptor current(-1);
    try {
        walkTree(levels, current, targetFd, date, order);
    } catch (...) {
        // The workers' files are settled while their folders are still open.
        settle(order);
        throw;
    }
}

void OQRestorer::walkTree(
    std::vector<Level>& levels, OQFileDescriptor& current, int targetFd, double date, const Order& order)
{
    // At the first level the target is the folder; deeper levels use the descriptor the walk
    // opened.
    const auto folderFd = [&] { return levels.size() == 1 ? targetFd : current.fd(); };
    while (!levels.empty()) {
        Level& level = levels.back();
        // A stop makes every level leave in turn; the folders walked so far still get their
        // attributes.
        const bool leaving = level.next == level.pending.size() || _shouldStop();
        // A worker checks the folder right before it places a file there: the walk checks before it
        // puts anything else there or leaves it, so that a file costs one check.
        if (levels.size() > 1 && (leaving || level.pending[level.next].version.kind != OQEntryKind::File)
            && !OQFolderPlace::isAt(current.fd(), level.placedAt)) {
            // The walk goes on with the target's remaining items.
            abandonMovedFolders(levels, current, order);
            continue;
        }
        if (leaving) {
            leaveFolder(levels, current, order);
            continue;
        }
        // Copied: the push_back below may move the levels and leave `level` dangling.
        const Item item = level.pending[level.next++];
        // Only an in-scope folder returns true; every other entry is finished here or queued.
        if (!restoreEntry(folderFd(), level.placedAt, item, order))
            continue;
        if (levels.size() - 1 > std::size_t(OQFolderWalk::MaximumDepth)) {
            fail(item.sourcePath, QStringLiteral("The folder is nested too deep to be restored"));
            continue;
        }
        QString error;
        // A folder is made 0700 so the restore can fill it whatever its stored mode; its stored
        // mode comes when the folder is settled after being left.
        OQFileDescriptor folder(openFolder(folderFd(), item.name, &error));
        struct stat status { };
        // The device and inode let leaveFolder() of a child check that ".." leads back here.
        if (folder.isValid() && ::fstat(folder.fd(), &status) != 0)
            error = OQSystemError::text(errno), folder = OQFileDescriptor(-1);
        if (!folder.isValid()) {
            fail(item.sourcePath, error);
            continue;
        }
        // Made or opened where it goes, or moved away already.
        const QByteArray placedAt = OQFolderPlace::of(folder.fd());
        // An empty parent place skips the check.
        if (!level.placedAt.isEmpty()
            && placedAt != OQFolderPlace::childOf(level.placedAt, OQFileNameCodec::encodeName(item.name))) {
            fail(item.sourcePath, OQFolderPlace::movedText());
            continue;
        }
        const QString path = OQFileSystemEntries::childPath(level.path, item.name);
        levels.push_back(Level { path, item.sourcePath, item.version, status.st_dev, status.st_ino,
            childrenOf(item.node, item.sourcePath, date, order), 0, placedAt });
        // The parent is held without a version: jobs already carry its descriptor number, so it
        // stays open until settled, and its attributes wait until it is left.
        hold(std::move(current), std::nullopt, order);
        current = std::move(folder);
    }
}

void OQRestorer::abandonMovedFolders(std::vector<Level>& levels, OQFileDescriptor& current, const Order& order)
{
    // The workers' files are settled while their folder is still open.
    settle(order);
    // Depth 0 is the target: its pending items are not failed and the walk goes on with them.
    for (std::size_t depth = levels.size() - 1; depth > 0; --depth) {
        const Level& level = levels[depth];
        for (qsizetype next = level.next; next < level.pending.size(); ++next)
            fail(level.pending[next].sourcePath, OQFolderPlace::movedText());
    }
    levels.resize(1);
    // settle() above has finished every job, so no job uses this descriptor any more.
    current = OQFileDescriptor(-1);
}

void OQRestorer::leaveFolder(std::vector<Level>& levels, OQFileDescriptor& current, const Order& order)
{
    const Level left = std::move(levels.back());
    levels.pop_back();
    // The target: whatever is under way ends before the restore goes on.
    if (!left.version) {
        settle(order);
        return;
    }
    OQFileDescriptor parent(-1);
    // When the parent is the target, `current` becomes -1 and the lambda in walkTree supplies the
    // target's descriptor.
    if (levels.size() > 1) {
        // The parent first: the folder's own mode may take away the search right ".." needs. A user
        // who moved folders meanwhile leaves the walk nowhere it knows; what is left of it stops.
        parent = OQFileDescriptor(::openat(current.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status { };
        // The parent level's device and inode were recorded when that folder was opened.
        if (!parent.isValid() || ::fstat(parent.fd(), &status) != 0 || status.st_dev != levels.back().device
            || status.st_ino != levels.back().inode) {
            fail(levels.back().sourcePath, OQFolderPlace::movedText());
            parent = OQFileDescriptor(-1);
            // The walk returns to the target; only the parent's path records the failure, and the
            // other folders' remaining items are dropped unreported.
            levels.resize(1);
        }
    }
    // The folder just left gets its owners, mode and times at the next settle(), once its files
    // are written.
    hold(std::move(current), left.version, order);
    current = std::move(parent);
}

void OQRestorer::hold(OQFileDescriptor folder, const std::optional<OQCatalogVersion>& left, const Order& order)
{
    if (folder.isValid())
        _heldFolders.push_back({ std::move(folder), left });
    // Eight held folders make the walk wait for every queued file, so the open descriptors stay
    // few.
    if (_heldFolders.size() >= mostHeldFolders)
        settle(order);
}

bool OQRestorer::restoreEntry(int folderFd, const QByteArray& place, const Item& item, const Order& order)
{
    if (_shouldStop())
        return false;
    const QString& sourcePath = item.sourcePath;
    const OQCatalogVersion& version = item.version;
    if (!isSafeName(item.name)) {
        fail(sourcePath, QStringLiteral("The backup names this item in a way that cannot be restored safely"));
        return false;
    }
    // A folder is judged by its path alone; any other entry by an item built from its stored size,
    // mode and owners, with a negative size counted as 0.
    if (order.filter) {
        bool inScope = false;
        if (version.kind == OQEntryKind::Folder) {
            inScope = OQCatalogBrowser::folderIsInScope(sourcePath, order.filter);
        } else {
            OQBackupFilterItem filterItem;
            filterItem.setParent(OQFileSystemEntries::parentOf(sourcePath));
            filterItem.setName(item.name);
            filterItem.setFileSize(quint64(std::max<qint64>(version.size, 0)));
            filterItem.setPOSIXPermissions(quint16(version.mode));
            filterItem.setUid(version.uid);
            filterItem.setGid(version.gid);
            inScope = order.filter->matchesItem(filterItem);
        }
        // An out-of-scope folder returns false, so nothing under it is walked.
        if (!inScope)
            return false;
    }
    // Shown before the entry is tried, so failing entries appear in the progress too.
    announce(sourcePath);
    QString error;
    switch (version.kind) {
    case OQEntryKind::File:
        // Files are written by the workers; there is nothing to descend into.
        submitFile(folderFd, place, item, order);
        return false;
    case OQEntryKind::Folder:
        return true;
    case OQEntryKind::SymbolicLink:
    case OQEntryKind::Pipe:
        if (!writeSpecial(folderFd, place, item.name, version, order, &error))
            fail(sourcePath, error);
        return false;
    case OQEntryKind::Other:
        fail(sourcePath, QStringLiteral("Devices and sockets are not restored"));
        return false;
    }
    return false;
}

void OQRestorer::submitFile(int folderFd, const QByteArray& place, const Item& item, const Order& order)
{
    // Without the object's location there is nothing to read, so no job is queued.
    const std::optional<OQObjectLocation> location = _catalog.object(item.version.object);
    if (!location) {
        fail(item.sourcePath, QStringLiteral("The stored content of this file is missing"));
        return;
    }
    // The job carries the folder's descriptor number, so the folder stays open until settle().
    _workers->submit({ folderFd, place, item.name, item.sourcePath, item.version, *location,
        modeOf(item.version, order), order.keepOwners });
}

void OQRestorer::settle(const Order& order)
{
    // finish() waits for all queued jobs and returns only their outcomes other than Placed.
    for (const OQRestoreWorkers::Outcome& outcome : _workers->finish()) {
        const OQRestoreWorkers::Job& job = outcome.job;
        QString error = outcome.error;
        // In the way: the temporary is dropped if the folder moved. Otherwise a regular file whose
        // content no backup holds is moved aside, then a plain renameat replaces whatever stands
        // there; any failure removes the temporary.
        if (outcome.kind == OQRestoreWorkers::Outcome::InTheWay) {
            const int folderFd = job.folderFd;
            if (!OQFolderPlace::isAt(folderFd, job.folderPlace)) {
                error = OQFolderPlace::movedText();
                ::unlinkat(folderFd, outcome.temporary.constData(), 0);
            } else if (!keepUnheldFile(folderFd, job.name, &error)) {
                ::unlinkat(folderFd, outcome.temporary.constData(), 0);
            } else if (::renameat(folderFd, outcome.temporary.constData(), folderFd,
                           OQFileNameCodec::encodeName(job.name).constData())
                != 0) {
                error = QStringLiteral("The file cannot be put in place: %1").arg(OQSystemError::text(errno));
                ::unlinkat(folderFd, outcome.temporary.constData(), 0);
            } else {
                // Put in place: nothing to report.
                continue;
            }
        }
        fail(job.sourcePath, error);
    }
    // Only now that nothing more goes into them: a file placed later would change a folder's time.
    for (const HeldFolder& held : _heldFolders) {
        if (held.left)
            applyFolderAttributes(held.folder.fd(), *held.left, order);
    }
    // Clearing closes every held descriptor.
    _heldFolders.clear();
}

bool OQRestorer::writeSpecial(int folderFd, const QByteArray& place, const QString& name,
    const OQCatalogVersion& version, const Order& order, QString* error)
{
    // The workers' name source, so these names never meet the names of the workers' files.
    const QByteArray temporary = _workers->temporaryName();
    const bool link = version.kind == OQEntryKind::SymbolicLink;
    // The fifo's mode is masked by the process umask, so it is set again below.
    const int made = link
        ? ::symlinkat(OQFileNameCodec::encodeName(version.link).constData(), folderFd, temporary.constData())
        : ::mkfifoat(folderFd, temporary.constData(), modeOf(version, order));
    if (made != 0) {
        *error = QStringLiteral("The entry cannot be created: %1").arg(OQSystemError::text(errno));
        return false;
    }
    // AT_SYMLINK_NOFOLLOW changes the owner of the link itself, not of what it points to.
    if (order.keepOwners)
        ::fchownat(folderFd, temporary.constData(), version.uid, version.gid, AT_SYMLINK_NOFOLLOW);
    // A chmod through a link would change its target, so links keep the mode the system gives
    // them.
    if (!link)
        ::fchmodat(folderFd, temporary.constData(), modeOf(version, order), 0);
    // Access and change times both take the stored modification time.
    const timespec times[2] = { timeOf(version.mtimeNs), timeOf(version.mtimeNs) };
    ::utimensat(folderFd, temporary.constData(), times, AT_SYMLINK_NOFOLLOW);
    // Replacing anything happens only while the folder is still where the walk found it.
    if (!OQFolderPlace::isAt(folderFd, place)) {
        *error = OQFolderPlace::movedText();
        ::unlinkat(folderFd, temporary.constData(), 0);
        return false;
    }
    if (!keepUnheldFile(folderFd, name, error)) {
        ::unlinkat(folderFd, temporary.constData(), 0);
        return false;
    }
    // Unlike the workers, this rename replaces an entry in the way; an unbacked regular file there
    // has already been moved aside.
    if (::renameat(folderFd, temporary.constData(), folderFd, OQFileNameCodec::encodeName(name).constData()) != 0) {
        *error = QStringLiteral("The entry cannot be put in place: %1").arg(OQSystemError::text(errno));
        ::unlinkat(folderFd, temporary.constData(), 0);
        return false;
    }
    return true;
}

// Hashes the whole file as the catalog hashes contents and asks whether any stored object has that
// hash. A read error counts as not held, so the file is kept aside.
bool OQRestorer::isHeld(int fd)
{
    _hash.begin();
    QByteArray buffer(int(OQObjectCodec::chunkSize), Qt::Uninitialized);
    for (;;) {
        // An interrupted read is retried; any other error ends with false.
        const ssize_t n = ::read(fd, buffer.data(), std::size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        _hash.add(buffer.constData(), std::size_t(n));
    }
    return _catalog.object(_hash.finish()).has_value();
}

bool OQRestorer::keepUnheldFile(int folderFd, const QString& name, QString* error)
{
    const QByteArray encoded = OQFileNameCodec::encodeName(name);
    struct stat status { };
    // A missing entry or one that is not a regular file needs no keeping: the rename then replaces
    // it or fails.
    if (::fstatat(folderFd, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
        return true;
    // A file that cannot be read is kept: what it holds is unknown.
    const OQFileDescriptor current(
        ::openat(folderFd, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (current.isValid() && isHeld(current.fd()))
        return true;
    // A taken name (EEXIST) moves on to the next number; any other error stops the attempts at
    // once.
    for (int attempt = 1; attempt <= mostKeptNames; ++attempt) {
        const QByteArray kept = keptName(name, attempt);
        // RENAME_NOREPLACE never overwrites a file kept earlier.
        if (::renameat2(folderFd, encoded.constData(), folderFd, kept.constData(), RENAME_NOREPLACE) == 0) {
            OQLogInfo(QStringLiteral("Kept %1 as %2: no backup holds its content")
                          .arg(OQFileNameCodec::displayName(name), OQFileNameCodec::decodeName(kept)));
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *error = QStringLiteral("The file in place holds changes that were never backed up and cannot be kept: %1")
                 .arg(OQSystemError::text(errno));
    return false;
}

int OQRestorer::openFolder(int parentFd, const QString& name, QString* error)
{
    const QByteArray encoded = OQFileNameCodec::encodeName(name);
    // An existing folder is reused; the openat below refuses it if it is a link.
    if (::mkdirat(parentFd, encoded.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("The folder cannot be created: %1").arg(OQSystemError::text(errno));
        return -1;
    }
    const int fd = ::openat(parentFd, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP || errno == ENOTDIR
            ? QStringLiteral("Something other than a folder stands where the folder goes")
            : QStringLiteral("The folder cannot be opened: %1").arg(OQSystemError::text(errno));
    }
    return fd;
}

void OQRestorer::applyFolderAttributes(int fd, const OQCatalogVersion& version, const Order& order)
{
    if (order.keepOwners)
        ::fchown(fd, version.uid, version.gid);
    ::fchmod(fd, modeOf(version, order));
    // Access and modification times both take the stored modification time.
    const timespec times[2] = { timeOf(version.mtimeNs), timeOf(version.mtimeNs) };
    ::futimens(fd, times);
}

void OQRestorer::fail(const QString& path, const QString& message)
{
    // The path shown is also where the reported file name, its last component, is taken from.
    const QString shown = OQFileNameCodec::displayName(path);
    OQErrorInfo error;
    error.setFilePath(shown);
    error.setFileName(OQFileSystemEntries::lastComponent(shown));
    error.setTimestamp(QDateTime::currentDateTimeUtc());
    error.setExpandedMessage(message);
    _failed.append(error);
}

void OQRestorer::announce(const QString& path)
{
    // The first call always reports, as the timer is not started yet.
    if (_sinceProgress.isValid() && _sinceProgress.elapsed() < progressEveryMs)
        return;
    _sinceProgress.start();
    _progress(OQFileNameCodec::displayName(path));
}
