/*
 * Keeps snapshot dates per scope key in _availableBackupDates, oldest first, and tracks pending
 * service requests by id in _requestedTreeItems until their last batch arrives.
 * requestWithTreeItem makes a scope current and sends a request unless the scope's dates are
 * cached or already asked for. Result notifications rewrite that key's list; for the current scope
 * they also reset the model and reselect a row by date. handleSelection moves the highlight flag
 * to the selected row and reports the date to the target. When the service dies, pending requests
 * and their partial lists are dropped.
 */
#include "restore/OQRestoreDatesListController.h"

#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "restore/OQRestoreDateCell.h"
#include "restore/OQRestoreScope.h"
#include "service/OQDaemonProxy.h"

#include <QListView>
#include <QStyle>

std::unique_ptr<OQRestoreDatesListController>
OQRestoreDatesListController::restoreDatesListControllerForBackupPlanWithId(const QString& backupPlanId,
    OQRestoreDatesListControllerTarget* target, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
{
    // Every fetch and selection is reported to the target without a null check.
    OQAssertWithText(target, "target != nil");
    return std::unique_ptr<OQRestoreDatesListController>(
        new OQRestoreDatesListController(backupPlanId, target, commands, dispatcher));
}

OQRestoreDatesListController::OQRestoreDatesListController(const QString& backupPlanId,
    OQRestoreDatesListControllerTarget* target, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
    : _backupPlanId(backupPlanId)
    , _target(target)
    , _commands(commands)
    , _dateImage(QIcon::fromTheme(QStringLiteral("document-open-recent")))
    , _registration(
          this, dispatcher ? dispatcher : OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher())
{
    auto* view = new QListView;
    view->setObjectName(QStringLiteral("selectDatesTableView"));
    // The controller is the view's model, so rows come from rowCount and data below.
    view->setModel(this);
    view->setItemDelegate(new OQRestoreDateCell(view));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Falls back to a style icon when the theme has no icon of that name.
    if (_dateImage.isNull())
        _dateImage = view->style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    _selectDatesTableView = view;
    // Changes made while reloadSelectingDate runs are ignored here; the code that triggers the
    // reload calls handleSelection itself, with its own choice of reportUnchanged.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!_reloading)
            handleSelection(false);
    });
    OQNotificationCenter::defaultCenter()->addObserver(
        this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { forgetAllRequests(); });
}

OQRestoreDatesListController::~OQRestoreDatesListController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    // The QPointer is null if the view's parent has already deleted it, so only a view that is
    // still alive is deleted here.
    delete _selectDatesTableView;
}

QWidget* OQRestoreDatesListController::view() const
{
    return _selectDatesTableView;
}

OQDaemonCommands* OQRestoreDatesListController::commands() const
{
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

const QList<OQRestoreDateController>* OQRestoreDatesListController::currentDates() const
{
    // Before any scope is shown, or while the current scope has no list yet, there are no rows.
    if (!_currentRequestedItem)
        return nullptr;
    const auto dates = _availableBackupDates.constFind(_currentKey);
    return dates == _availableBackupDates.cend() ? nullptr : &*dates;
}

OQRestoreDateController* OQRestoreDatesListController::entryForRow(int row)
{
    const QList<OQRestoreDateController>* dates = currentDates();
    if (!dates || row < 0 || row >= dates->size())
        return nullptr;
    // The newest date is the top row.
    return &_availableBackupDates[_currentKey][dates->size() - 1 - row];
}

bool OQRestoreDatesListController::isRequested(const QString& key) const
{
    // A linear scan over pending requests; requestWithTreeItem checks this, so one key is never
    // asked for twice at once.
    return std::any_of(_requestedTreeItems.cbegin(), _requestedTreeItems.cend(),
        [&](const Request& request) { return request.key == key; });
}

void OQRestoreDatesListController::requestWithTreeItem(OQRestoreScope* item)
{
    OQAssert(item);
    // unhighlight works on _currentKey, so the old scope's flag must be cleared before the key
    // changes.
    unhighlight();
    _currentRequestedItem = item;
    _currentKey = item->scopeKey();
    // Reset so that the first selection in the new scope is reported even if its date equals the
    // last one reported.
    _reportedDate = QDateTime();
    if (!_availableBackupDates.contains(_currentKey) && !isRequested(_currentKey)) {
        reloadSelectingDate(QDateTime());
        // Each request gets a fresh id, and notifications are matched back to their key and scope
        // by it.
        const QString requestId = OQKitStrings::generateGUID();
        _requestedTreeItems.insert(requestId, { item, _currentKey });
        const OQFilterPtr filter = item->scopeFilter();
        // If the call fails, the request is dropped so that a later showing of the scope asks
        // again, and the target hears of no fetch.
        if (oqServiceCall([&] { commands()->requestSnapshots(requestId, _backupPlanId, filter); }))
            _target->snapshotsFetchBeginForTreeItem(item);
        else
            _requestedTreeItems.remove(requestId);
    }
    // Selects the newest row, row 0, and reports it even when the date is unchanged, so that the
    // target always hears of the scope switch.
    reloadSelectingDate(QDateTime());
    handleSelection(true);
}

bool OQRestoreDatesListController::requestFinishedForTreeItem(const OQRestoreScope* item) const
{
    if (!item)
        return false;
    const QString key = item->scopeKey();
    // A list that is still receiving batches exists in the cache but does not count as finished.
    return _availableBackupDates.contains(key) && !isRequested(key);
}

QDateTime OQRestoreDatesListController::selectedSnapshotDate() const
{
    if (const QList<OQRestoreDateController>* dates = currentDates()) {
        for (const OQRestoreDateController& entry : *dates)
            if (entry.isHighlighted())
                return entry.date();
    }
    return QDateTime();
}

bool OQRestoreDatesListController::selectedSnapshotIsNewestSoFar() const
{
    const QList<OQRestoreDateController>* dates = currentDates();
    // The last entry is the newest because lists are stored oldest first.
    return dates && !dates->isEmpty() && dates->constLast().isHighlighted();
}

bool OQRestoreDatesListController::selectedSnapshotIsNewest() const
{
    // Newest so far is not enough while later batches may still add newer dates.
    return selectedSnapshotIsNewestSoFar() && requestFinishedForTreeItem(_currentRequestedItem);
}

void OQRestoreDatesListController::close()
{
    // Each pending request is aborted by its id; resetting the registration afterwards stops late
    // batches from being applied.
    for (auto request = _requestedTreeItems.cbegin(); request != _requestedTreeItems.cend(); ++request) {
        const QString requestId = request.key();
        oqServiceCall([&] { commands()->abortSnapshotsRequest(requestId); });
    }
    _requestedTreeItems.clear();
    _registration.reset();
}

int OQRestoreDatesListController::rowCount(const QModelIndex& parent) const
{
    const QList<OQRestoreDateController>* dates = currentDates();
    return parent.isValid() || !dates ? 0 : int(dates->size());
}

QVariant OQRestoreDatesListController::data(const QModelIndex& index, int role) const
{
    const QList<OQRestoreDateController>* dates = currentDates();
    if (!dates || !index.isValid() || index.row() >= dates->size())
        return QVariant();
    // Row 0 is the newest date, as in entryForRow.
    const OQRestoreDateController& entry = dates->at(dates->size() - 1 - index.row());
    switch (role) {
    case Qt::DisplayRole:
        return entry.backupDate();
    case BackupTimeRole:
        return entry.backupTime();
    case Qt::DecorationRole:
        return entry.image();
    case HighlightedRole:
        return entry.isHighlighted();
    case Qt::ToolTipRole:
        return QLocale().toString(entry.date().toLocalTime(), QLocale::LongFormat);
    default:
        return QVariant();
    }
}

void OQRestoreDatesListController::fetchSnapshotsResultsNotification(
    const QString& requestId, const QList<QDateTime>& snapshots, bool isLastBatch)
{
    // Ids that are not pending, because they were aborted or forgotten, are ignored.
    const auto found = _requestedTreeItems.constFind(requestId);
    if (found == _requestedTreeItems.cend())
        return;
    const Request request = *found;
    const bool isCurrent = request.item == _currentRequestedItem && request.key == _currentKey;
    // A date chosen below the newest stays chosen; the newest gives way to newer ones.
    const QDateTime highlighted = isCurrent && !selectedSnapshotIsNewestSoFar() ? selectedSnapshotDate() : QDateTime();

    // Every batch is the whole list so far, oldest first.
    QList<OQRestoreDateController>& dates = _availableBackupDates[request.key];
    // If 5 dates are cached and the batch has 3, the list is cut to 3 first. Existing entries are
    // then updated in place, keeping their icons, and new ones are appended.
    if (dates.size() > snapshots.size())
        dates.resize(snapshots.size());
    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        if (i < dates.size())
            dates[i].setDate(snapshots.at(i));
        else
            dates.append(OQRestoreDateController(snapshots.at(i), _dateImage));
    }
    // Positions may have shifted, so the flag is cleared; reloadSelectingDate then reselects by
    // date.
    if (isCurrent)
        unhighlight();
    // On an intermediate batch the request stays pending, and handleSelection(false) reports only
    // a changed date.
    if (!isLastBatch) {
        if (isCurrent) {
            reloadSelectingDate(highlighted);
            handleSelection(false);
        }
        return;
    }
    // Removed before the callback, so the remaining count excludes this request and
    // requestFinishedForTreeItem is already true inside it.
    _requestedTreeItems.remove(requestId);
    if (isCurrent)
        reloadSelectingDate(highlighted);
    _target->snapshotsFetchFinishedForTreeItem(request.item, int(_requestedTreeItems.size()));
    // Reports the chosen date even when unchanged, after the target has heard that the fetch
    // finished.
    if (isCurrent)
        handleSelection(true);
}

void OQRestoreDatesListController::reloadSelectingDate(const QDateTime& date)
{
    _reloading = true;
    // An empty reset makes the view drop and reread every row from currentDates.
    beginResetModel();
    endResetModel();
    const QList<OQRestoreDateController>* dates = currentDates();
    if (_selectDatesTableView && dates && !dates->isEmpty()) {
        int row = 0;
        // Row 0 unless the date is valid and found. A match at index 1 of 4 dates gives row 2.
        for (qsizetype i = 0; date.isValid() && i < dates->size(); ++i)
            if (dates->at(i).date() == date)
                row = int(dates->size() - 1 - i);
        _selectDatesTableView->setCurrentIndex(index(row));
    }
    _reloading = false;
}

void OQRestoreDatesListController::handleSelection(bool reportUnchanged)
{
    const QModelIndexList rows
        = _selectDatesTableView ? _selectDatesTableView->selectionModel()->selectedRows() : QModelIndexList();
    OQRestoreDateController* entry = rows.isEmpty() ? nullptr : entryForRow(rows.constFirst().row());
    unhighlight();
    // With no row selected, the reported date is cleared so that the next pick is always reported.
    if (!entry) {
        _reportedDate = QDateTime();
        return;
    }
    entry->highlightView(true);
    emit dataChanged(rows.constFirst(), rows.constFirst(), { HighlightedRole });
    const QDateTime date = entry->date();
    // With reportUnchanged false, picking the same date again stays silent.
    if (!reportUnchanged && date == _reportedDate)
        return;
    _reportedDate = date;
    _target->snapshotWasSelectedWithDate(date, this);
}

void OQRestoreDatesListController::unhighlight()
{
    const QList<OQRestoreDateController>* dates = currentDates();
    if (!dates)
        return;
    // currentDates was non-null, so the key exists and operator[] inserts nothing.
    QList<OQRestoreDateController>& entries = _availableBackupDates[_currentKey];
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).isHighlighted()) {
            entries[i].highlightView(false);
            const QModelIndex row = index(int(entries.size() - 1 - i));
            emit dataChanged(row, row, { HighlightedRole });
        }
    }
}

void OQRestoreDatesListController::forgetAllRequests()
{
    // The service is gone: nothing more will come for what was asked; the next showing asks again.
    const QList<Request> requests = _requestedTreeItems.values();
    _requestedTreeItems.clear();
    bool currentWasAsked = false;
    for (const Request& request : requests) {
        // What came of it is not the whole list.
        _availableBackupDates.remove(request.key);
        // A partial list is removed so that requestWithTreeItem fetches it afresh.
        currentWasAsked = currentWasAsked || request.key == _currentKey;
    }
    // Only the shown scope needs a reload; its rows become empty.
    if (currentWasAsked)
        reloadSelectingDate(QDateTime());
    // The target is told only after all state is cleared, so every callback sees no pending
    // requests and a remaining count of 0.
    for (const Request& request : requests)
        _target->snapshotsFetchFinishedForTreeItem(request.item, 0);
}
