/*
 * Serves as the item model of the search outline. It holds one row for the backup plan, the search
 * results below that row, and below each result the versions of its file, which are fetched only
 * when the result is opened. searchForKeyword resets the model and sends one search. Result
 * batches are matched to _searchRequest, queued in _batches and added by takeResults, while
 * requestVersions and versionsNotification fill in versions through _versionRequests. The target
 * hears searchRequestEnd once the last batch has come and no version request is pending. Checking
 * treats a result's versions as radio choices, and the result takes over the chosen version's
 * size, date and id; a descending sort is only a reversed mapping of rows onto the results list.
 */
#include "restore/OQSearchViewController.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQVersionInfo.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "plans/OQCheckOutlineView.h"
#include "plans/OQTreeFolderItemCell.h"
#include "platform/OQException.h"
#include "restore/OQListedEntry.h"
#include "restore/OQRestoreFilesTreeCell.h"
#include "restore/OQRestoreFilesTreeViewController.h"
#include "service/OQDaemonProxy.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QVBoxLayout>

namespace {

// Null for items of any other type.
OQRestoreFolderItem* restoreItem(OQTreeFolderItem* item)
{
    return dynamic_cast<OQRestoreFolderItem*>(item);
}

// What a version shows for its file: its size, date and id.
void takeVersion(OQRestoreFolderItem* result, const OQRestoreFolderItem& version)
{
    result->setSizeInBytes(version.sizeInBytes());
    result->setLastModifiedDate(version.lastModifiedDate());
    result->setVersionId(version.versionId());
}

// The folder part of a path: "/a/b/c.txt" gives "/a/b".
QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace

std::unique_ptr<OQSearchViewController> OQSearchViewController::searchViewControllerForBackupPlan(
    const OQBackupPlanInfo& backupPlanInfo, OQSearchViewControllerTarget* target, OQDaemonCommands* commands,
    OQDaemonNotificationsDispatcher* dispatcher)
{
    // A target is required: the view's signal handlers below call it directly.
    OQAssertWithText(target, "target != nil");
    return std::unique_ptr<OQSearchViewController>(
        new OQSearchViewController(backupPlanInfo, target, commands, dispatcher));
}

OQSearchViewController::OQSearchViewController(const OQBackupPlanInfo& backupPlanInfo,
    OQSearchViewControllerTarget* target, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
    : _backupPlanInfo(backupPlanInfo)
    , _target(target)
    , _commands(commands)
    , _registration(
          this, dispatcher ? dispatcher : OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher())
{
    // The view has no parent; the destructor deletes it, and the outline view with it.
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    _searchFilesOutlineView = new OQCheckOutlineView(view);
    _searchFilesOutlineView->setObjectName(QStringLiteral("searchFilesOutlineView"));
    _searchFilesOutlineView->setUniformRowHeights(false);
    _searchFilesOutlineView->setExpandsOnDoubleClick(false);
    _searchFilesOutlineView->setItemDelegate(new OQRestoreFilesTreeCell(_searchFilesOutlineView));
    _searchFilesOutlineView->setModel(this);
    // A sort indicator of -1 marks no column as sorted, and sort ignores column -1, so results
    // keep their arrival order until a header is clicked.
    _searchFilesOutlineView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    _searchFilesOutlineView->setSortingEnabled(true);
    _searchFilesOutlineView->header()->setStretchLastSection(false);
    // The name column takes the spare width; the other columns start at fixed widths.
    _searchFilesOutlineView->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    _searchFilesOutlineView->header()->resizeSection(LocationColumn, 220);
    _searchFilesOutlineView->header()->resizeSection(SizeColumn, 80);
    _searchFilesOutlineView->header()->resizeSection(LastModifiedColumn, 190);
    layout->addWidget(_searchFilesOutlineView);
    _view = view;

    // Opening a result is what asks for its versions.
    connect(_searchFilesOutlineView, &QTreeView::expanded, this, &OQSearchViewController::requestVersions);
    connect(_searchFilesOutlineView, &OQCheckOutlineView::doubleAction, this, [this](OQCheckOutlineView* outline) {
        // Double-click toggles expansion only for rows that have a parent, that is results and
        // versions; the plan row is left as it is.
        const QModelIndex row = outline->currentIndex().siblingAtColumn(NameColumn);
        if (row.isValid() && row.parent().isValid())
            outline->setExpanded(row, !outline->isExpanded(row));
    });
    connect(_searchFilesOutlineView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { _target->treeFolderItemWasSelected(itemForIndex(current), this); });
}

OQSearchViewController::~OQSearchViewController()
{
    delete _view;
}

QWidget* OQSearchViewController::view() const
{
    return _view;
}

OQDaemonCommands* OQSearchViewController::commands() const
{
    // The injected commands, or the shared daemon proxy when none was given.
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

// ---- Searching

void OQSearchViewController::searchForKeyword(const QString& keyword, bool showDeletedFiles)
{
    _lastSearchKeyword = keyword;
    // Earlier requests are aborted and forgotten first, so their late notifications no longer
    // match and their queued batches are dropped.
    abortAll();
    // A new id for this search; notifications carrying any other id are ignored.
    _searchRequest = OQKitStrings::generateGUID();
    _lastBatchArrived = false;
    // The reset replaces the plan row with a fresh one, dropping every earlier result and version.
    beginResetModel();
    _backupPlanItem = OQRestoreBackupPlanItem::itemForBackupPlan(_backupPlanInfo, false);
    endResetModel();
    _target->searchRequestBegin(this);
    const QString requestId = _searchRequest;
    const int options = showDeletedFiles ? searchOptionsWithDeleted : searchOptions;
    if (!oqServiceCall([&] { commands()->search(requestId, keyword, _backupPlanInfo.id(), options); })) {
        // Nothing will come: the search is over, with no result.
        _searchRequest.clear();
        _lastBatchArrived = true;
        _target->searchRequestEnd(this);
    }
}

void OQSearchViewController::abortAll()
{
    // The search is aborted only while its id is set, which is until its last batch has come.
    if (!_searchRequest.isEmpty()) {
        const QString requestId = _searchRequest;
        oqServiceCall([&] { commands()->abortSearchRequest(requestId); });
    }
    // Each pending version request is aborted by its id.
    for (auto request = _versionRequests.cbegin(); request != _versionRequests.cend(); ++request) {
        const QString requestId = request.key();
        oqServiceCall([&] { commands()->abortVersionsRequest(requestId); });
    }
    _versionRequests.clear();
    _searchRequest.clear();
    // Dropping the queued batches keeps results of an aborted search out of the model.
    _batches.clear();
}

void OQSearchViewController::searchResultsNotification(
    const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch)
{
    // Only the current search's notifications are taken, and only while the plan row exists.
    if (requestId.isEmpty() || requestId != _searchRequest || !_backupPlanItem)
        return;
    // Batches are not added here: they are queued and added later by takeResults, which checks the
    // id again.
    _batches.add([this, requestId, files, isLastBatch] { takeResults(requestId, files, isLastBatch); });
}

void OQSearchViewController::takeResults(const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch)
{
    // The search may have been replaced while the batch waited.
    if (requestId != _searchRequest || !_backupPlanItem)
        return;
    // Results are built first so that all rows of a batch go in with one insertion.
    OQTreeFolderItemList results;
    results.reserve(files.size());
    for (const QVariantMap& record : files) {
        const OQListedEntry entry(record);
        const QString& name = entry.name();
        const QString& folder = entry.folderPath();
        // A record is skipped when it has no name, has a slash in its name, or has a folder that
        // is not absolute.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || !folder.startsWith(QLatin1Char('/')))
            continue;
        // Folder "/Users/a" and name "n.txt" give "/Users/a/n.txt"; folder "/" gives "/n.txt"
        // without a doubled slash.
        const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
        // Each result is a root item with its absolute path, placed below the plan row, with no
        // filter.
        auto result = std::make_shared<OQRestoreFolderItem>(
            path, _backupPlanItem.get(), _backupPlanInfo.id(), true, OQFilterPtr());
        entry.describeFile(*result);
        // With showDeletedFiles set, children() of the result leaves out none of its versions as
        // deleted.
        result->setShowDeletedFiles(true);
        result->setTarget(this);
        results.append(result);
    }
    if (!results.isEmpty()) {
        const int count = int(_backupPlanItem->numberOfFilesInFolder());
        // Descending rows are reversed, so the new files, appended at the end of the list, appear
        // at the top. Example: with 3 results shown and 2 new ones, ascending inserts rows 3 to 4
        // and descending inserts rows 0 to 1.
        const int first = _searchFilesSortDescending ? 0 : count;
        beginInsertRows(rootIndex(), first, first + int(results.size()) - 1);
        for (const OQTreeFolderItemPtr& result : std::as_const(results))
            _backupPlanItem->addFileInFolder(result);
        endInsertRows();
        // A chosen sort column is applied again so the new rows take their places; changeLayout
        // moves the persistent indexes with them.
        if (_searchFilesLastColumn >= 0)
            changeLayout([this] { sortResults(); });
        // The first batch opens the plan row.
        if (count == 0)
            _searchFilesOutlineView->expand(rootIndex());
    }
    if (isLastBatch) {
        _lastBatchArrived = true;
        // The id is cleared because the search has nothing left to abort.
        _searchRequest.clear();
        endSearchIfDone();
    }
}

void OQSearchViewController::endSearchIfDone()
{
    // Pending version requests keep the search reported as running.
    if (_lastBatchArrived && _versionRequests.isEmpty())
        _target->searchRequestEnd(this);
}

// Versions are asked for when a result is opened, not for every result shown.
void OQSearchViewController::requestVersions(const QModelIndex& index)
{
    auto* result = restoreItem(itemForIndex(index));
    // Only results with several versions are asked for, and only once: childrenLoaded is 0 before
    // asking, 1 while the request runs and 2 once versions have arrived.
    if (!result || result->hasVersionName() || !result->hasMultipleVersions() || result->childrenLoaded() != 0)
        return;
    result->setChildrenLoaded(1);
    const QString requestId = OQKitStrings::generateGUID();
    const QString path = result->fullPath();
    // The shared pointer is looked up among the results and kept in _versionRequests, so the
    // result stays alive while the request is pending.
    for (const OQTreeFolderItemPtr& file : _backupPlanItem->filesInFolder()) {
        if (file.get() == result) {
            _versionRequests.insert(requestId, std::static_pointer_cast<OQRestoreFolderItem>(file));
            break;
        }
    }
    if (!oqServiceCall([&] { commands()->requestVersions(requestId, path, _backupPlanInfo.id()); })) {
        // A refused call puts the result back to 0, so opening it again retries.
        _versionRequests.remove(requestId);
        result->setChildrenLoaded(0);
    }
}

void OQSearchViewController::versionsNotification(const QString& requestId, const QList<QVariantMap>& versions)
{
    // take removes the entry; an unknown id, such as one cleared by a new search, is ignored.
    const OQRestoreFolderItemPtr result = _versionRequests.take(requestId);
    if (!result)
        return;
    result->setChildrenLoaded(2);
    OQTreeFolderItemList choices;
    // The list is read from its end, so the last entry becomes row 0 with versionsAgo 0. With
    // three versions v0, v1 and v2, the rows are v2 (0), v1 (1) and v0 (2).
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        const OQVersionInfo info(versions.at(i));
        // Each version row shares the result's relative path and is a file row with its own
        // version id, unticked.
        auto choice = std::make_shared<OQRestoreFolderItem>(
            result->relativePath(), result.get(), _backupPlanInfo.id(), false, OQFilterPtr());
        choice->setSizeInBytes(info.originalSize());
        choice->setLastModifiedDate(info.lastModifiedDate());
        choice->setVersionId(info.id());
        choice->setIsVersion(true);
        choice->setIsFile(true);
        choice->setVersionsAgo(int(versions.size() - 1 - i));
        choice->setIsSelected(false);
        choices.append(choice);
    }
    // Versions are added only while the result is still in the model; otherwise they are dropped.
    const QModelIndex parent = resultIndex(result.get());
    if (!choices.isEmpty() && parent.isValid()) {
        beginInsertRows(parent, 0, int(choices.size()) - 1);
        result->addChildren(choices);
        endInsertRows();
        // A checked result ticks its newest version and takes that version's size, date and id;
        // the result row and its versions are repainted.
        if (result->isSelected()) {
            fileItemWasChecked(result.get());
            emit dataChanged(index(0, NameColumn, parent), index(int(choices.size()) - 1, ColumnCount - 1, parent));
            emit dataChanged(parent, parent.siblingAtColumn(ColumnCount - 1));
        }
    } else if (parent.isValid()) {
        emit dataChanged(parent, parent);
    }
    // This may have been the last pending request the search was waiting on.
    endSearchIfDone();
}

void OQSearchViewController::close()
{
    // Aborts everything in flight and stops notifications; the model keeps its rows.
    abortAll();
    _registration.reset();
}

void OQSearchViewController::refreshOutlineView()
{
    if (!_backupPlanItem)
        return;
    // Repaints every row: the plan row, all results, and each result's version rows.
    emit dataChanged(rootIndex(), rootIndex(ColumnCount - 1));
    const int results = rowCount(rootIndex());
    if (results > 0)
        emit dataChanged(index(0, 0, rootIndex()), index(results - 1, ColumnCount - 1, rootIndex()));
    for (int row = 0; row < results; ++row) {
        const QModelIndex result = index(row, 0, rootIndex());
        if (const int versions = rowCount(result); versions > 0)
            emit dataChanged(index(0, 0, result), index(versions - 1, ColumnCount - 1, result));
    }
}

// ---- Checking

void OQSearchViewController::fileItemWasChecked(OQTreeFolderItem* item)
{
    // Checking a result ticks its newest version.
    if (OQTreeFolderItem* newest = resetVersionChoice(item))
        newest->setIsSelected(true);
}

void OQSearchViewController::fileItemWasUnchecked(OQTreeFolderItem* item)
{
    // Unchecking leaves no version ticked, but the result still takes the newest version's values
    // back.
    resetVersionChoice(item);
}

// A result checked or unchecked as a whole goes back to its newest version, with no version ticked;
// that version, if the result has versions.
OQTreeFolderItem* OQSearchViewController::resetVersionChoice(OQTreeFolderItem* item)
{
    auto* result = restoreItem(item);
    // Items that are not restore items have no versions to reset.
    if (!result)
        return nullptr;
    const OQTreeFolderItemList choices = result->children();
    for (const OQTreeFolderItemPtr& choice : choices)
        choice->setIsSelected(false);
    if (choices.isEmpty())
        return nullptr;
    // The first child is the newest version, row 0 as versionsNotification builds them; the result
    // takes its size, date and id.
    takeVersion(result, *restoreItem(choices.constFirst().get()));
    return choices.constFirst().get();
}

bool OQSearchViewController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    OQTreeFolderItem* item = itemForIndex(index);
    auto* file = restoreItem(item);
    // Only check-state edits on the name column of restore rows are handled.
    if (!file || role != Qt::CheckStateRole || index.column() != NameColumn)
        return false;
    // The row to repaint: for a version its result, otherwise the row itself.
    const QModelIndex result = file->hasVersionName() ? index.parent() : index;
    if (value.toInt() != Qt::Unchecked) {
        if (file->hasVersionName()) {
            // Versions are radio choices: the one clicked is the result's version.
            auto* owner = restoreItem(file->parent());
            for (const OQTreeFolderItemPtr& choice : owner->children())
                choice->setIsSelected(false);
            file->setIsSelected(true);
            // The owner is ticked with its target removed, so this change does not reach the
            // controller and move the choice back to the newest version.
            owner->setTarget(nullptr);
            owner->setIsSelected(true);
            owner->setTarget(this);
            takeVersion(owner, *file);
        } else {
            // Checking spreads to the versions too: the newest alone stays chosen.
            file->checkTreeFolderItem();
            // Then the choice returns to the result's newest version.
            fileItemWasChecked(file);
        }
    } else {
        // A version cannot be unticked on its own; another version is chosen, or the result is
        // unchecked.
        if (file->hasVersionName())
            return false;
        file->uncheckTreeFolderItem();
    }
    // The plan row, the result row and the result's versions are all repainted, since one check
    // can change all three.
    emit dataChanged(rootIndex(), rootIndex(ColumnCount - 1));
    emit dataChanged(result, result.siblingAtColumn(ColumnCount - 1));
    if (const int versions = rowCount(result); versions > 0)
        emit dataChanged(this->index(0, 0, result), this->index(versions - 1, ColumnCount - 1, result));
    return true;
}

// ---- The model: the plan's row, its results, their versions

OQTreeFolderItem* OQSearchViewController::itemForIndex(const QModelIndex& index) const
{
    // Indexes of other models give null rather than a foreign pointer.
    return index.isValid() && index.model() == this ? static_cast<OQTreeFolderItem*>(index.internalPointer()) : nullptr;
}

QModelIndex OQSearchViewController::rootIndex(int column) const
{
    // The plan row is always row 0 of the invisible root; without a plan item there are no rows.
    return _backupPlanItem ? createIndex(0, column, static_cast<OQTreeFolderItem*>(_backupPlanItem.get()))
                           : QModelIndex();
}

int OQSearchViewController::fileIndexForRow(int row) const
{
    // Maps a shown row to the results list and back. Descending with 5 results, row 0 is file 4
    // and file 4 is row 0.
    return _searchFilesSortDescending ? int(_backupPlanItem->numberOfFilesInFolder()) - 1 - row : row;
}

int OQSearchViewController::rowOfResult(const OQTreeFolderItem* result) const
{
    // A linear scan; -1 when the item is not among the results.
    const OQTreeFolderItemList files = _backupPlanItem->filesInFolder();
    for (int i = 0; i < files.size(); ++i)
        if (files.at(i).get() == result)
            return fileIndexForRow(i);
    return -1;
}

QModelIndex OQSearchViewController::resultIndex(const OQTreeFolderItem* result, int column) const
{
    const int row = _backupPlanItem ? rowOfResult(result) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, column, result);
}

QModelIndex OQSearchViewController::index(int row, int column, const QModelIndex& parent) const
{
    // Only the name column has children.
    if (row < 0 || column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != NameColumn))
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 ? rootIndex(column) : QModelIndex();
    OQTreeFolderItem* owner = itemForIndex(parent);
    if (owner == _backupPlanItem.get()) {
        // Result rows go through the reversal mapping.
        const OQTreeFolderItemPtr file = owner->fileAtIndex(fileIndexForRow(row));
        return file ? createIndex(row, column, file.get()) : QModelIndex();
    }
    // Version rows are not reversed: row i is child i.
    const OQTreeFolderItemPtr version = owner->childAtIndex(row);
    return version ? createIndex(row, column, version.get()) : QModelIndex();
}

QModelIndex OQSearchViewController::parent(const QModelIndex& child) const
{
    const OQTreeFolderItem* item = itemForIndex(child);
    // The plan row is top level.
    if (!item || item == _backupPlanItem.get())
        return QModelIndex();
    const OQTreeFolderItem* owner = item->parent();
    // A result's parent is the plan row; a version's parent is its result, found by a scan.
    return owner == _backupPlanItem.get() ? rootIndex() : resultIndex(owner);
}

int OQSearchViewController::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return _backupPlanItem ? 1 : 0;
    if (parent.column() != NameColumn)
        return 0;
    const OQTreeFolderItem* item = itemForIndex(parent);
    // The plan row counts its results; a result counts its versions.
    return int(item == _backupPlanItem.get() ? item->numberOfFilesInFolder() : item->numberOfChildren());
}

int OQSearchViewController::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

bool OQSearchViewController::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return _backupPlanItem != nullptr;
    if (parent.column() != NameColumn)
        return false;
    OQTreeFolderItem* item = itemForIndex(parent);
    if (item == _backupPlanItem.get())
        return item->numberOfFilesInFolder() > 0;
    const auto* file = restoreItem(item);
    if (!file || file->hasVersionName())
        return false;
    // A result whose several versions are not yet fetched reports children, so it shows an
    // expander and opening it triggers requestVersions.
    return file->numberOfChildren() > 0 || (file->hasMultipleVersions() && file->childrenLoaded() != 2);
}

QVariant OQSearchViewController::data(const QModelIndex& index, int role) const
{
    OQTreeFolderItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    if (item == _backupPlanItem.get()) {
        // The plan row shows only its name, in bold, 34 pixels high.
        if (index.column() != NameColumn)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return _backupPlanInfo.name();
        case Qt::FontRole: {
            QFont font = _searchFilesOutlineView->font();
            font.setBold(true);
            return font;
        }
        case Qt::SizeHintRole:
            return QSize(-1, 34);
        default:
            return QVariant();
        }
    }
    const auto* file = restoreItem(item);
    // A version row shows its version name; a result shows its file name.
    const QString title = file->hasVersionName() ? file->versionName() : QFileInfo(file->fullPath()).fileName();
    switch (index.column()) {
    case NameColumn:
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return title;
        case Qt::FontRole: {
            QFont font = _searchFilesOutlineView->font();
            // Deleted files are struck through.
            font.setStrikeOut(file->isDeleted());
            return font;
        }
        case Qt::CheckStateRole:
            return file->isSelected() ? Qt::Checked : Qt::Unchecked;
        case OQTreeFolderItemCell::TreeFolderItemRole:
            return QVariant::fromValue(item);
        // Version rows are drawn as radio choices.
        case OQRestoreFilesTreeViewController::IsRadioRole:
            return file->hasVersionName();
        default:
            return QVariant();
        }
    case LocationColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return file->hasVersionName() ? QString() : folderOf(file->fullPath());
        return QVariant();
    case SizeColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return file->sizeDescription();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    case LastModifiedColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return file->lastModifiedDateDescription();
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags OQSearchViewController::flags(const QModelIndex& index) const
{
    OQTreeFolderItem* item = itemForIndex(index);
    if (!item)
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The plan row is selectable but not checkable.
    return index.column() == NameColumn && item != _backupPlanItem.get() ? flags | Qt::ItemIsUserCheckable : flags;
}

QVariant OQSearchViewController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("Name");
    case LocationColumn:
        return tr("Location");
    case SizeColumn:
        return tr("Size");
    case LastModifiedColumn:
        return tr("Date Modified");
    default:
        return QVariant();
    }
}

// ---- Sorting: a new column sorts the results; the same column again only reverses how they show.

void OQSearchViewController::sort(int column, Qt::SortOrder order)
{
    // Out-of-range columns, -1 included, and a missing plan row are ignored.
    if (column < 0 || column >= ColumnCount || !_backupPlanItem)
        return;
    changeLayout([&] {
        // Only a new column sorts the list. The same column again just flips the order, which
        // changes the row mapping and not the list.
        if (column != _searchFilesLastColumn) {
            _searchFilesLastColumn = column;
            sortResults();
        }
        // Done inside changeLayout so that persistent indexes move to their new rows.
        _searchFilesSortDescending = order == Qt::DescendingOrder;
    });
}

void OQSearchViewController::sortResults()
{
    // The list is always sorted ascending; descending order comes from fileIndexForRow.
    switch (_searchFilesLastColumn) {
    case NameColumn:
        _backupPlanItem->sortFilesInFolderByRelativePath();
        break;
    case LocationColumn:
        _backupPlanItem->sortFilesInFolderByFullPath();
        break;
    case SizeColumn:
        _backupPlanItem->sortFilesInFolderBySizeInBytes();
        break;
    case LastModifiedColumn:
        _backupPlanItem->sortFilesInFolderByLastModifiedDate();
        break;
    default:
        break;
    }
}

void OQSearchViewController::changeLayout(const std::function<void()>& change)
{
    emit layoutAboutToBeChanged();
    // The item behind each persistent index is taken before the change, since its row may move.
    const QModelIndexList before = persistentIndexList();
    QList<OQTreeFolderItem*> items;
    items.reserve(before.size());
    for (const QModelIndex& index : before)
        items.append(itemForIndex(index));
    change();
    QModelIndexList after;
    after.reserve(before.size());
    // Afterwards each item is located again. The plan row stays at row 0, results are found by
    // scan under the new mapping, and versions keep their old row because their order never
    // changes; a null item gives an invalid index.
    for (qsizetype i = 0; i < before.size(); ++i) {
        OQTreeFolderItem* item = items.at(i);
        const int column = before.at(i).column();
        if (!item)
            after.append(QModelIndex());
        else if (item == _backupPlanItem.get())
            after.append(rootIndex(column));
        else if (item->parent() == _backupPlanItem.get())
            after.append(resultIndex(item, column));
        else // a version keeps its place below its result
            after.append(createIndex(before.at(i).row(), column, item));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
