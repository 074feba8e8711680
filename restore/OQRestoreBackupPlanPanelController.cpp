/*
 * Runs the restore window for one backup plan. The window holds a row of scopes (the whole plan,
 * then its filter and folder children), a dates list, a stack with the files tree and the search
 * results, and the buttons that start a restore. Only one window exists at a time, held in a
 * guarded pointer. The constructor creates the three child controllers and the plan item first.
 * buildWindow then creates the widgets, and loadWindow wires signals, observers and the first
 * scope selection. Child controllers report back through begin and finish callbacks that set busy
 * flags. Each restore destination leads through a confirmation sheet to restoreCheckedItemsBegin,
 * which hands the items to a progress controller.
 */
#include "restore/OQRestoreBackupPlanPanelController.h"

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "plans/OQCheckOutlineView.h"
#include "plans/OQMenuButton.h"
#include "platform/OQAlert.h"
#include "platform/OQBundle.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQOpenPanel.h"
#include "platform/OQWorkspace.h"
#include "restore/OQRestoreBackupPlanItem.h"
#include "restore/OQRestoreErrorLogPanelController.h"
#include "restore/OQRestoreFilterItem.h"
#include "restore/OQRestoreMenu.h"
#include "restore/OQSourceHomeFolders.h"
#include "restore/OQTogglableSplitView.h"
#include "service/OQDaemonProxy.h"
#include "views/OQImageBadge.h"
#include "views/OQProgressIndicator.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <unistd.h>

namespace {

// QPointer clears itself when the controller is destroyed, so the next
// showRestorePanelForBackupPlan call builds a fresh window.
QPointer<OQRestoreBackupPlanPanelController> sharedRestorePanel;

constexpr int scopeCellWidth = 120;
constexpr int scopeCellHeight = 75;
// Folders of the user's other home folders are asked for with these options.
constexpr int homeFoldersOptions = 12;
// Name of a temporary file that is created and then removed in a chosen folder to test that the
// folder can be written.
const QString writableProbeName = QStringLiteral(".dummy_ostrel_file");

// The date is formatted as yyMMdd, six digits, and followed by a dash. All of one day's desktop
// restore folders share this prefix and differ only in the number after it.
QString restoreFolderPrefix(const QDate& today)
{
    return OQRestoreBackupPlanPanelController::tr("Restore %1-").arg(today.toString(QStringLiteral("yyMMdd")));
}

} // namespace

// A second call returns the existing window unchanged. The plan, commands and dispatcher passed
// that time are ignored, even if they name another plan.
OQRestoreBackupPlanPanelController* OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(
    const OQBackupPlanInfo& backupPlan, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
{
    if (sharedRestorePanel)
        return sharedRestorePanel;
    sharedRestorePanel = new OQRestoreBackupPlanPanelController(backupPlan, commands, dispatcher);
    return sharedRestorePanel;
}

// A null dispatcher falls back to the shared one. The resolved _dispatcher, not the argument, is
// handed to every child controller.
OQRestoreBackupPlanPanelController::OQRestoreBackupPlanPanelController(
    const OQBackupPlanInfo& backupPlan, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
    : _backupPlanInfo(backupPlan)
    , _commands(commands)
    , _dispatcher(dispatcher ? dispatcher : OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher())
{
    _restoreDatesListController = OQRestoreDatesListController::restoreDatesListControllerForBackupPlanWithId(
        backupPlan.id(), this, commands, _dispatcher);
    _restoreFilesTreeViewController = OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(
        backupPlan, this, commands, _dispatcher);
    _searchViewController
        = OQSearchViewController::searchViewControllerForBackupPlan(backupPlan, this, commands, _dispatcher);
    // The plan item is built without a root folder item. Its children are then only the filter and
    // folder items from loadFiltersInChildren, which fillScopeGrid turns into scope cells.
    _backupPlanItem = OQRestoreBackupPlanItem::itemForBackupPlan(backupPlan, false);
    _backupPlanItem->loadFiltersInChildren();
    // buildWindow must run first: loadWindow uses the widgets and the list view selection model
    // that buildWindow creates.
    buildWindow();
    loadWindow();
}

OQDaemonCommands* OQRestoreBackupPlanPanelController::commands() const
{
    // A null _commands means each call goes through the daemon proxy's shared commands. The child
    // controllers and the progress controller still receive _commands as it was passed, possibly
    // null.
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

// ---- The window

void OQRestoreBackupPlanPanelController::buildWindow()
{
    QDialog* window = this->window();
    window->setObjectName(QStringLiteral("restoreBackupPlanPanel"));
    window->setWindowTitle(tr("Restore %1").arg(_backupPlanInfo.name()));
    window->setSizeGripEnabled(true);

    _groupsListView = new QListView(window);
    _groupsListView->setObjectName(QStringLiteral("groupsListView"));
    _groupsListView->setViewMode(QListView::IconMode);
    _groupsListView->setFlow(QListView::LeftToRight);
    _groupsListView->setWrapping(false);
    _groupsListView->setMovement(QListView::Static);
    // Wrapping is off and the height is fixed at one cell plus 22 pixels, so the scopes form a
    // single row that scrolls horizontally when it overflows.
    _groupsListView->setGridSize(QSize(scopeCellWidth, scopeCellHeight));
    _groupsListView->setIconSize(QSize(32, 32));
    _groupsListView->setWordWrap(true);
    _groupsListView->setSelectionMode(QAbstractItemView::SingleSelection);
    _groupsListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _groupsListView->setFixedHeight(scopeCellHeight + 22);
    _groupsListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _groupsModel = new QStandardItemModel(this);
    _groupsListView->setModel(_groupsModel);

    _verticalSplitter = new OQTogglableSplitView(Qt::Horizontal, window);
    _verticalSplitter->setObjectName(QStringLiteral("verticalSplitter"));
    // The tree page is added first and the search page second. The setCurrentIndex calls with
    // FilesTreeTab and SearchResultsTab rely on these positions.
    _backedUpFilesTabView = new QStackedWidget(_verticalSplitter);
    _backedUpFilesTabView->setObjectName(QStringLiteral("backedUpFilesTabView"));
    _backedUpFilesTabView->addWidget(_restoreFilesTreeViewController->view());
    _backedUpFilesTabView->addWidget(_searchViewController->view());
    QWidget* dates = _restoreDatesListController->view();
    dates->setMinimumWidth(150);
    _verticalSplitter->addWidget(dates);
    _verticalSplitter->addWidget(_backedUpFilesTabView);
    // The dates column keeps its width when the window grows, and the extra width goes to the
    // files pane. 190 and 650 are only the starting widths.
    _verticalSplitter->setStretchFactor(0, 0);
    _verticalSplitter->setStretchFactor(1, 1);
    _verticalSplitter->setSizes({ 190, 650 });

    _showDeletedFiles = new QCheckBox(tr("Show deleted files"), window);
    _showDeletedFiles->setObjectName(QStringLiteral("showDeletedFiles"));
    connect(_showDeletedFiles, &QCheckBox::toggled, this, &OQRestoreBackupPlanPanelController::onShowDeletedFiles);
    auto* selectAll = new QPushButton(tr("Select All"), window);
    selectAll->setObjectName(QStringLiteral("selectAllButton"));
    connect(selectAll, &QPushButton::clicked, this, &OQRestoreBackupPlanPanelController::onSelectAll);
    auto* selectNone = new QPushButton(tr("Select None"), window);
    selectNone->setObjectName(QStringLiteral("selectNoneButton"));
    connect(selectNone, &QPushButton::clicked, this, &OQRestoreBackupPlanPanelController::onSelectNone);
    _restoreButton = new OQMenuButton(tr("Restore ..."), window);
    _restoreButton->setObjectName(QStringLiteral("restoreButton"));
    // Only the restore button is the default. Close has auto-default off, so it does not become
    // the default button when it takes focus.
    _restoreButton->setDefault(true);
    auto* close = new QPushButton(tr("Close"), window);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &OQRestoreBackupPlanPanelController::onCancel);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(_showDeletedFiles);
    bottom->addSpacing(12);
    bottom->addWidget(selectAll);
    bottom->addWidget(selectNone);
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->addWidget(_restoreButton);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->addWidget(buildHeader());
    layout->addWidget(_groupsListView);
    layout->addWidget(buildToolbar());
    layout->addWidget(_verticalSplitter, 1);
    layout->addLayout(bottom);
    window->resize(880, 620);
}

QWidget* OQRestoreBackupPlanPanelController::buildHeader()
{
    auto* header = new QWidget(window());
    _backupPlanImage = new QLabel(header);
    _backupPlanImage->setObjectName(QStringLiteral("backupPlanImage"));
    _backupPlanImage->setFixedSize(32, 32);
    _backupPlanName = new QLabel(header);
    _backupPlanName->setObjectName(QStringLiteral("backupPlanName"));
    _backupPlanName->setTextFormat(Qt::PlainText);
    QFont bold = _backupPlanName->font();
    bold.setBold(true);
    // The plan name is bold and 20 percent larger than the label's default font.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    _backupPlanName->setFont(bold);
    _refreshProgressIndicator = new OQProgressIndicator(header);
    _refreshProgressIndicator->setObjectName(QStringLiteral("refreshProgressIndicator"));
    // The spinner and its title start hidden. showBusy always shows or hides them together.
    _refreshProgressIndicator->hide();
    _refreshTitle = new QLabel(tr("Refreshing..."), header);
    _refreshTitle->setObjectName(QStringLiteral("refreshTitle"));
    _refreshTitle->hide();
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_backupPlanImage);
    layout->addWidget(_backupPlanName, 1);
    layout->addWidget(_refreshProgressIndicator);
    layout->addWidget(_refreshTitle);
    return header;
}

QWidget* OQRestoreBackupPlanPanelController::buildToolbar()
{
    auto* toolbar = new QWidget(window());
    auto* toggle = new QToolButton(toolbar);
    toggle->setObjectName(QStringLiteral("toggleSnapshotViewButton"));
    toggle->setText(tr("Dates"));
    toggle->setToolTip(tr("Show or hide the backup dates"));
    toggle->setIcon(
        QIcon::fromTheme(QStringLiteral("view-calendar"), QIcon::fromTheme(QStringLiteral("x-office-calendar"))));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(toggle, &QToolButton::clicked, this, &OQRestoreBackupPlanPanelController::onToggleSnapshotView);
    _restoreItemsSearchField = new QLineEdit(toolbar);
    _restoreItemsSearchField->setObjectName(QStringLiteral("restoreItemsSearchField"));
    _restoreItemsSearchField->setPlaceholderText(tr("Search backed up files"));
    _restoreItemsSearchField->setMaximumWidth(280);
    _restoreItemsSearchField->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // The trailing clear action does more than empty the field: searchFieldCancel also returns to
    // the tree page. A search starts only on Return, not while the user types.
    QAction* cancel = _restoreItemsSearchField->addAction(
        QIcon::fromTheme(QStringLiteral("edit-clear")), QLineEdit::TrailingPosition);
    cancel->setObjectName(QStringLiteral("searchFieldCancel"));
    cancel->setToolTip(tr("Back to the backed up files"));
    connect(cancel, &QAction::triggered, this, &OQRestoreBackupPlanPanelController::searchFieldCancel);
    connect(_restoreItemsSearchField, &QLineEdit::returnPressed, this, &OQRestoreBackupPlanPanelController::onSearch);
    auto* layout = new QHBoxLayout(toolbar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle);
    layout->addStretch();
    layout->addWidget(_restoreItemsSearchField);
    return toolbar;
}

void OQRestoreBackupPlanPanelController::loadWindow()
{
    _verticalSplitter->setHidesDivider(false);
    fillScopeGrid();
    // The selection model exists only after setModel in buildWindow. The connection is made before
    // the current index is set at the end of loadWindow, so that first selection reaches
    // scopeSelectionChanged.
    connect(_groupsListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OQRestoreBackupPlanPanelController::scopeSelectionChanged);
    _backedUpFilesTabView->setCurrentIndex(FilesTreeTab);

    _restoreToMenu = OQRestoreMenu::restoreMenuWithTarget(
        this, [this](QAction* sender) { handleRestoreDestination(sender); }, true, window());
    _restoreButton->setPullDownMenu(_restoreToMenu);
    // The restore button starts disabled. It is enabled later by choosing a snapshot, checking an
    // item or running a search while the device is connected.
    setRestoreButtonEnabled(false);

    // If the daemon dies, the window closes without asking about a restore in progress.
    OQNotificationCenter::defaultCenter()->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr,
        [this](const OQNotification&) { connectionToOstreldDidDieNotification(); });
    // Other processes can ask whether the restore window has focus. The answer is posted through
    // postFocus.
    OQDistributedNotificationCenter::defaultCenter()->addObserver(this,
        OQKitStrings::clientRestoreWindowQueryFocusedNotification(),
        [this](const QString&, const QString&, const QVariantMap&) { postFocus(window()->isActiveWindow()); });
    window()->installEventFilter(this);

    const QString planId = _backupPlanInfo.id();
    // If the properties call yields nothing, _deviceIsConnected keeps its initial value.
    if (const auto properties = oqServiceCall([&] { return commands()->backupPlanPropertiesForId(planId); }))
        _deviceIsConnected = properties->connected();
    // showPlanImage reads _deviceIsConnected, so it must follow the properties query.
    showPlanImage();
    _backupPlanName->setText(_backupPlanItem->relativePath());
    _registration = OQDaemonNotificationsRegistration(this, _dispatcher);

    // Selecting row 0, the whole plan, fires scopeSelectionChanged and so starts the first dates
    // request.
    _groupsListView->setCurrentIndex(_groupsModel->index(0, 0));
}

void OQRestoreBackupPlanPanelController::fillScopeGrid()
{
    // Row 0 is always the whole plan, and each later row r stands for the plan item's child r-1.
    // selectedScope relies on this mapping.
    auto* all = new QStandardItem(QIcon(QPixmap::fromImage(_backupPlanItem->image32ForItem())), tr("All Backups"));
    _groupsModel->appendRow(all);
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    for (const OQTreeFolderItemPtr& child : _backupPlanItem->children()) {
        const bool isFolder = dynamic_cast<OQRestoreFolderItem*>(child.get()) != nullptr;
        // Folder children show only their last path component, with the system folder icon. Other
        // children show their full relative path with their own image. If the last component is
        // empty, as for "/", the full path is shown instead.
        const QString title = isFolder ? QFileInfo(child->relativePath()).fileName() : child->relativePath();
        auto* item = new QStandardItem(isFolder ? folderIcon : QIcon(QPixmap::fromImage(child->image32ForItem())),
            title.isEmpty() ? child->relativePath() : title);
        item->setToolTip(child->relativePath());
        _groupsModel->appendRow(item);
    }
}

OQRestoreScope* OQRestoreBackupPlanPanelController::selectedScope() const
{
    const QModelIndex current = _groupsListView->currentIndex();
    if (!current.isValid())
        return nullptr;
    if (current.row() == 0)
        return _backupPlanItem.get();
    // Row r maps back to child r-1. A child that is not an OQRestoreScope yields null, which
    // callers treat as no selection.
    return dynamic_cast<OQRestoreScope*>(_backupPlanItem->childAtIndex(current.row() - 1).get());
}

void OQRestoreBackupPlanPanelController::scopeSelectionChanged()
{
    OQRestoreScope* scope = selectedScope();
    if (!scope)
        return;
    // Pending tree requests for the previous scope are aborted before the dates list is asked to
    // load snapshots for the new one.
    _restoreFilesTreeViewController->abortAllRequests();
    _restoreDatesListController->requestWithTreeItem(scope);
}

void OQRestoreBackupPlanPanelController::showPlanImage()
{
    QImage image = _backupPlanItem->image32ForItem();
    // While the device is disconnected, an exclamation badge from the bundle resources is put at
    // the bottom right of the plan image.
    if (!_deviceIsConnected) {
        const QImage badge(
            OQBundle::mainBundle()->pathForResource(QStringLiteral("Exclamation"), QStringLiteral("tif")));
        image = OQImageBadge::putBadge(image, badge, OQImageBadge::BottomRight, badge.size());
    }
    _backupPlanImage->setPixmap(
        QPixmap::fromImage(image).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void OQRestoreBackupPlanPanelController::showWindowCascadingRelativeTo(QWidget* window)
{
    // Only a hidden window is repositioned, so a window already on screen keeps its place when
    // shown again.
    if (!this->window()->isVisible())
        placeWindowCascadingRelativeTo(window);
    showWindow();
}

void OQRestoreBackupPlanPanelController::onCancel()
{
    closeWindow();
}

bool OQRestoreBackupPlanPanelController::isBusy() const
{
    // The window counts as busy while any of the three kinds of request is outstanding. fetchEnded
    // hides the spinner only when all three flags are clear.
    return _searchInProgress || _directoryContentsInProgress || _snapshotFetchInProgress;
}

// ---- Dates, tree and search

void OQRestoreBackupPlanPanelController::snapshotWasSelectedWithDate(
    const QDateTime& date, OQRestoreDatesListController* controller)
{
    // Tree requests are aborted even when the selection is then ignored, that is, when it comes
    // from another dates controller or no scope is selected.
    _restoreFilesTreeViewController->abortAllRequests();
    OQRestoreScope* scope = selectedScope();
    if (controller != _restoreDatesListController.get() || !scope)
        return;
    _restoreFilesTreeViewController->setSnapshotDate(date, controller->selectedSnapshotIsNewest());
    _restoreFilesTreeViewController->setBackupFilter(scope->scopeFilter());
    // The tree is reloaded only if the dates controller has finished its request for this scope.
    // Otherwise only the date and filter are stored.
    if (controller->requestFinishedForTreeItem(scope)) {
        _restoreFilesTreeViewController->setShowDeletedFiles(_showDeletedFiles->isChecked());
        _restoreFilesTreeViewController->reloadTreeView(true);
    }
    if (_deviceIsConnected && _restoreButtonEnabledInSnapshotsView && _hideSearchResults)
        setRestoreButtonEnabled(true);
    // While the device is connected, choosing a snapshot records the restore button as enabled for
    // the tree page, and enables it now if the tree page is shown.
    if (_deviceIsConnected) {
        _restoreButtonEnabledInSnapshotsView = true;
        if (_hideSearchResults)
            setRestoreButtonEnabled(true);
    }
}

void OQRestoreBackupPlanPanelController::snapshotsFetchBeginForTreeItem(OQRestoreScope*)
{
    _snapshotFetchInProgress = true;
    showBusy(true);
}

void OQRestoreBackupPlanPanelController::snapshotsFetchFinishedForTreeItem(OQRestoreScope*, int remainingRequests)
{
    // remainingRequests counts requests still outstanding. The flag clears only at zero, so one
    // request finishing out of several does not hide the spinner.
    if (remainingRequests > 0)
        return;
    _snapshotFetchInProgress = false;
    fetchEnded();
}

void OQRestoreBackupPlanPanelController::restoreFilesTreeViewRequestBeginForFolderItem(
    OQRestoreFilesTreeViewController*, OQRestoreFolderItem*)
{
    _directoryContentsInProgress = true;
    showBusy(true);
}

void OQRestoreBackupPlanPanelController::restoreFilesTreeViewRequestFinishedForFolderItem(
    OQRestoreFilesTreeViewController*, OQRestoreFolderItem*, int remainingRequests)
{
    // As with snapshots, the flag clears only when no folder request remains.
    if (remainingRequests > 0)
        return;
    _directoryContentsInProgress = false;
    fetchEnded();
}

void OQRestoreBackupPlanPanelController::searchRequestBegin(OQSearchViewController*)
{
    _searchInProgress = true;
    showBusy(true);
}

void OQRestoreBackupPlanPanelController::searchRequestEnd(OQSearchViewController*)
{
    _searchInProgress = false;
    fetchEnded();
}

void OQRestoreBackupPlanPanelController::fetchEnded()
{
    if (!isBusy())
        showBusy(false);
}

void OQRestoreBackupPlanPanelController::showBusy(bool busy)
{
    _refreshTitle->setVisible(busy);
    _refreshProgressIndicator->setVisible(busy);
    if (busy)
        _refreshProgressIndicator->startAnimation();
    else
        _refreshProgressIndicator->stopAnimation();
}

void OQRestoreBackupPlanPanelController::treeFolderItemWasChecked(OQTreeFolderItem*)
{
    // Checking any item enables restore only while the tree page is shown and the device is
    // connected. The recorded tree-page state is updated as well, so leaving a search later
    // restores it.
    if (_hideSearchResults && _deviceIsConnected) {
        setRestoreButtonEnabled(true);
        _restoreButtonEnabledInSnapshotsView = true;
    }
}

void OQRestoreBackupPlanPanelController::treeFolderItemWasUnchecked(OQTreeFolderItem*, bool rootFolderItemsAreUnchecked)
{
    // Unchecking disables restore only once the tree reports that all root items are unchecked.
    if (rootFolderItemsAreUnchecked && _hideSearchResults && _deviceIsConnected) {
        setRestoreButtonEnabled(false);
        _restoreButtonEnabledInSnapshotsView = false;
    }
}

void OQRestoreBackupPlanPanelController::setTreeMode(bool treeMode)
{
    // _hideSearchResults is true on the tree page and false on the search page. The restore,
    // select and show-deleted actions all branch on it.
    _hideSearchResults = treeMode;
    _backedUpFilesTabView->setCurrentIndex(treeMode ? FilesTreeTab : SearchResultsTab);
}

void OQRestoreBackupPlanPanelController::setRestoreButtonEnabled(bool enabled)
{
    _restoreButton->setEnabled(enabled);
}

void OQRestoreBackupPlanPanelController::onSearch()
{
    const QString keyword = _restoreItemsSearchField->text().trimmed();
    // An empty field after trimming does not search. If a keyword was stored, it is only forgotten
    // and the results stay. A second Return on the empty field then goes back to the tree page.
    if (keyword.isEmpty()) {
        if (_lastSearchKeyword.isEmpty()) {
            setTreeMode(true);
            _restoreItemsSearchField->clear();
        }
        _lastSearchKeyword.clear();
        return;
    }
    _lastSearchKeyword = keyword;
    setTreeMode(false);
    _searchViewController->searchForKeyword(keyword, _showDeletedFiles->isChecked());
    // On the search page, restore is enabled as soon as the search starts, before any result is
    // checked.
    if (_deviceIsConnected)
        setRestoreButtonEnabled(true);
}

void OQRestoreBackupPlanPanelController::searchFieldCancel()
{
    setTreeMode(true);
    _restoreItemsSearchField->clear();
    // A search still running is treated as over for the spinner's sake. While the device is
    // connected, the button takes back the state recorded for the tree page.
    _searchInProgress = false;
    fetchEnded();
    if (_deviceIsConnected)
        setRestoreButtonEnabled(_restoreButtonEnabledInSnapshotsView);
}

void OQRestoreBackupPlanPanelController::onSelectAll()
{
    // On the tree page, every root item is checked and the view is redrawn, but nothing happens
    // when no scope is selected. On the search page, the result files under the search root item
    // are checked instead.
    if (_hideSearchResults) {
        if (!selectedScope())
            return;
        for (const OQRestoreFolderItemPtr& root : _restoreFilesTreeViewController->allRootItems())
            root->checkTreeFolderItem();
        _restoreFilesTreeViewController->refreshTreeView();
    } else if (OQRestoreBackupPlanItem* results = _searchViewController->rootItem()) {
        results->checkTreeFolderItemFiles();
        _searchViewController->refreshOutlineView();
    }
}

void OQRestoreBackupPlanPanelController::onSelectNone()
{
    // Mirrors onSelectAll, unchecking instead of checking.
    if (_hideSearchResults) {
        if (!selectedScope())
            return;
        for (const OQRestoreFolderItemPtr& root : _restoreFilesTreeViewController->allRootItems())
            root->uncheckTreeFolderItem();
        _restoreFilesTreeViewController->refreshTreeView();
    } else if (OQRestoreBackupPlanItem* results = _searchViewController->rootItem()) {
        results->uncheckTreeFolderItemFiles();
        _searchViewController->refreshOutlineView();
    }
}

void OQRestoreBackupPlanPanelController::onShowDeletedFiles()
{
    // On the tree page the option is passed to the tree controller. On the search page the last
    // search is run again with the new option, unless no keyword is stored.
    if (_hideSearchResults)
        _restoreFilesTreeViewController->setShowDeletedFiles(_showDeletedFiles->isChecked());
    else if (!_lastSearchKeyword.isEmpty())
        _searchViewController->searchForKeyword(_lastSearchKeyword, _showDeletedFiles->isChecked());
}

void OQRestoreBackupPlanPanelController::onToggleSnapshotView()
{
    _verticalSplitter->toggleFirstViewAnimating(true);
}

// ---- Connection

void OQRestoreBackupPlanPanelController::backupPlanPropertiesChangedNotification(
    const QString& backupPlanId, const QVariantMap& newProperties)
{
    // Notifications for other plans, and those that leave the connection state unchanged, are
    // ignored. The badge is therefore redrawn only on a real change.
    if (backupPlanId != _backupPlanInfo.id())
        return;
    const bool connected = OQBackupPlanProperties(newProperties).connected();
    if (connected == _deviceIsConnected)
        return;
    _deviceIsConnected = connected;
    showPlanImage();
    // On reconnection the button takes back the state recorded for the page being shown. On
    // disconnection it is always disabled.
    if (connected)
        setRestoreButtonEnabled((_restoreButtonEnabledInSnapshotsView && _hideSearchResults)
            || (_restoreButtonEnabledInSearchView && !_hideSearchResults));
    else
        setRestoreButtonEnabled(false);
}

void OQRestoreBackupPlanPanelController::connectionToOstreldDidDieNotification()
{
    // Setting the flag first makes windowShouldClose stop any restore in progress without asking.
    _closingWithoutQuestion = true;
    closeWindow();
}

// ---- Destinations

void OQRestoreBackupPlanPanelController::handleRestoreDestination(QAction* sender)
{
    // Each menu action carries a tag naming a destination. Actions with any other tag do nothing.
    switch (OQTaggedMenu::tag(sender)) {
    case OQRestoreMenu::ToOriginalLocation:
        handleRestoreToOriginalLocation();
        break;
    case OQRestoreMenu::ToCurrentUser:
        handleRestoreToCurrentUser();
        break;
    case OQRestoreMenu::ToDesktop:
        handleRestoreToDesktop();
        break;
    case OQRestoreMenu::ToNewFolder:
        handleRestoreToNewFolder();
        break;
    default:
        break;
    }
}

void OQRestoreBackupPlanPanelController::confirmThen(const std::function<void()>& proceed)
{
    OQAlert alert(tr("Quiting all open applications before restoring is recommended"),
        tr("Ostrel may attempt to restore files that are in use by open applications, which can cause unexpected "
           "results."),
        { tr("Continue"), tr("Cancel") });
    // The sheet answers later, so the callback holds a QPointer. proceed runs only if the
    // controller still exists and the first button, Continue, was chosen.
    QPointer<OQRestoreBackupPlanPanelController> self(this);
    alert.beginSheetModalForWindow(window(), [self, proceed](int returnCode) {
        if (self && returnCode == OQAlert::NSAlertFirstButtonReturn)
            proceed();
    });
}

void OQRestoreBackupPlanPanelController::handleRestoreToOriginalLocation()
{
    confirmThen([this] {
        // An empty destination path and empty user names send the items back to where they were.
        // The completion message checks for this same empty path.
        _destinationPath.clear();
        _currentUserName.clear();
        _sourceUserName.clear();
        restoreCheckedItemsBegin();
    });
}

QString OQRestoreBackupPlanPanelController::desktopRestoreBaseFolder()
{
    // The base folder is a fixed subfolder of the user's desktop, named by OQKitStrings.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
        .filePath(OQKitStrings::ostrelQuorvaneRestoreDestinationFolder());
}

QString OQRestoreBackupPlanPanelController::nextDesktopRestoreFolder(const QString& baseFolder, const QDate& today)
{
    // The day's prefix P is compared with every entry, hidden ones included, and the result is P
    // plus one more than the greatest number found. Example: with P1 and P3 present it returns P4;
    // with none, or with no base folder yet, it returns P1. The digit check rejects tails such as
    // P2a, an empty tail, or a sign that toInt would otherwise accept.
    const QString prefix = restoreFolderPrefix(today);
    int greatest = 0;
    for (const QString& name : QDir(baseFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!name.startsWith(prefix))
            continue;
        const QString rest = name.mid(prefix.size());
        bool isNumber = false;
        const int number = rest.toInt(&isNumber);
        const bool allDigits = std::all_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isDigit(); });
        if (isNumber && allDigits && !rest.isEmpty())
            greatest = std::max(greatest, number);
    }
    return QDir(baseFolder).filePath(prefix + QString::number(greatest + 1));
}

void OQRestoreBackupPlanPanelController::handleRestoreToDesktop()
{
    confirmThen([this] {
        _currentUserName.clear();
        _sourceUserName.clear();
        const QString base = desktopRestoreBaseFolder();
        const QString folder = nextDesktopRestoreFolder(base, QDate::currentDate());
        // mkpath also creates the base folder when needed. If either folder cannot be made, the
        // read-only alert shows and nothing is restored.
        if (!QDir().mkpath(folder)) {
            OQAlert(tr("The selected destination is read only."),
                tr("You must select an existing destination directory with write permissions before continuing."),
                { tr("OK") })
                .runModal();
            return;
        }
        _destinationPath = folder;
        restoreCheckedItemsBegin();
    });
}

void OQRestoreBackupPlanPanelController::handleRestoreToNewFolder()
{
    auto* panel = new OQOpenPanel(window());
    panel->setObjectName(QStringLiteral("newFolderPanel"));
    // The panel deletes itself when closed. fileSelected fires only when a folder is accepted, so
    // cancelling leads nowhere.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, tr("Save"));
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this, &OQRestoreBackupPlanPanelController::newFolderChosen);
    panel->open();
}

void OQRestoreBackupPlanPanelController::newFolderChosen(const QString& folder)
{
    if (folder.isEmpty())
        return;
    _destinationPath = folder;
    QFile probe(QDir(folder).filePath(writableProbeName));
    // The folder must exist and accept a newly created probe file. NewOnly makes the open fail if
    // a file with the probe's name is already there, which also leads to the alert.
    if (!QFileInfo(folder).isDir() || !probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        OQAlert(tr("The selected destination is read only."),
            tr("You must select an existing destination directory with write permissions before continuing."),
            { tr("OK") })
            .runModal();
        return;
    }
    // The probe is removed before the confirmation sheet appears, so the folder is left as it was
    // found.
    probe.close();
    probe.remove();
    confirmThen([this] {
        _currentUserName.clear();
        _sourceUserName.clear();
        restoreCheckedItemsBegin();
    });
}

void OQRestoreBackupPlanPanelController::handleRestoreToCurrentUser()
{
    const QString currentUser = OQWorkspace::consoleUserName();
    // Candidate source home folders come from the tree's root items under the homes folder. When
    // the candidates need the service's help, the service is asked for the homes folder's
    // subfolders for this plan, and a non-empty answer replaces the list.
    const OQSourceHomeFolders candidates(
        _restoreFilesTreeViewController->allRootItems(), OQSourceHomeFolders::homesFolder());
    QStringList names = candidates.names();
    if (candidates.needsServiceQuestion()) {
        const QString planId = _backupPlanInfo.id();
        const QString homes = OQSourceHomeFolders::homesFolder();
        if (const auto answer = oqServiceCall(
                [&] { return commands()->directoriesFromDirectory(homes, planId, nullptr, homeFoldersOptions); }))
            names = *answer;
    }
    // With an obvious choice for the console user, the picker panel is skipped. Otherwise the user
    // picks, and selectHomeFolderPanelClosedWithFolder carries on.
    const QString obvious = OQSourceHomeFolders::obviousChoice(names, currentUser);
    if (!obvious.isEmpty()) {
        continueToCurrentUser(obvious);
        return;
    }
    OQSelectHomeFolderPanel::selectHomeFoldersPanelWithFolders(names, window(), this);
}

void OQRestoreBackupPlanPanelController::selectHomeFolderPanelClosedWithFolder(const QString& folder)
{
    // A null folder means the panel was dismissed without a choice.
    if (!folder.isNull())
        continueToCurrentUser(folder);
}

void OQRestoreBackupPlanPanelController::continueToCurrentUser(const QString& sourceUserName)
{
    _sourceUserName = sourceUserName;
    confirmThen([this] {
        // The console user's name, uid and gid are read only once the user confirms. The
        // destination is cleared, so the progress controller gets the two user names and no path.
        _currentUserName = OQWorkspace::consoleUserName();
        _currentUserUID = int(::getuid());
        _currentUserGID = int(::getgid());
        _destinationPath.clear();
        restoreCheckedItemsBegin();
    });
}

void OQRestoreBackupPlanPanelController::restoreCheckedItemsBegin()
{
    OQTreeFolderItemList items;
    OQFilterPtr filter;
    QDateTime snapshotDate;
    // On the tree page, all root items are passed with their check states, but only if at least
    // one root is selected. The selected scope's filter and snapshot date go with them. Example:
    // two roots, neither selected, give an empty list and the No Items alert.
    if (_hideSearchResults) {
        const QList<OQRestoreFolderItemPtr> roots = _restoreFilesTreeViewController->allRootItems();
        for (const OQRestoreFolderItemPtr& root : roots)
            items.append(root);
        if (std::none_of(roots.cbegin(), roots.cend(), [](const auto& root) { return root->isSelected(); }))
            items.clear();
        if (OQRestoreScope* scope = selectedScope())
            filter = scope->scopeFilter();
        snapshotDate = _restoreDatesListController->selectedSnapshotDate();
    } else if (OQRestoreBackupPlanItem* results = _searchViewController->rootItem()) {
        for (const OQTreeFolderItemPtr& result : results->filesInFolder()) {
            if (!result->isSelected())
                continue;
            if (result->numberOfChildren() == 0)
                items.append(result);
            else if (const OQTreeFolderItemPtr version = result->firstCheckedChild())
                items.append(version);
        }
    }
    if (items.isEmpty()) {
        OQAlert(tr("No Items Selected"),
            tr("No items are selected for restore. Please select the items you want to restore."), { tr("OK") })
            .runModal();
        return;
    }
    // The second argument tells the progress controller whether the items come from search
    // results.
    OQRestoreProgressController* progress = OQRestoreProgressController::displayProgressForItems(
        items, !_hideSearchResults, window(), this, _commands, _dispatcher);
    progress->setFilter(filter);
    progress->setSnapshotDate(snapshotDate);
    progress->setDestinationPath(_destinationPath);
    progress->setBackupPlanId(_backupPlanInfo.id());
    // User fields are set only for a restore to the current user, the only path that sets
    // _currentUserName.
    if (!_currentUserName.isEmpty()) {
        progress->setCurrentUserName(_currentUserName);
        progress->setCurrentUserUID(_currentUserUID);
        progress->setCurrentUserGID(_currentUserGID);
        progress->setSourceUserName(_sourceUserName);
    }
    // Kept so windowShouldClose can ask before stopping the restore. It is cleared when the
    // restore completes.
    _restoreProgress = progress;
    progress->beginRestore();
}

void OQRestoreBackupPlanPanelController::restoreCompletedWithFailedFiles(const QList<QVariantMap>& failedFiles)
{
    _restoreProgress = nullptr;
    // When some files failed, the error log panel is shown instead of the completion sheet.
    if (!failedFiles.isEmpty()) {
        OQRestoreErrorLogPanelController::displayRestoreErrorLogPanelForFailedFiles(failedFiles, window());
        return;
    }
    // The destination is copied into the sheet's callback, so a later change to _destinationPath
    // does not affect which folder gets opened.
    const QString destination = _destinationPath;
    QStringList buttons { tr("OK") };
    // The second button, which opens the folder, is offered only when a destination path was set.
    // Original-location and current-user restores clear that path.
    if (!destination.isEmpty())
        buttons.append(tr("Show in Finder"));
    OQAlert alert(tr("Restore completed"),
        destination.isEmpty() ? tr("Your files have been restored to their initial location")
                              : tr("Your files have been restored to \"%1\"").arg(destination),
        buttons, OQAlert::NSInformationalAlertStyle);
    alert.beginSheetModalForWindow(window(), [destination](int returnCode) {
        if (returnCode == OQAlert::NSAlertSecondButtonReturn)
            QDesktopServices::openUrl(QUrl::fromLocalFile(destination));
    });
}

// ---- Focus and closing

void OQRestoreBackupPlanPanelController::postFocus(bool focused)
{
    // Gaining focus posts the name from OQKitStrings; losing focus posts a fixed literal name.
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(focused
            ? OQKitStrings::clientRestoreWindowDidBecomeFocusedNotification()
            : QStringLiteral("OQRestoreWindowDidResignFocusedNotification"));
}

bool OQRestoreBackupPlanPanelController::eventFilter(QObject* watched, QEvent* event)
{
    // Every activation change of the window is reported, whichever way it goes.
    if (watched == window() && event->type() == QEvent::ActivationChange)
        postFocus(window()->isActiveWindow());
    return OQWindowController::eventFilter(watched, event);
}

bool OQRestoreBackupPlanPanelController::windowShouldClose()
{
    // Without a restore in progress the window closes at once. Otherwise the user is asked, unless
    // the daemon died. Only the second button, Stop restore, allows closing, and then the progress
    // controller's onClose runs before the pointer is dropped.
    if (!_restoreProgress)
        return true;
    if (!_closingWithoutQuestion) {
        OQAlert question(tr("Are you sure you want to stop restore in progress?"), QString(),
            { tr("Continue"), tr("Stop restore") });
        if (question.runModal() != OQAlert::NSAlertSecondButtonReturn)
            return false;
    }
    if (_restoreProgress)
        _restoreProgress->onClose();
    _restoreProgress = nullptr;
    return true;
}

void OQRestoreBackupPlanPanelController::windowWillClose()
{
    // Closes the child controllers, then removes the observers, event filter and registration that
    // loadWindow set up.
    _restoreDatesListController->close();
    _restoreFilesTreeViewController->close();
    _searchViewController->close();
    OQDistributedNotificationCenter::defaultCenter()->removeObserver(this);
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    window()->removeEventFilter(this);
    _registration.reset();
}
