/*
 * Drives the client's main window from the state of the backup service. initializeClass checks the
 * kernel, registers defaults, makes the support folders and starts the logger before any
 * controller exists; the constructor then subscribes to notifications, builds the window and menus
 * and starts as not running, and applicationDidFinishLaunching tries to connect. Service notices
 * move a three-state model that picks tabs, enables the menu bar's plan menus and loads plans. One
 * OQBackupPlanViewController per plan, sorted by name, supplies the table's rows, and
 * _selectedBackupPlanView mirrors the selected row for the plan commands.
 */
#include "app/OQMainController.h"

#include "app/OQMainWindow.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQFeedbackPanelController.h"
#include "maintenance/OQUpdateManager.h"
#include "platform/OQAlert.h"
#include "platform/OQBundle.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQSystemVersion.h"
#include "platform/OQUserDefaults.h"
#include "platform/OQWorkspace.h"
#include "restore/OQRestoreBackupPlanPanelController.h"
#include "service/OQDaemonProxy.h"
#include "service/OQOstreldStateController.h"
#include "views/OQAboutBoxController.h"
#include "views/OQDestinationImagesProvider.h"
#include "views/OQPreferencesPanelController.h"
#include "views/OQQuitOstrelPanelController.h"
#include "views/OQSettingsMenu.h"
#include "views/OQToolsMenu.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <algorithm>

namespace {
// Set by the constructor and cleared by the destructor only while it still points at that
// instance; mainController asserts it is set.
OQMainController* kMainController = nullptr;

// Pause.png is shown while the service runs and Resume.png while it is paused, so the button shows
// the action a click would take.
const QString pauseImage = QStringLiteral("Pause.png");
const QString resumeImage = QStringLiteral("Resume.png");
// Posted on the distributed centre when the window loses focus, and as the answer to a focus query
// while it is inactive.
const QString didResignFocusedNotification = QStringLiteral("OQOstrelQuorvaneDidResignFocusedNotification");

// The oldest kernel this build supports, a setting of the bundle ("OQMinimumSystemVersion").
OQSystemVersion minimumSystemVersion()
{
    const QString text
        = OQBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("OQMinimumSystemVersion")).toString();
    // A missing or unparseable value falls back to 4.19.
    return OQSystemVersion::fromString(text).value_or(OQSystemVersion(4, 19));
}

bool systemVersionIsSupported()
{
    // A kernel version that cannot be read counts as unsupported and gets the same alert.
    const std::optional<OQSystemVersion> current = OQSystemVersion::current();
    if (current && *current >= minimumSystemVersion())
        return true;
    OQAlert alert(OQMainController::tr("Not supported operating system version"),
        OQMainController::tr("Quorvane does not run on this computer. Quorvane supports Linux %1 and above.")
            .arg(minimumSystemVersion().toString()),
        { OQMainController::tr("OK") });
    alert.runModal();
    return false;
}

// Each folder is made only when the one above it exists: the list is in creation order. The
// desktop's own data folder, which holds the first of them, may be missing on a new account.
void createSupportFolders()
{
    (void)QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The desktop data folder is made with mkpath above; each folder here uses mkdir, which makes
    // only its last level, and any failure is ignored.
    for (const QString& folder : { OQKitStrings::companyUserSupportFolder(),
             OQKitStrings::ostrelQuorvaneUserSupportFolder(), OQKitStrings::ostrelQuorvaneUserLogsFolder(),
             OQKitStrings::ostrelQuorvaneUserUpdateFolder(), OQKitStrings::ostrelQuorvaneUserImportedQuickPicksFolder(),
             OQKitStrings::ostrelQuorvaneUserDestinationImages(),
             OQKitStrings::ostrelQuorvaneUserFlickrTokenFolder() }) {
        // QDir does not expand a leading tilde, so each path goes through expandTilde first.
        const QString path = OQKitStrings::expandTilde(folder);
        if (!QDir(path).exists())
            (void)QDir().mkdir(path);
    }
}

// The text colours of a row: as any text while it is not selected, as selected text while it is.
QColor rowTextColor(const QWidget* window, bool selected)
{
    // HighlightedText matches the Highlight fill the table paints under the selected row.
    return window->palette().color(selected ? QPalette::HighlightedText : QPalette::WindowText);
}
}

// The version check comes first so an unsupported system stops before anything is written. Folders
// are made before the logger starts because the logger writes into the logs folder. Returns false
// only for an unsupported system.
bool OQMainController::initializeClass()
{
    if (!systemVersionIsSupported())
        return false;
    const QString defaultsPath
        = OQBundle::mainBundle()->pathForResource(QStringLiteral("UserDefaults"), QStringLiteral("plist"));
    OQUserDefaults::standardUserDefaults()->registerDefaultsFromFile(defaultsPath);
    createSupportFolders();
    OQLoggerCfg::initLogger(QStringLiteral("OstrelQuorvane"),
        OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserLogsFolder()), false);
    OQUpdateManager::defaultManager()->checkForUpdate(false, false);
    return true;
}

// A null proxy means the shared instance.
OQMainController::OQMainController(OQDaemonProxy* daemonProxy)
    : _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
{
    // Set before the window is built, so mainController() already answers during subscribe and
    // awakeFromNib.
    kMainController = this;
    subscribe();
    awakeFromNib();
}

// Notice sources go first so no callback reaches a controller being torn down; the table loses its
// data source before the plan controllers it asks for views go, and those go before the window
// that holds their row views.
OQMainController::~OQMainController()
{
    _notificationsRegistration.reset();
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    OQDistributedNotificationCenter::defaultCenter()->removeObserver(this);
    _backupsTableView->setDataSource(nullptr);
    _backupPlanViewControllers.clear();
    delete _mainWindow;
    if (kMainController == this)
        kMainController = nullptr;
}

OQMainController* OQMainController::mainController()
{
    OQAssertWithText(kMainController != nullptr, "kMainController != nil");
    return kMainController;
}

QWidget* OQMainController::mainWindow() const
{
    return _mainWindow;
}

// Raw pointers into the owned list; they stay valid only until the list changes.
QList<OQBackupPlanViewController*> OQMainController::backupPlanViewControllers() const
{
    QList<OQBackupPlanViewController*> rows;
    rows.reserve(qsizetype(_backupPlanViewControllers.size()));
    for (const auto& row : _backupPlanViewControllers)
        rows.append(row.get());
    return rows;
}

// Every observer here captures this and is removed in the destructor.
void OQMainController::subscribe()
{
    OQNotificationCenter* local = OQNotificationCenter::defaultCenter();
    local->addObserver(this, OQDaemonProxy::ConnectedToOstreld, nullptr,
        [this](const OQNotification&) { connectedToOstreldNotification(); });
    local->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr,
        [this](const OQNotification&) { connectionToOstreldDidDieNotification(); });
    // Name and device choices arrive here to be checked against the existing plans; the answer
    // goes back to the notice's object (see backupPlanNameSelected and backupPlanDeviceSelected).
    local->addObserver(this, OQBackupPlanNameSelectedNotification, nullptr,
        [this](const OQNotification& notification) { backupPlanNameSelected(notification); });
    local->addObserver(this, OQBackupPlanDeviceSelectedNotification, nullptr,
        [this](const OQNotification& notification) { backupPlanDeviceSelected(notification); });
    OQDistributedNotificationCenter* distributed = OQDistributedNotificationCenter::defaultCenter();
    // Other processes can ask this client to open the restore window or report whether it is
    // focused.
    distributed->addObserver(this, OQKitStrings::clientOpenRestoreBackupPlanWindowNotification(),
        [this](const QString&, const QString&, const QVariantMap&) { openRestoreBackupPlanWindowNotification(); });
    distributed->addObserver(this, OQKitStrings::clientQueryFocusedNotification(),
        [this](const QString&, const QString&, const QVariantMap&) { ostrelQuorvaneQueryFocusedNotification(); });
    // A power-off only sets the flag that skips the quit panel at termination.
    connect(OQWorkspace::sharedWorkspace(), &OQWorkspace::willPowerOff, this,
        &OQMainController::handlePowerOffNotification);
}

// The window must exist before buildMenus, which hangs menus on its buttons and menu bar.
void OQMainController::awakeFromNib()
{
    _mainWindow = new OQMainWindow;
    _ostreldStateController = _mainWindow->ostreldStateController();
    _backupsTableView = _mainWindow->backupsTableView();
    _backupsTableView->setDataSource(this);
    connect(_backupsTableView, &OQBackupsTableView::selectionDidChange, this,
        &OQMainController::tableViewSelectionDidChange);
    // Focus changes are broadcast so other processes can follow the client's focus.
    connect(_mainWindow, &OQMainWindow::focusChanged, this, [](bool focused) {
        OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
            focused ? OQKitStrings::clientDidBecomeFocusedNotification() : didResignFocusedNotification);
    });
    connect(_mainWindow->pauseButton(), &QToolButton::clicked, this, &OQMainController::onPause);
    connect(_mainWindow->restoreButton(), &QPushButton::clicked, this, &OQMainController::onRestoreBackupPlan);
    connect(
        _mainWindow->createFirstPlanButton(), &QPushButton::clicked, this, &OQMainController::handleCreateBackupPlan);
    buildMenus();
    // The window starts in the not-running state until applicationDidFinishLaunching connects.
    ostreldNotRunning();
    // Set up last, once window and menus exist; the destructor resets it first.
    _notificationsRegistration = OQDaemonNotificationsRegistration(this);
}

void OQMainController::buildMenus()
{
    const OQTaggedMenu::Action settings = [this](QAction* item) { handleSettings(OQTaggedMenu::tag(item)); };
    const OQTaggedMenu::Action tools = [this](QAction* item) { handleTools(OQTaggedMenu::tag(item)); };

    // The pull-downs of the button bar: the button stands for their title item.
    _toolsMenu = OQToolsMenu::toolsMenuWithTarget(this, tools, true, _mainWindow);
    _toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    // The first action of each button menu is hidden.
    _toolsMenu->actions().constFirst()->setVisible(false);
    _mainWindow->addbackupPlanButton()->setMenu(_toolsMenu);
    _settingsMenu = OQSettingsMenu::settingsMenuWithTarget(this, settings, true, _mainWindow);
    _settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    _settingsMenu->actions().constFirst()->setVisible(false);
    _mainWindow->settingsButton()->setMenu(_settingsMenu);
    // Only the settings button menu is refreshed on opening; its enabled items depend on the
    // selected plan.
    connect(_settingsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(_settingsMenu); });

    QMenuBar* menuBar = _mainWindow->menuBar();
    QMenu* file = menuBar->addMenu(tr("&File"));
    file->addAction(tr("Preferences..."), QKeySequence::Preferences, this, &OQMainController::showPreferencesPanel);
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"), QKeySequence::Quit, qApp, &QCoreApplication::quit);
    quit->setMenuRole(QAction::QuitRole);

    // The same tools and settings menus are built again for the menu bar, with false as the third
    // argument.
    QMenu* toolsBar = OQToolsMenu::toolsMenuWithTarget(this, tools, false, menuBar);
    toolsBar->setObjectName(QStringLiteral("toolsMenuBarMenu"));
    toolsBar->setTitle(tr("&Tools"));
    menuBar->addMenu(toolsBar);
    // The list is rebuilt here; it ends holding the Tools and Backup menus, the two that
    // setServiceState enables.
    _serviceCommandMenus = { toolsBar };

    QMenu* backup = OQSettingsMenu::settingsMenuWithTarget(this, settings, false, menuBar);
    backup->setObjectName(QStringLiteral("backupMenu"));
    backup->setTitle(tr("&Backup"));
    backup->addSeparator();
    QAction* restore = backup->addAction(tr("Restore..."), this, &OQMainController::onRestoreBackupPlan);
    // Restore follows the restore button, so both obey canRestoreSelectedBackupPlan as last
    // applied.
    connect(backup, &QMenu::aboutToShow, this, [this, backup, restore] {
        menuNeedsUpdate(backup);
        restore->setEnabled(_mainWindow->restoreButton()->isEnabled());
    });
    menuBar->addMenu(backup);
    _serviceCommandMenus.append(backup);

    QMenu* help = menuBar->addMenu(tr("&Help"));
    help->addAction(tr("Ostrel Quorvane User Guide"), QKeySequence::HelpContents, this, &OQMainController::showHelp);
    help->addSeparator();
    help->addAction(tr("Send Feedback..."), this, &OQMainController::onSendFeedback);
    help->addAction(tr("Check for Updates..."), this, &OQMainController::onCheckForUpdates);
    help->addSeparator();
    help->addAction(tr("About Ostrel Quorvane"), this, &OQMainController::showAboutBox)
        ->setMenuRole(QAction::AboutRole);
}

// A call that fails or gives no result is treated as no connection.
void OQMainController::applicationDidFinishLaunching()
{
    const bool connected = oqServiceCall([this] { return _daemonProxy->connectToDaemon(); }).value_or(false);
    if (connected)
        connectedToOstreldNotification();
    else
        connectionToOstreldDidDieNotification();
}

void OQMainController::applicationWillTerminate()
{
    // Set by a power-off or the end of the session, so the panel is not shown then.
    if (!_doNotShowQuitOstrelPanel)
        OQQuitOstrelPanelController::showQuitOstrelPanelController();
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
        OQKitStrings::clientWillCloseNotification(), QString(), {}, true);
}

// Shows the main window only when no top-level window is visible; false is returned in every case.
bool OQMainController::applicationShouldHandleReopen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool anyVisible
        = std::any_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible() && w->isWindow(); });
    if (!anyVisible) {
        _mainWindow->show();
        _mainWindow->raise();
        _mainWindow->activateWindow();
    }
    return false;
}

void OQMainController::handlePowerOffNotification()
{
    _doNotShowQuitOstrelPanel = true;
}

// The end of a session is handled exactly as a power-off.
void OQMainController::handleSessionEnd()
{
    handlePowerOffNotification();
}

// The service's own initialization flag picks between the initializing and initialized states.
void OQMainController::connectedToOstreldNotification()
{
    oqServiceCall([this] {
        if (_daemonProxy->daemonProxy()->isInitializationDone())
            ostreldInitialized();
        else
            ostreldInitializing();
    });
}

void OQMainController::connectionToOstreldDidDieNotification()
{
    ostreldNotRunning();
}

void OQMainController::initializingNotification()
{
    OQLogDebug(QStringLiteral("initializingNotification received"));
    ostreldInitializing();
}

void OQMainController::initializationDoneNotification()
{
    OQLogDebug(QStringLiteral("initializationDoneNotification received"));
    // No state changes here; the proxy is only asked to try connecting again.
    _daemonProxy->tryConnect();
}

// The menu bar's plan and tools commands act on the service: they are offered only while it is ready, as
// the window's buttons are shown only then.
void OQMainController::setServiceState(ServiceState state)
{
    _serviceState = state;
    // Disabling the menu's own action greys out the whole top-level menu.
    for (QMenu* menu : std::as_const(_serviceCommandMenus))
        menu->menuAction()->setEnabled(state == ServiceState::Initialized);
}

void OQMainController::ostreldNotRunning()
{
    OQLogDebug(QStringLiteral("ostreldNotRunning called"));
    setServiceState(ServiceState::NotRunning);
    // Plan controllers depend on the service, so every row goes when it stops.
    dropAllBackupPlans();
    _ostreldStateController->ostreldNotRunning();
    _mainWindow->selectMainTab(OQMainWindow::MainTab::NoOstreld);
    showMainWindow();
}

// Existing rows are kept here; the not-running state already dropped them.
void OQMainController::ostreldInitializing()
{
    OQLogDebug(QStringLiteral("ostreldInitializing called"));
    setServiceState(ServiceState::Initializing);
    _ostreldStateController->ostreldInitializing();
    _mainWindow->selectMainTab(OQMainWindow::MainTab::NoOstreld);
    showMainWindow();
}

void OQMainController::ostreldInitialized()
{
    OQLogDebug(QStringLiteral("ostreldInitialized called"));
    setServiceState(ServiceState::Initialized);
    _ostreldStateController->ostreldInitialized();
    _mainWindow->selectMainTab(OQMainWindow::MainTab::Main);
    if (OQUserDefaults::standardUserDefaults()->boolForKey(OQBackupPlanSetupPanelController::SetupPanelWasSeen)) {
        // The first start: the wizard comes first. It runs a loop of its own, during which the service
        // may go; when it is still there, the list shows the plan the wizard added and any made elsewhere.
        _mainWindow->selectSecondaryTab(OQMainWindow::SecondaryTab::NoBackupPlans);
        hideMainWindow();
        // When the wizard ran and the service left the initialized state during its loop, the
        // plans are not loaded, since that state change already set the window. If no wizard
        // opened (false), or the service is still initialized, the plans load.
        if (handleCreateBackupPlan() && serviceState() != ServiceState::Initialized)
            return;
    }
    loadBackupPlans();
}

void OQMainController::loadBackupPlans()
{
    // Loading always starts from an empty list, so a second load never doubles rows.
    dropAllBackupPlans();
    _mainWindow->selectSecondaryTab(OQMainWindow::SecondaryTab::BackupPlans);
    showMainWindow();

    const QList<OQBackupPlanInfo> plans = _daemonProxy->daemonProxy()->registeredBackupPlans();
    QStringList ids;
    // Rows are added without reloading, then sorted and reloaded once at the end.
    if (plans.isEmpty()) {
        _mainWindow->selectSecondaryTab(OQMainWindow::SecondaryTab::NoBackupPlans);
    } else {
        for (const OQBackupPlanInfo& plan : plans) {
            addControllerForBackupPlanId(plan.id(), false);
            ids.append(plan.id());
        }
        sortAndReloadBackupPlans();
    }
    // The ids of the listed plans go to the image provider's purge; with no plans the list is
    // empty.
    OQDestinationImagesProvider::sharedInstance()->purgeNotNeededImagesUsingIds(ids);

    // The pause state is read fresh on every load instead of being kept across a lost connection.
    _isPaused = _daemonProxy->daemonProxy()->isPaused();
    _mainWindow->setPauseButtonImage(_isPaused ? resumeImage : pauseImage);
}

// A plan that already has a row (its add notice crossed the listing) keeps that one row, refreshed.
void OQMainController::addControllerForBackupPlanId(const QString& backupPlanId, bool reloadData)
{
    // Any existing row for the id is reused.
    const int existing = rowOfBackupPlanId(backupPlanId);
    std::unique_ptr<OQBackupPlanViewController> created;
    OQBackupPlanViewController* row = existing >= 0 ? _backupPlanViewControllers[size_t(existing)].get() : nullptr;
    if (!row) {
        created = OQBackupPlanViewController::backupPlanViewControllerWithTarget(this, _daemonProxy);
        row = created.get();
    }
    OQDaemonCommands* commands = _daemonProxy->daemonProxy();
    const std::optional<OQBackupPlanInfo> info = commands->backupPlanInfoForId(backupPlanId);
    const std::optional<OQBackupPlanProperties> properties = commands->backupPlanPropertiesForId(backupPlanId);
    // An existing row keeps its last info when the service returns none; missing properties leave
    // the row's properties as they were.
    if (info)
        row->updateBackupPlanInfo(*info);
    else if (created) {
        // A plan the service no longer knows still gets its row, found by its id.
        OQBackupPlanInfo placeholder;
        placeholder.setId(backupPlanId);
        row->updateBackupPlanInfo(placeholder);
    }
    if (properties)
        row->updateBackupPlanProperties(*properties);
    if (created)
        _backupPlanViewControllers.push_back(std::move(created));
    // A single add reloads at once; loadBackupPlans passes false and sorts once itself.
    if (reloadData)
        sortAndReloadBackupPlans();
    _mainWindow->selectSecondaryTab(OQMainWindow::SecondaryTab::BackupPlans);
}

void OQMainController::sortAndReloadBackupPlans()
{
    // Names compare without case and the sort is stable: "Beta" and "beta" keep the order they
    // were added in.
    std::stable_sort(
        _backupPlanViewControllers.begin(), _backupPlanViewControllers.end(), [](const auto& a, const auto& b) {
            return a->backupPlanName().compare(b->backupPlanName(), Qt::CaseInsensitive) < 0;
        });
    _backupsTableView->reloadData();
}

void OQMainController::dropAllBackupPlans()
{
    // Deselecting first emits while the controllers still exist, so the old row's text colours are
    // reset and the plan buttons disabled before the rows are destroyed.
    _backupsTableView->deselectAll();
    _selectedBackupPlanView = nullptr;
    _backupPlanViewControllers.clear();
    _backupsTableView->reloadData();
}

// Linear search by id; -1 when no row has it.
int OQMainController::rowOfBackupPlanId(const QString& backupPlanId) const
{
    const auto found = std::find_if(_backupPlanViewControllers.cbegin(), _backupPlanViewControllers.cend(),
        [&](const auto& row) { return row->backupPlanId() == backupPlanId; });
    return found == _backupPlanViewControllers.cend() ? -1 : int(found - _backupPlanViewControllers.cbegin());
}

int OQMainController::numberOfRowsInTableView(const OQBackupsTableView*) const
{
    return int(_backupPlanViewControllers.size());
}

// row is below the count the table just asked for; at() throws otherwise.
QWidget* OQMainController::tableViewViewForRow(const OQBackupsTableView*, int row) const
{
    return _backupPlanViewControllers.at(size_t(row))->backupPlanView();
}

void OQMainController::addBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    OQLogDebug(QStringLiteral("addBackupPlanNotification received"));
    if (!succeeded)
        return;
    // The selected plan is remembered by id because sorting in the new plan can shift its row.
    const QString selectedId = _selectedBackupPlanView ? _selectedBackupPlanView->backupPlanId() : QString();
    oqServiceCall([&] { addControllerForBackupPlanId(backupPlanId, true); });
    // Example: "Photos" selected in row 0, new plan "Archive" sorts first; the table still holds
    // index 0, so selecting Photos' new row 1 moves the highlight, and tableViewSelectionDidChange
    // ignores it because the controller is unchanged. A vanished id gives -1, which selectRow
    // ignores.
    if (!selectedId.isNull())
        _backupsTableView->selectRow(rowOfBackupPlanId(selectedId));
}

void OQMainController::removeBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    OQLogDebug(QStringLiteral("removeBackupPlanNotification received"));
    if (!succeeded)
        return;
    const int row = rowOfBackupPlanId(backupPlanId);
    // Ids with no row are ignored.
    if (row < 0)
        return;
    // Deselecting a selected row emits while its controller still exists, so its colours are reset
    // and the buttons disabled before it is erased.
    _backupPlanViewControllers[size_t(row)]->backupPlanWillBeRemoved();
    _backupsTableView->deselectRow(row);
    if (_selectedBackupPlanView == _backupPlanViewControllers[size_t(row)].get())
        _selectedBackupPlanView = nullptr;
    _backupPlanViewControllers.erase(_backupPlanViewControllers.begin() + row);
    _backupsTableView->reloadData();
    if (_backupPlanViewControllers.empty()) {
        _mainWindow->selectSecondaryTab(OQMainWindow::SecondaryTab::NoBackupPlans);
        _selectedBackupPlanView = nullptr;
        return;
    }
    // The selection moves to the row above the removed one, or to row 0, even when another row was
    // selected.
    const int above = qMax(0, row - 1);
    _backupsTableView->selectRow(above);
    // When row 0 was selected and row 1 is removed, selectRow(0) changes nothing and emits
    // nothing, so the selection is applied here directly.
    _selectedBackupPlanView = _backupPlanViewControllers[size_t(above)].get();
    tableViewSelectionIsChanging();
}

void OQMainController::tableViewSelectionDidChange()
{
    const int row = _backupsTableView->selectedRow();
    const OQBackupPlanViewController* selected = row >= 0 ? _backupPlanViewControllers.at(size_t(row)).get() : nullptr;
    // Acts only when the selected controller changes, not just the index, so a row shifted by
    // sorting does not redraw its colours.
    if (selected == _selectedBackupPlanView)
        return;
    tableViewSelectionIsChanging();
}

void OQMainController::tableViewSelectionIsChanging()
{
    const int row = _backupsTableView->selectedRow();
    // The previously selected row's text returns to normal colours before the new one is chosen.
    if (_selectedBackupPlanView)
        _selectedBackupPlanView->changeTextFieldColors(rowTextColor(_mainWindow, false));
    if (row < 0) {
        _selectedBackupPlanView = nullptr;
        _mainWindow->settingsButton()->setEnabled(false);
        _mainWindow->restoreButton()->setEnabled(false);
        return;
    }
    _selectedBackupPlanView = _backupPlanViewControllers.at(size_t(row)).get();
    _mainWindow->settingsButton()->setEnabled(true);
    updateRestoreButton();
    _selectedBackupPlanView->changeTextFieldColors(rowTextColor(_mainWindow, true));
}

// Photo plans are never restored from here; other plans only while their destination is reachable.
bool OQMainController::canRestoreSelectedBackupPlan() const
{
    return _selectedBackupPlanView && !_selectedBackupPlanView->isPhotoPlan()
        && _selectedBackupPlanView->deviceIsConnected();
}

void OQMainController::updateRestoreButton()
{
    _mainWindow->restoreButton()->setEnabled(canRestoreSelectedBackupPlan());
}

// Only the selected plan's device state matters here; the connection flag itself is not used.
void OQMainController::deviceConnectionStateChangedForBackupPlanViewController(
    OQBackupPlanViewController* controller, bool)
{
    if (controller == _selectedBackupPlanView)
        updateRestoreButton();
}

// Every item with a positive tag is disabled, except Verify while a plan is selected; the selected
// plan's controller then adjusts the menu itself. Items with tag 0 or below, such as Restore, are
// left alone.
void OQMainController::menuNeedsUpdate(QMenu* menu)
{
    for (QAction* item : menu->actions()) {
        const int tag = OQTaggedMenu::tag(item);
        if (tag > 0)
            item->setEnabled(_selectedBackupPlanView && tag == OQSettingsMenu::VerifyBackup);
    }
    if (_selectedBackupPlanView)
        _selectedBackupPlanView->menuNeedsUpdate(menu);
}

void OQMainController::handleSettings(int tag)
{
    // The button-bar menus are not in _serviceCommandMenus, so this check keeps their commands
    // idle outside the initialized state. Unknown tags do nothing.
    if (_serviceState != ServiceState::Initialized)
        return;
    switch (tag) {
    case OQSettingsMenu::ChangeBackupItems:
        handleChangeBackupFiles();
        break;
    case OQSettingsMenu::ChangeBackupSettings:
        handleChangeBackupSettings();
        break;
    case OQSettingsMenu::ShowBackupLog:
        handleShowBackupLog();
        break;
    case OQSettingsMenu::VerifyBackup:
        handleVerify();
        break;
    case OQSettingsMenu::RemoveBackup:
        handleRemoveBackup();
        break;
    default:
        break;
    }
}

void OQMainController::handleTools(int tag)
{
    if (_serviceState != ServiceState::Initialized)
        return;
    if (tag == OQToolsMenu::CreateBackupPlan)
        handleCreateBackupPlan();
    else if (tag == OQToolsMenu::SharePhotosOnline)
        handleSharePhotosOnline();
}

void OQMainController::handleChangeBackupFiles()
{
    if (_selectedBackupPlanView)
        _selectedBackupPlanView->handleChangeFiles();
}

void OQMainController::handleChangeBackupSettings()
{
    if (_selectedBackupPlanView)
        _selectedBackupPlanView->handleChangeSettings();
}

void OQMainController::handleShowBackupLog()
{
    if (_selectedBackupPlanView)
        _selectedBackupPlanView->handleShowLog();
}

void OQMainController::handleVerify()
{
    if (!_selectedBackupPlanView)
        return;
    const QString backupPlanId = _selectedBackupPlanView->backupPlanId();
    // The id is read before the call, and nothing happens without a selection.
    oqServiceCall([&] { _daemonProxy->daemonProxy()->verifyBackupPlan(backupPlanId); });
}

// The plan asked about is the one removed, whatever happens to the selection while the sheet is up;
// its row goes when the service confirms.
void OQMainController::handleRemoveBackup()
{
    if (!_selectedBackupPlanView)
        return;
    const QString backupPlanId = _selectedBackupPlanView->backupPlanId();
    OQAlert alert(tr("Are you sure you want to remove the selected Backup Plan?"),
        tr("Your backups will remain on the destination until you delete them manually."), { tr("Yes"), tr("No") });
    // The id is captured by value; the selected row may change while the sheet is up.
    alert.beginSheetModalForWindow(_mainWindow, [this, backupPlanId](int returnCode) {
        // The first button is "Yes".
        if (returnCode == OQAlert::NSAlertFirstButtonReturn)
            oqServiceCall([&] { _daemonProxy->daemonProxy()->removeBackupPlan(backupPlanId); });
    });
}

// _isPaused changes only when the service reports a pause or resume, or on a load, so the button
// follows the service, not the click.
void OQMainController::onPause()
{
    oqServiceCall([this] {
        if (_isPaused)
            _daemonProxy->daemonProxy()->resume();
        else
            _daemonProxy->daemonProxy()->pause();
    });
}

void OQMainController::pausedNotification()
{
    OQLogDebug(QStringLiteral("pausedNotification received"));
    _mainWindow->setPauseButtonImage(resumeImage);
    _isPaused = true;
}

void OQMainController::resumedNotification()
{
    OQLogDebug(QStringLiteral("resumedNotification received"));
    _mainWindow->setPauseButtonImage(pauseImage);
    _isPaused = false;
}

// The service names where it moved the plans (a system-wide service keeps them in its own state folder);
// a service that names none keeps them in the user's folder.
void OQMainController::incompatibleBackupPlansNotification(const QString& folder)
{
    OQLogDebug(QStringLiteral("incompatibleBackupPlansNotification received"));
    // An empty folder name means the default backup folder is named in the message.
    OQAlert alert(tr("Incompatible backup plans detected"),
        tr("Quorvane detected incompatible backup plans that were created with a different version of Quorvane. "
           "Quorvane backed up the plans to %1 folder. You will need to create a new backup plan.")
            .arg(folder.isEmpty() ? OQKitStrings::ostrelQuorvaneDBBackupFolder() : folder),
        { tr("OK") });
    alert.beginSheetModalForWindow(_mainWindow, {});
}

bool OQMainController::handleCreateBackupPlan()
{
    // The wizard cascades from the main window only while it is visible; on first start the window
    // is hidden.
    QWidget* relativeTo = _mainWindow->isVisible() ? _mainWindow : nullptr;
    OQBackupPlanSetupPanelController* wizard
        = OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(relativeTo, this, _daemonProxy);
    // False when no wizard opened; ostreldInitialized uses this to decide whether the service
    // could have changed meanwhile.
    if (!wizard)
        return false;
    wizard->runModal();
    return true;
}

// On first start the main window was hidden before the wizard; it is shown again once the wizard
// reports being seen for the first time.
void OQMainController::backupPlanSetupPanel(OQBackupPlanSetupPanelController*, bool firstTimeSeen)
{
    if (firstTimeSeen)
        showMainWindow();
}

void OQMainController::handleSharePhotosOnline()
{
    QWidget* relativeTo = _mainWindow->isVisible() ? _mainWindow : nullptr;
    if (OQPhotoPlanSetupPanelController* wizard
        = OQPhotoPlanSetupPanelController::showPhotoPlanSetupCascatingRelativeTo(relativeTo, this, _daemonProxy))
        wizard->runModal();
}

void OQMainController::photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController*) { }

// A request from another process is honoured only under the same rule that enables the restore
// button.
void OQMainController::openRestoreBackupPlanWindowNotification()
{
    if (canRestoreSelectedBackupPlan())
        onRestoreBackupPlan();
}

void OQMainController::onRestoreBackupPlan()
{
    if (!_selectedBackupPlanView)
        return;
    // A null panel opens nothing.
    if (OQRestoreBackupPlanPanelController* restore = OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(
            _selectedBackupPlanView->backupPlanInfo())) {
        restore->showWindowCascadingRelativeTo(_mainWindow);
        restore->runModal();
    }
}

void OQMainController::showAboutBox()
{
    OQAboutBoxController::aboutBoxController()->showWindow();
}

void OQMainController::showPreferencesPanel()
{
    if (OQPreferencesPanelController* preferences = OQPreferencesPanelController::preferencesPanelController())
        preferences->showWindow();
}

void OQMainController::onSendFeedback()
{
    OQFeedbackPanelController::displayFeedbackPanel();
}

void OQMainController::onCheckForUpdates()
{
    OQUpdateManager::defaultManager()->checkForUpdate(true, true);
}

void OQMainController::showHelp()
{
    const QString guide
        = OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvaneUserGuide"), QStringLiteral("htm"));
    // A missing resource gives an empty path and is logged, as is a failed open.
    if (guide.isEmpty() || !OQWorkspace::sharedWorkspace()->openFile(guide))
        OQLogError(QStringLiteral("Unable to open the user guide %1").arg(guide));
}

void OQMainController::backupPlanNameSelected(const OQNotification& notification)
{
    const QString name = notification.userInfo.value(OQBackupPlanName).toString();
    // Names compare exactly: a name that differs only in case does not count as existing.
    const bool exists = std::any_of(_backupPlanViewControllers.cbegin(), _backupPlanViewControllers.cend(),
        [&](const auto& row) { return row->backupPlanName() == name; });
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanNameNotification,
        notification.object, { { OQBackupPlanName, name }, { OQBackupPlanNameExists, exists } });
}

void OQMainController::backupPlanDeviceSelected(const OQNotification& notification)
{
    const QVariantMap deviceInfo = notification.userInfo.value(OQBackupPlanDeviceInfo).toMap();
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    const OQGenericDevicePtr device = factory->instanceFromDictionary(deviceInfo);
    // A dictionary the factory cannot turn into a device is compared as given.
    const QVariantMap selected = device ? device->querySettings() : deviceInfo;
    const bool overlap
        = std::any_of(_backupPlanViewControllers.cbegin(), _backupPlanViewControllers.cend(), [&](const auto& row) {
              // Plans whose device cannot be rebuilt never count as overlapping.
              const OQGenericDevicePtr planDevice = factory->instanceFromDictionary(row->backupPlanDeviceInfo());
              return planDevice && planDevice->deviceBackupDestinationsOverlap(selected);
          });
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanDeviceNotification,
        notification.object,
        { { OQBackupPlanDeviceInfo, deviceInfo }, { OQBackupPlanDeviceDestinationOverlap, overlap } });
}

// Answers a focus query with the same two notices used for focus changes.
void OQMainController::ostrelQuorvaneQueryFocusedNotification()
{
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(_mainWindow->isActiveWindow()
            ? OQKitStrings::clientDidBecomeFocusedNotification()
            : didResignFocusedNotification);
}

void OQMainController::showMainWindow()
{
    // Only a hidden window is centred on its screen's free area; a shown one keeps its place.
    if (!_mainWindow->isVisible()) {
        if (QScreen* screen = _mainWindow->screen())
            _mainWindow->move(screen->availableGeometry().center() - _mainWindow->rect().center());
    }
    QWidget* active = QApplication::activeWindow();
    // When another visible window, such as a wizard, is active, the main window is shown but that
    // window is raised again so it stays in front.
    if (active && active != _mainWindow && active->isVisible()) {
        _mainWindow->show();
        active->raise();
    } else {
        _mainWindow->show();
        _mainWindow->raise();
        _mainWindow->activateWindow();
    }
}

void OQMainController::hideMainWindow()
{
    if (_mainWindow->isVisible())
        _mainWindow->hide();
}
