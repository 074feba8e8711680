/*
 * An item model over a backup plan's snapshot, made of OQRestoreFolderItem trees; it also builds
 * and owns the outline view that shows it. reloadTreeView sets up the roots, resets the model and
 * asks the service for each root's listing. Listing batches are queued, turned into items by
 * listBatch, and inserted at once or collected for a timer to place. Opening a row asks for a
 * folder's contents or a file's versions, which are shown as radio children.
 * _directoryContentsRequests and _versionRequests track open requests; they are emptied when
 * requests are aborted, when a folder is collapsed and when the service is lost. Check edits
 * arrive through setData, are reflected upward and downward in the view, and are reported to the
 * target.
 */
#include "restore/OQRestoreFilesTreeViewController.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQVersionInfo.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "plans/OQCheckOutlineView.h"
#include "plans/OQTreeFolderItemCell.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "restore/OQListedEntry.h"
#include "restore/OQRestoreFilesTreeCell.h"
#include "restore/OQRestoreFilterItem.h"
#include "service/OQDaemonProxy.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Rows that arrive while others are shown join them at most this often.
constexpr int placementsInterval = 100;

// Every item in these trees is created as an OQRestoreFolderItem, so the downcast is unchecked.
OQRestoreFolderItem* restoreItem(OQTreeFolderItem* item)
{
    return static_cast<OQRestoreFolderItem*>(item);
}

const OQRestoreFolderItem* restoreItem(const OQTreeFolderItem* item)
{
    return static_cast<const OQRestoreFolderItem*>(item);
}

// A name as one path component: what would step out of its folder is no name.
bool isUsableName(const QString& name)
{
    // For example "", "..", "." and "a/b" are refused, while ".hidden" and "..x" pass.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/');
}

QList<OQVersionInfo> versionsOf(const QList<QVariantMap>& records)
{
    QList<OQVersionInfo> versions;
    versions.reserve(records.size());
    for (const QVariantMap& record : records)
        versions.append(OQVersionInfo(record));
    return versions;
}

// What the version shows for the file: its size, date and id.
void takeVersion(OQRestoreFolderItem* row, const OQRestoreFolderItem& version)
{
    row->setSizeInBytes(version.sizeInBytes());
    row->setLastModifiedDate(version.lastModifiedDate());
    row->setVersionId(version.versionId());
}

} // namespace

std::unique_ptr<OQRestoreFilesTreeViewController>
OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(const OQBackupPlanInfo& backupPlanInfo,
    OQRestoreFilesTreeViewControllerTarget* target, OQDaemonCommands* commands,
    OQDaemonNotificationsDispatcher* dispatcher)
{
    // Methods later call _target without a null check, so a target is required here.
    OQAssertWithText(target, "target != nil");
    return std::unique_ptr<OQRestoreFilesTreeViewController>(
        new OQRestoreFilesTreeViewController(backupPlanInfo, target, commands, dispatcher));
}

OQRestoreFilesTreeViewController::OQRestoreFilesTreeViewController(const OQBackupPlanInfo& backupPlanInfo,
    OQRestoreFilesTreeViewControllerTarget* target, OQDaemonCommands* commands,
    OQDaemonNotificationsDispatcher* dispatcher)
    : _backupPlanInfo(backupPlanInfo)
    , _target(target)
    , _commands(commands)
    , _registration(
          this, dispatcher ? dispatcher : OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher())
{
    // The container has no parent, so the destructor deletes it, along with the label and outline
    // view created inside it.
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _notReachableLabel = new QLabel(tr("The backup destination is not reachable."), view);
    _notReachableLabel->setObjectName(QStringLiteral("notReachableLabel"));
    _notReachableLabel->setWordWrap(true);
    // The label stays hidden until serviceLost shows it; any listing batch hides it again.
    _notReachableLabel->hide();
    layout->addWidget(_notReachableLabel);
    _filesOutlineView = new OQCheckOutlineView(view);
    _filesOutlineView->setObjectName(QStringLiteral("filesOutlineView"));
    _filesOutlineView->setUniformRowHeights(true);
    _filesOutlineView->setExpandsOnDoubleClick(false);
    _filesOutlineView->setItemDelegate(new OQRestoreFilesTreeCell(_filesOutlineView));
    // The controller is the model of its own outline view.
    _filesOutlineView->setModel(this);
    // With no sort section, enabling sorting next calls sort with -1, which sort's range check
    // ignores, so rows keep the service's order until a header is clicked.
    _filesOutlineView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    _filesOutlineView->setSortingEnabled(true);
    _filesOutlineView->header()->setStretchLastSection(false);
    _filesOutlineView->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    _filesOutlineView->header()->resizeSection(SizeColumn, 90);
    _filesOutlineView->header()->resizeSection(LastModifiedColumn, 200);
    layout->addWidget(_filesOutlineView);
    _view = view;

    connect(_filesOutlineView, &QTreeView::expanded, this, &OQRestoreFilesTreeViewController::rowExpanded);
    connect(_filesOutlineView, &QTreeView::collapsed, this, &OQRestoreFilesTreeViewController::folderCollapsed);
    // Expanding on double-click is off, so this toggles the row instead. It works on the
    // name-column sibling because children exist only under name-column indexes.
    connect(_filesOutlineView, &OQCheckOutlineView::doubleAction, this, [this](OQCheckOutlineView* outline) {
        const QModelIndex row = outline->currentIndex().siblingAtColumn(NameColumn);
        if (row.isValid())
            outline->setExpanded(row, !outline->isExpanded(row));
    });
    connect(_filesOutlineView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { _target->treeFolderItemWasSelected(itemForIndex(current), this); });

    _lastModifRefreshTimer.setParent(this);
    _lastModifRefreshTimer.setObjectName(QStringLiteral("lastModifRefreshTimer"));
    _lastModifRefreshTimer.setInterval(refreshInterval);
    // The timer ticks every refreshInterval, but refreshDay repaints rows only when the calendar
    // day has changed.
    connect(&_lastModifRefreshTimer, &QTimer::timeout, this, &OQRestoreFilesTreeViewController::refreshDay);
    _lastModifRefreshTimer.start();
    // Single-shot: listBatch restarts it only when it is idle, so queued rows are placed at most
    // once per placementsInterval however many batches arrive.
    _placementsTimer.setSingleShot(true);
    _placementsTimer.setInterval(placementsInterval);
    connect(&_placementsTimer, &QTimer::timeout, this, &OQRestoreFilesTreeViewController::flushPlacements);
    OQNotificationCenter::defaultCenter()->addObserver(
        this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { serviceLost(); });
}

OQRestoreFilesTreeViewController::~OQRestoreFilesTreeViewController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    delete _view;
}

QWidget* OQRestoreFilesTreeViewController::view() const
{
    return _view;
}

OQDaemonCommands* OQRestoreFilesTreeViewController::commands() const
{
    // Resolved on every call, so a controller built without commands always uses the shared
    // proxy's current object.
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

QList<OQRestoreFolderItemPtr> OQRestoreFilesTreeViewController::allRootItems() const
{
    // Deleted roots come after live ones, and a root's row number is its position in this list, so
    // that order is also the top-level row order.
    return _showDeletedFiles ? _rootItems + _deletedRootItems : _rootItems;
}

void OQRestoreFilesTreeViewController::setSnapshotDate(const QDateTime& date, bool isNewest)
{
    _snapshotDate = date;
    // Must be called before reloadTreeView, which asserts a valid date; isNewest decides which
    // listing request is sent.
    _snapshotIsNewest = isNewest;
}

// ---- Loading

void OQRestoreFilesTreeViewController::reloadTreeView(bool selectRoots)
{
    OQAssert(_snapshotDate.isValid());
    // Aborting also resets the model with no roots, so nothing from the previous snapshot stays
    // visible.
    abortAllRequests();
    _selectRoots = selectRoots;
    QList<OQRestoreFolderItemPtr> roots;
    QList<OQRestoreFolderItemPtr> deletedRoots;
    if (_backupFilter) {
        const auto filterItem = OQRestoreFilterItem::itemForBackupPlanWithId(_backupPlanInfo.id(), _backupFilter);
        for (const OQRestoreFolderItemPtr& root : filterItem->rootFolderItems()) {
            // Filter roots are detached from the filter item so parent walks stop at them. A root
            // whose path is not a directory on this machine now, for example a folder removed
            // since it was backed up, is treated as deleted.
            root->setParent(nullptr);
            root->setIsDeleted(!QFileInfo(root->fullPath()).isDir());
            (root->isDeleted() ? deletedRoots : roots).append(root);
        }
    } else {
        roots.append(OQRestoreFolderItem::rootItemForBackupPlanWithId(_backupPlanInfo.id(), nullptr));
    }
    // Every root gets the deleted-files setting and the initial selection before the reset, so the
    // first data() calls already see them.
    for (const OQRestoreFolderItemPtr& root : roots + deletedRoots) {
        root->setShowDeletedFiles(_showDeletedFiles);
        root->setIsSelected(selectRoots);
    }
    beginResetModel();
    _rootItems = roots;
    _deletedRootItems = deletedRoots;
    _shownRoots = allRootItems();
    endResetModel();
    // Hidden deleted roots are listed too, so their contents are ready when deleted files are
    // shown.
    for (const OQRestoreFolderItemPtr& root : roots + deletedRoots)
        requestListing(root.get());
    // expand() emits expanded, but the roots are already marked Asked, so rowExpanded does not
    // send a second request.
    for (const OQRestoreFolderItemPtr& root : std::as_const(_shownRoots))
        _filesOutlineView->expand(indexForItem(root.get()));
}

void OQRestoreFilesTreeViewController::requestListing(OQRestoreFolderItem* folder)
{
    // Marked Asked before sending, so rowExpanded and folderCollapsed see the request as under
    // way.
    folder->setChildrenLoaded(Asked);
    const QString requestId = OQKitStrings::generateGUID();
    // The request is recorded before the call, so a failed call's serviceLost also empties this
    // folder and reports it finished.
    _directoryContentsRequests[requestId].folder = folder;
    _target->restoreFilesTreeViewRequestBeginForFolderItem(this, folder);
    const QString path = folder->fullPath();
    // The newest snapshot held what the catalog holds now; an older one is asked for by its date.
    if (!oqServiceCall([&] {
            if (_snapshotIsNewest)
                commands()->requestDirectoryContents(
                    requestId, path, _backupPlanInfo.id(), _backupFilter, listingOptions);
            else
                commands()->requestDirectoryContentsAtDate(
                    requestId, path, _backupPlanInfo.id(), _backupFilter, _snapshotDate, listingOptions);
        }))
        serviceLost();
}

void OQRestoreFilesTreeViewController::requestVersions(const OQRestoreFolderItemPtr& item)
{
    item->setChildrenLoaded(Asked);
    const QString requestId = OQKitStrings::generateGUID();
    // The shared pointer held here keeps the file row alive until its versions arrive or the
    // request is dropped.
    _versionRequests.insert(requestId, item);
    const QString path = item->fullPath();
    if (!oqServiceCall([&] { commands()->requestVersions(requestId, path, _backupPlanInfo.id()); }))
        serviceLost();
}

OQRestoreFolderItemPtr OQRestoreFilesTreeViewController::itemFromRecord(
    const QVariantMap& record, OQRestoreFolderItem* folder, bool isFile) const
{
    const OQListedEntry entry(record);
    if (!isUsableName(entry.name()))
        return nullptr;
    // The item is parented to the listed folder; files take everything else from the entry, while
    // folders take only the deleted flag and the current deleted-files setting.
    auto item = std::make_shared<OQRestoreFolderItem>(entry.name(), folder);
    if (isFile) {
        entry.describeFile(*item);
    } else {
        item->setIsDeleted(entry.isDeleted());
        item->setShowDeletedFiles(_showDeletedFiles);
    }
    return item;
}

void OQRestoreFilesTreeViewController::directoryContentsNotification(
    const QString& requestId, const QList<QVariantMap>& files, const QList<QVariantMap>& directories, bool isLastBatch)
{
    // Batches for requests that were aborted, collapsed or forgotten are dropped here. Others are
    // queued, and forgetRequests discards the queue.
    if (!_directoryContentsRequests.contains(requestId))
        return;
    _batches.add(
        [this, requestId, files, directories, isLastBatch] { listBatch(requestId, files, directories, isLastBatch); });
}

void OQRestoreFilesTreeViewController::listBatch(
    const QString& requestId, const QList<QVariantMap>& files, const QList<QVariantMap>& directories, bool isLastBatch)
{
    const auto listing = _directoryContentsRequests.find(requestId);
    // Checked again because the request may have been dropped, or its last batch handled, while
    // this batch waited in the queue.
    if (listing == _directoryContentsRequests.end() || listing->lastBatchArrived)
        return;
    _notReachableLabel->hide();
    OQRestoreFolderItem* folder = listing->folder;
    OQTreeFolderItemList folders;
    OQTreeFolderItemList placedFiles;
    // Directories are handled before files, so each batch's folders come before its files in the
    // rows.
    for (const auto& [records, isFile] : { std::pair { &directories, false }, std::pair { &files, true } }) {
        for (const QVariantMap& record : *records) {
            const OQRestoreFolderItemPtr item = itemFromRecord(record, folder, isFile);
            if (!item)
                continue;
            QSet<QString>& seen = isFile ? listing->filesSeen : listing->foldersSeen;
            const qsizetype seenBefore = seen.size();
            // Duplicates are found per listing by relative path, separately for folders and files.
            // For example, if "a.txt" arrives in two batches, the second copy is skipped.
            seen.insert(item->relativePath());
            if (seen.size() == seenBefore)
                continue;
            // An inclusion root's deleted flag comes from whether its path is a directory locally
            // now, instead of from the service.
            if (!isFile && isInclusionRoot(item->fullPath()))
                item->setIsDeleted(!QFileInfo(item->fullPath()).isDir());
            if (isFile) {
                item->setTarget(this);
                placedFiles.append(item);
            } else {
                folders.append(item);
            }
        }
    }
    // The first rows show at once; later ones join them a few times a second, since every insertion
    // under an open folder costs the view a layout of all its rows.
    if (rowsBelow(folder) == 0) {
        insertIntoFolder(folder, folders, placedFiles);
    } else if (!folders.isEmpty() || !placedFiles.isEmpty()) {
        // Rows for a folder that already shows rows are added to that folder's pending lists, to
        // be placed by the timer or when its listing finishes.
        auto& pending = _pendingPlacements[folder];
        pending.first.append(folders);
        pending.second.append(placedFiles);
        if (!_placementsTimer.isActive())
            _placementsTimer.start();
    }
    if (isLastBatch) {
        listing->lastBatchArrived = true;
        // The seen sets are needed only while batches can still arrive for this listing.
        listing->foldersSeen.clear();
        listing->filesSeen.clear();
        finishListingIfDone(requestId);
    }
}

bool OQRestoreFilesTreeViewController::isInclusionRoot(const QString& path) const
{
    const OQFilterList& filters = _backupPlanInfo.inclusionFilters();
    // Matching is by exact path string against every inclusion filter's root directories.
    return std::any_of(filters.cbegin(), filters.cend(),
        [&path](const OQFilterPtr& filter) { return filter->rootDirectories().contains(path); });
}

bool OQRestoreFilesTreeViewController::isRoot(const OQTreeFolderItem* item) const
{
    // Compared by pointer against the shown roots only, so a hidden deleted root is not a root
    // here, and nothing under it is shown.
    return std::any_of(_shownRoots.cbegin(), _shownRoots.cend(),
        [item](const OQRestoreFolderItemPtr& root) { return root.get() == item; });
}

// Whether the item has a row: every node above it is shown, up to a root that is.
bool OQRestoreFilesTreeViewController::isShown(const OQTreeFolderItem* item) const
{
    // For example, a file under a deleted folder with deleted files hidden stops at that folder
    // and is not shown. The walk also fails when it runs past a parentless item that is not a
    // shown root.
    for (const OQTreeFolderItem* node = item; node; node = node->parent()) {
        if (isRoot(node))
            return true;
        if (node->isDeleted() && !_showDeletedFiles)
            return false;
    }
    return false;
}

// Adds a batch to a folder with one row insertion for its folders and one for its files.
void OQRestoreFilesTreeViewController::insertIntoFolder(
    OQRestoreFolderItem* folder, const OQTreeFolderItemList& folders, const OQTreeFolderItemList& files)
{
    const bool shown = isShown(folder);
    // For a folder without a row, items are still added but no rows are announced, because the
    // count below is forced to 0.
    const QModelIndex parent = shown ? indexForItem(folder) : QModelIndex();
    const auto visible = [this](const OQTreeFolderItemList& items) {
        return int(std::count_if(items.cbegin(), items.cend(),
            [this](const OQTreeFolderItemPtr& item) { return _showDeletedFiles || !item->isDeleted(); }));
    };
    if (!folders.isEmpty()) {
        const int count = shown ? visible(folders) : 0;
        // New folders go after the existing subfolders. For example, with 3 subfolders and 5
        // files, 2 new folders become rows 3–4 and the files move to rows 5–9; one new file then
        // becomes row 10.
        const int first = int(folder->numberOfChildren());
        if (count > 0)
            beginInsertRows(parent, first, first + count - 1);
        folder->addChildren(folders);
        if (count > 0)
            endInsertRows();
    }
    if (!files.isEmpty()) {
        const int count = shown ? visible(files) : 0;
        const int first = rowsBelow(folder);
        if (count > 0)
            beginInsertRows(parent, first, first + count - 1);
        for (const OQTreeFolderItemPtr& file : files)
            folder->addFileInFolder(file);
        if (count > 0)
            endInsertRows();
    }
    // After rows are added, the folder alone is re-sorted by the current column inside
    // changeLayout, so persistent indexes follow their items.
    if (_sortColumn >= 0 && (!folders.isEmpty() || !files.isEmpty()))
        changeLayout([&] { sortFolder(folder, false); });
}

void OQRestoreFilesTreeViewController::versionsNotification(
    const QString& requestId, const QList<QVariantMap>& versions)
{
    // take() removes the request; an unknown id gives a null row and is ignored.
    const OQRestoreFolderItemPtr row = _versionRequests.take(requestId);
    if (row)
        showVersionsOfRow(row.get(), versions);
}

// A file row opened: its versions stored by the snapshot date, newest first.
void OQRestoreFilesTreeViewController::showVersionsOfRow(OQRestoreFolderItem* row, const QList<QVariantMap>& records)
{
    row->setChildrenLoaded(Answered);
    QList<OQVersionInfo> versions = versionsOf(records);
    // Versions created after the snapshot date are not offered. Marking the row Answered first
    // means that with fewer than two versions left, hasChildren returns false and the repaint
    // removes the expander.
    versions.removeIf([this](const OQVersionInfo& version) { return version.versionCreationDate() > _snapshotDate; });
    if (versions.size() < 2 || !isShown(row)) {
        const QModelIndex index = isShown(row) ? indexForItem(row) : QModelIndex();
        if (index.isValid())
            emit dataChanged(index, index);
        return;
    }
    OQTreeFolderItemList choices;
    // The loop walks the list backwards, so versionsAgo is 0 for the last entry. For example, with
    // entries v0, v1 and v2, the choices are v2 (0), v1 (1) and v0 (2), in that order.
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        // Each choice is a child of the file row and carries the file's name; the radio cell and
        // versionName handle its display.
        auto choice = std::make_shared<OQRestoreFolderItem>(row->relativePath(), row);
        choice->setSizeInBytes(versions[i].originalSize());
        choice->setLastModifiedDate(versions[i].lastModifiedDate());
        choice->setVersionId(versions[i].id());
        choice->setIsVersion(true);
        choice->setIsFile(true);
        choice->setVersionsAgo(int(versions.size() - 1 - i));
        choice->setIsSelected(false);
        choices.append(choice);
    }
    beginInsertRows(indexForItem(row), 0, int(choices.size()) - 1);
    row->addChildren(choices);
    endInsertRows();
    // A checked file row selects its first choice at once and takes that choice's size, date and
    // id; the choices' radio states are then repainted.
    if (row->isSelected()) {
        fileItemWasChecked(row);
        emitShownRowsChanged(row);
    }
}

void OQRestoreFilesTreeViewController::flushPlacements()
{
    // The map is emptied before placing, so each folder's collected rows are inserted once in this
    // flush.
    const auto placements = std::exchange(_pendingPlacements, {});
    for (auto placement = placements.cbegin(); placement != placements.cend(); ++placement)
        insertIntoFolder(placement.key(), placement->first, placement->second);
}

void OQRestoreFilesTreeViewController::finishListingIfDone(const QString& listingId)
{
    const auto listing = _directoryContentsRequests.constFind(listingId);
    if (listing == _directoryContentsRequests.cend() || !listing->lastBatchArrived)
        return;
    OQRestoreFolderItem* folder = listing->folder;
    // The entry is erased first, so the count given to the target below leaves this listing out.
    _directoryContentsRequests.erase(listing);
    // Rows still waiting for the timer are placed now, so the folder is complete before it is
    // marked loaded.
    if (_pendingPlacements.contains(folder)) {
        const auto placed = _pendingPlacements.take(folder);
        insertIntoFolder(folder, placed.first, placed.second);
    }
    folder->setIsLoaded(true);
    folder->setChildrenLoaded(Answered);
    if (isShown(folder)) {
        // The expander goes when the folder turned out empty.
        const QModelIndex index = indexForItem(folder);
        emit dataChanged(index, index);
    }
    // The last argument is the number of listings still open; 0 means every listing has ended.
    _target->restoreFilesTreeViewRequestFinishedForFolderItem(this, folder, int(_directoryContentsRequests.size()));
}

void OQRestoreFilesTreeViewController::abortVersionRequest(const QString& requestId)
{
    oqServiceCall([&] { commands()->abortVersionsRequest(requestId); });
}

// Forgets a listing; with abort, the service is told to stop.
void OQRestoreFilesTreeViewController::dropListing(QString listingId, bool abort)
{
    // take() on an unknown id gives a default Listing; the service is asked to stop only if it may
    // still send batches.
    const Listing listing = _directoryContentsRequests.take(listingId);
    if (abort && !listing.lastBatchArrived)
        oqServiceCall([&] { commands()->abortDirectoryContentsRequest(listingId); });
    // Rows collected for the folder are discarded with the listing.
    _pendingPlacements.remove(listing.folder);
}

// Closing a folder whose listing is under way stops it; the folder is listed afresh when opened again.
void OQRestoreFilesTreeViewController::folderCollapsed(const QModelIndex& index)
{
    auto* item = restoreItem(itemForIndex(index));
    // Only a request still under way is acted on; a loaded folder keeps its rows when collapsed.
    if (!item || item->childrenLoaded() != Asked)
        return;
    if (item->isFile()) {
        for (auto request = _versionRequests.begin(); request != _versionRequests.end(); ++request) {
            if (request->get() == item) {
                abortVersionRequest(request.key());
                // The row goes back to NotAsked, so opening it again asks for versions afresh.
                _versionRequests.erase(request);
                break;
            }
        }
        item->setChildrenLoaded(NotAsked);
        return;
    }
    for (auto listing = _directoryContentsRequests.cbegin(); listing != _directoryContentsRequests.cend(); ++listing) {
        if (listing->folder == item) {
            dropListing(listing.key(), true);
            break;
        }
    }
    // Rows that were already shown are removed and the folder goes back to NotAsked, ready for a
    // fresh listing.
    emptyFolder(item);
    _target->restoreFilesTreeViewRequestFinishedForFolderItem(this, item, int(_directoryContentsRequests.size()));
}

void OQRestoreFilesTreeViewController::emptyFolder(OQRestoreFolderItem* folder)
{
    const int rows = rowsBelow(folder);
    // Rows are announced as removed only when the folder has rows and they are visible.
    const bool shown = rows > 0 && isShown(folder);
    if (shown)
        beginRemoveRows(indexForItem(folder), 0, rows - 1);
    folder->removeAllContents();
    folder->setChildrenLoaded(NotAsked);
    if (shown)
        endRemoveRows();
}

void OQRestoreFilesTreeViewController::abortAllRequests()
{
    for (auto listing = _directoryContentsRequests.cbegin(); listing != _directoryContentsRequests.cend(); ++listing) {
        // Only listings still sending are aborted; every version request is aborted, since one
        // stays recorded until its answer arrives.
        if (!listing->lastBatchArrived) {
            const QString requestId = listing.key();
            oqServiceCall([&] { commands()->abortDirectoryContentsRequest(requestId); });
        }
    }
    for (auto request = _versionRequests.cbegin(); request != _versionRequests.cend(); ++request)
        abortVersionRequest(request.key());
    forgetRequests();
    beginResetModel();
    _rootItems.clear();
    _deletedRootItems.clear();
    _shownRoots.clear();
    endResetModel();
}

// Nothing more is awaited: the requests and what waits to be placed.
void OQRestoreFilesTreeViewController::forgetRequests()
{
    _directoryContentsRequests.clear();
    _versionRequests.clear();
    _pendingPlacements.clear();
    _batches.clear();
}

// The service went away or refused a request: nothing more comes for what was under way. Folders
// that were being listed are emptied so that opening them again lists them afresh.
void OQRestoreFilesTreeViewController::serviceLost()
{
    // The listings are copied before forgetRequests clears them, because their folders still have
    // to be emptied and reported.
    const QList<Listing> listings = _directoryContentsRequests.values();
    // Version rows go back to NotAsked so that opening them again asks once more.
    for (const OQRestoreFolderItemPtr& row : std::as_const(_versionRequests))
        row->setChildrenLoaded(NotAsked);
    forgetRequests();
    for (const Listing& listing : listings)
        emptyFolder(listing.folder);
    _notReachableLabel->show();
    for (const Listing& listing : listings)
        _target->restoreFilesTreeViewRequestFinishedForFolderItem(this, listing.folder, 0);
    _target->restoreFilesTreeViewDestinationIsNotReachable(this);
}

void OQRestoreFilesTreeViewController::close()
{
    abortAllRequests();
    _lastModifRefreshTimer.stop();
    // Resetting the registration stops dispatcher notifications; the observer is removed so a
    // later service death does not reach serviceLost.
    _registration.reset();
    OQNotificationCenter::defaultCenter()->removeObserver(this);
}

void OQRestoreFilesTreeViewController::refreshDay()
{
    // The Julian day number changes once per calendar day, so the repaint happens once per day and
    // not on every tick.
    const qint64 day = QDate::currentDate().toJulianDay();
    if (day == _checkedDay)
        return;
    _checkedDay = day;
    refreshTreeView();
}

void OQRestoreFilesTreeViewController::refreshTreeView()
{
    emitShownRowsChanged(nullptr);
}

void OQRestoreFilesTreeViewController::setShowDeletedFiles(bool showDeletedFiles)
{
    // Inside changeLayout, rows that disappear with deleted items hidden get invalid persistent
    // indexes, and the rest are remapped to their new rows.
    changeLayout([&] {
        _showDeletedFiles = showDeletedFiles;
        for (const OQRestoreFolderItemPtr& root : _rootItems + _deletedRootItems)
            root->setShowDeletedFiles(showDeletedFiles);
        _shownRoots = allRootItems();
    });
    // Files do not hear of it from their folders; version rows carry it for their choices.
}

// ---- The model

OQTreeFolderItem* OQRestoreFilesTreeViewController::itemForIndex(const QModelIndex& index) const
{
    // An index from another model gives null; the internal pointer is the raw item pointer that
    // createIndex stored.
    return index.isValid() && index.model() == this ? static_cast<OQTreeFolderItem*>(index.internalPointer()) : nullptr;
}

int OQRestoreFilesTreeViewController::rowsBelow(const OQTreeFolderItem* node) const
{
    // Child folders take rows 0…c−1 and files take the rows after them.
    return int(node->numberOfChildren() + node->numberOfFilesInFolder());
}

OQTreeFolderItemPtr OQRestoreFilesTreeViewController::rowItem(const OQTreeFolderItem* node, int row) const
{
    if (!node)
        return row >= 0 && row < _shownRoots.size() ? _shownRoots.at(row) : nullptr;
    const qsizetype children = node->numberOfChildren();
    // For example, with 2 child folders and 3 files, row 3 is fileAtIndex(1).
    return row < children ? node->childAtIndex(row) : node->fileAtIndex(row - children);
}

int OQRestoreFilesTreeViewController::rowOfItem(const OQTreeFolderItem* item) const
{
    // Roots are found by their position in _shownRoots; a parentless item that is not among them
    // has no row.
    for (int row = 0; row < _shownRoots.size(); ++row)
        if (_shownRoots.at(row).get() == item)
            return row;
    const OQTreeFolderItem* parent = item->parent();
    if (!parent)
        return -1;
    const auto* restore = restoreItem(item);
    const int hint = restore->rowHint();
    // The hint cached by index() or an earlier search makes the common case constant time; the
    // linear search below runs only when the hint is stale.
    if (const OQTreeFolderItemPtr atHint = rowItem(parent, hint); atHint && atHint.get() == item)
        return hint;
    const OQTreeFolderItemList children = parent->children();
    const OQTreeFolderItemList files = parent->filesInFolder();
    for (const auto& [items, offset] : { std::pair { &children, 0 }, std::pair { &files, int(children.size()) } }) {
        for (int row = 0; row < items->size(); ++row) {
            if (items->at(row).get() == item) {
                restore->setRowHint(offset + row);
                return offset + row;
            }
        }
    }
    return -1;
}

QModelIndex OQRestoreFilesTreeViewController::indexForItem(const OQTreeFolderItem* item, int column) const
{
    const int row = item ? rowOfItem(item) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, column, item);
}

QModelIndex OQRestoreFilesTreeViewController::index(int row, int column, const QModelIndex& parent) const
{
    // Rows exist only under name-column parents, so indexes under the size or date columns are
    // invalid.
    if (row < 0 || column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != NameColumn))
        return QModelIndex();
    const OQTreeFolderItemPtr item = rowItem(itemForIndex(parent), row);
    if (!item)
        return QModelIndex();
    // The row is cached on the item so that parent() and indexForItem find it without searching.
    restoreItem(item.get())->setRowHint(row);
    return createIndex(row, column, item.get());
}

QModelIndex OQRestoreFilesTreeViewController::parent(const QModelIndex& child) const
{
    const OQTreeFolderItem* item = itemForIndex(child);
    // Roots have no parent index even if the item has a parent object.
    if (!item || isRoot(item) || !item->parent())
        return QModelIndex();
    return indexForItem(item->parent());
}

int OQRestoreFilesTreeViewController::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(_shownRoots.size());
    if (parent.column() != NameColumn)
        return 0;
    // Only name-column indexes have rows below them.
    return rowsBelow(itemForIndex(parent));
}

int OQRestoreFilesTreeViewController::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool OQRestoreFilesTreeViewController::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !_shownRoots.isEmpty();
    if (parent.column() != NameColumn)
        return false;
    const auto* item = restoreItem(itemForIndex(parent));
    if (rowsBelow(item) > 0)
        return true;
    if (item->childrenLoaded() == Answered)
        return false;
    // Not listed yet: a folder may hold something, a file may have several versions.
    return item->isFile() ? item->hasMultipleVersions() && !item->hasVersionName() : true;
}

// What an opened row shows is asked for then, not before: a folder's contents, a file's versions.
void OQRestoreFilesTreeViewController::rowExpanded(const QModelIndex& index)
{
    const auto* item = restoreItem(itemForIndex(index));
    // Requests are sent only for rows never asked. Single-version files and version rows have
    // nothing to list.
    if (!item || item->childrenLoaded() != NotAsked || (item->isFile() && !item->hasMultipleVersions())
        || item->hasVersionName())
        return;
    // The shared pointer is taken from the tree because _versionRequests keeps ownership of the
    // file row; itemForIndex gives only a raw pointer.
    const OQTreeFolderItemPtr shared = rowItem(itemForIndex(index.parent()), index.row());
    auto* restore = restoreItem(shared.get());
    if (restore->isFile())
        requestVersions(std::static_pointer_cast<OQRestoreFolderItem>(shared));
    else
        requestListing(restore);
}

QVariant OQRestoreFilesTreeViewController::data(const QModelIndex& index, int role) const
{
    const auto* item = restoreItem(itemForIndex(index));
    if (!item)
        return QVariant();
    switch (index.column()) {
    case NameColumn:
        switch (role) {
        case Qt::DisplayRole:
            return item->hasVersionName() ? item->versionName() : item->relativePath();
        case Qt::FontRole: {
            QFont font = _filesOutlineView->font();
            // Folders are bold and deleted items are struck through.
            font.setBold(!item->isFile());
            font.setStrikeOut(item->isDeleted());
            return font;
        }
        case Qt::CheckStateRole:
            if (!item->isSelected())
                return Qt::Unchecked;
            // A checked folder with any unchecked item below it reports PartiallyChecked; files
            // are plain Checked.
            return !item->isFile() && holdsUncheckedItem(*item) ? Qt::PartiallyChecked : Qt::Checked;
        case OQTreeFolderItemCell::TreeFolderItemRole:
            // This role hands the raw item to OQTreeFolderItemCell; the const_cast is needed
            // because the role carries a non-const pointer.
            return QVariant::fromValue(const_cast<OQTreeFolderItem*>(static_cast<const OQTreeFolderItem*>(item)));
        case IsRadioRole:
            // The delegate picks the radio cell for version rows through this role.
            return item->hasVersionName();
        case Qt::ToolTipRole:
            // Version rows carry no path tooltip.
            return item->hasVersionName() ? QVariant() : QVariant(item->fullPath());
        default:
            return QVariant();
        }
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return item->isFile() ? item->sizeDescription() : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case LastModifiedColumn:
        if (role == Qt::DisplayRole)
            return item->isFile() ? item->lastModifiedDateDescription() : QString();
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags OQRestoreFilesTreeViewController::flags(const QModelIndex& index) const
{
    if (!itemForIndex(index))
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the name column has a check box.
    return index.column() == NameColumn ? flags | Qt::ItemIsUserCheckable : flags;
}

QVariant OQRestoreFilesTreeViewController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case LastModifiedColumn:
        return tr("Date Modified");
    default:
        return QVariant();
    }
}

void OQRestoreFilesTreeViewController::changeLayout(const std::function<void()>& change)
{
    // The signal is emitted before the persistent indexes are read, as views may react to it. Each
    // index is kept as an item and column, then rebuilt after the change; items no longer shown
    // map to an invalid index.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<std::pair<OQTreeFolderItem*, int>> items;
    items.reserve(before.size());
    for (const QModelIndex& index : before)
        items.append({ itemForIndex(index), index.column() });
    change();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [item, column] : items)
        after.append(item && isShown(item) ? indexForItem(item, column) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void OQRestoreFilesTreeViewController::sort(int column, Qt::SortOrder order)
{
    // Out-of-range columns, including -1, leave the current sort untouched.
    if (column < 0 || column >= ColumnCount)
        return;
    _sortColumn = column;
    _sortOrder = order;
    changeLayout([&] {
        // Hidden deleted roots are sorted too, so they are already in order when shown.
        for (const OQRestoreFolderItemPtr& root : _rootItems + _deletedRootItems)
            sortFolder(root.get(), true);
    });
}

void OQRestoreFilesTreeViewController::sortFolder(OQRestoreFolderItem* folder, bool recursive)
{
    const bool descending = _sortOrder == Qt::DescendingOrder;
    // A column with no case here, or no sort column set, leaves the folder as it is.
    switch (_sortColumn) {
    case NameColumn:
        folder->sortFilesInFolderByRelativePathRecursive(recursive, descending);
        break;
    case SizeColumn:
        folder->sortFilesInFolderBySizeInBytesRecursive(recursive, descending);
        break;
    case LastModifiedColumn:
        folder->sortFilesInFolderByLastModifiedDateRecursive(recursive, descending);
        break;
    default:
        break;
    }
}

// ---- Checking

bool OQRestoreFilesTreeViewController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    auto* item = restoreItem(itemForIndex(index));
    // Only check-state edits in the name column are accepted.
    if (!item || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    if (value.toInt() != Qt::Unchecked) {
        item->checkTreeFolderItem();
        if (item->hasVersionName()) {
            // Versions are radio choices: the one clicked is the file row's version.
            auto* row = restoreItem(item->parent());
            for (const OQTreeFolderItemPtr& choice : row->children())
                choice->setIsSelected(false);
            item->setIsSelected(true);
            // The file row takes the chosen version's size, date and id, and the file row is
            // repainted with its choices.
            takeVersion(row, *item);
            emitCheckStatesChanged(row);
        } else {
            emitCheckStatesChanged(item);
        }
        _target->treeFolderItemWasChecked(item);
        return true;
    }
    // Clicking a selected radio choice cannot unselect it, so that edit is refused.
    if (item->hasVersionName())
        return false;
    item->uncheckTreeFolderItem();
    emitCheckStatesChanged(item);
    // The second argument is true when no root remains checked after this uncheck.
    _target->treeFolderItemWasUnchecked(item, !anyRootChecked());
    return true;
}

// A checked folder with something unchecked below it shows mixed: checking spreads up to a folder
// from any one of its items.
bool OQRestoreFilesTreeViewController::holdsUncheckedItem(const OQTreeFolderItem& folder)
{
    // For example, checked folder A with all files checked, holding checked folder B with one
    // unchecked file, reports true through the recursion into B.
    const OQTreeFolderItemList files = folder.filesInFolder();
    if (std::any_of(files.cbegin(), files.cend(), [](const OQTreeFolderItemPtr& file) { return !file->isSelected(); }))
        return true;
    const OQTreeFolderItemList children = folder.children();
    return std::any_of(children.cbegin(), children.cend(),
        [](const OQTreeFolderItemPtr& child) { return !child->isSelected() || holdsUncheckedItem(*child); });
}

bool OQRestoreFilesTreeViewController::anyRootChecked() const
{
    // Hidden deleted roots are left out, so a check under them does not count while deleted files
    // are hidden.
    const QList<OQRestoreFolderItemPtr> roots = allRootItems();
    return std::any_of(
        roots.cbegin(), roots.cend(), [](const OQRestoreFolderItemPtr& root) { return root->isSelected(); });
}

void OQRestoreFilesTreeViewController::fileItemWasChecked(OQTreeFolderItem* item)
{
    auto* row = restoreItem(item);
    const OQTreeFolderItemList choices = row->children();
    for (const OQTreeFolderItemPtr& choice : choices)
        choice->setIsSelected(false);
    // A row with no choices keeps its own size, date and id.
    if (choices.isEmpty())
        return;
    // The first choice is the one with versionsAgo 0, so checking a file selects that version.
    takeVersion(row, *restoreItem(choices.constFirst().get()));
    choices.constFirst()->setIsSelected(true);
}

void OQRestoreFilesTreeViewController::fileItemWasUnchecked(OQTreeFolderItem* item)
{
    auto* row = restoreItem(item);
    const OQTreeFolderItemList choices = row->children();
    for (const OQTreeFolderItemPtr& choice : choices)
        choice->setIsSelected(false);
    // Every choice is cleared, but the row still shows the first choice's size, date and id.
    if (!choices.isEmpty())
        takeVersion(row, *restoreItem(choices.constFirst().get()));
}

// The item's row and those of its ancestors, then every row below it: one change per folder.
void OQRestoreFilesTreeViewController::emitCheckStatesChanged(OQTreeFolderItem* item)
{
    // A hidden item has no row to repaint.
    if (!isShown(item))
        return;
    // The walk stops at a shown root, or at the first ancestor without a row.
    for (const OQTreeFolderItem* node = item; node; node = isRoot(node) ? nullptr : node->parent()) {
        const QModelIndex first = indexForItem(node, NameColumn);
        if (!first.isValid())
            break;
        emit dataChanged(first, first.siblingAtColumn(LastModifiedColumn));
    }
    emitShownRowsChanged(item);
}

// A folder can hold 100,000 rows, and the view walks every row of a range it is told of; rows it does
// not show are drawn from their items when they come into sight, so only the rows on screen are told
// of: those below `node`, or every one without it.
void OQRestoreFilesTreeViewController::emitShownRowsChanged(const OQTreeFolderItem* node)
{
    // A node that is empty or collapsed has no visible rows below it.
    if (node && (rowsBelow(node) == 0 || !_filesOutlineView->isExpanded(indexForItem(node))))
        return;
    const QRect area = _filesOutlineView->viewport()->rect();
    // The rows are walked from the viewport's top row down, through expanded rows only, until a
    // row starts below the viewport's bottom edge.
    for (QModelIndex row = _filesOutlineView->indexAt(area.topLeft());
         row.isValid() && _filesOutlineView->visualRect(row).top() <= area.bottom();
         row = _filesOutlineView->indexBelow(row)) {
        if (!node || isBelow(itemForIndex(row), node))
            emit dataChanged(row, row.siblingAtColumn(LastModifiedColumn));
    }
}

bool OQRestoreFilesTreeViewController::isBelow(const OQTreeFolderItem* item, const OQTreeFolderItem* node)
{
    // Only strict descendants count; the item itself is not below itself.
    for (const OQTreeFolderItem* above = item ? item->parent() : nullptr; above; above = above->parent())
        if (above == node)
            return true;
    return false;
}
