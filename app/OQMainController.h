#pragma once

#include "app/OQBackupsTableView.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "photos/OQPhotoPlanSetupPanelController.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "views/OQBackupPlanViewController.h"

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <vector>

class OQDaemonProxy;
class OQMainWindow;
class OQOstreldStateController;
struct OQNotification;
class QMenu;

// The application delegate and the controller of the main window: brings the client up, follows the
// background service through its three states (not running, initializing, initialized), keeps one
// status row per plan sorted by name, turns the window's buttons and menus into commands, opens the
// other panels and answers the setup wizards' questions about names and destinations. One per process.
class OQMainController final : public QObject,
                               public OQDaemonNotificationsTarget,
                               public OQBackupPlanViewControllerTarget,
                               public OQBackupPlanSetupPanelTarget,
                               public OQPhotoPlanSetupPanelTarget,
                               private OQBackupsTableViewDataSource {
    Q_OBJECT

public:
    enum class ServiceState { NotRunning, Initializing, Initialized };

    // The process-wide set-up that runs once, before the first instance: the system version check,
    // the registered defaults, the support folders, the log and a silent update check. False when the
    // system is too old (the user has been told); the application must then end.
    static bool initializeClass();

    // daemonProxy: the service link to use; the shared one when null.
    explicit OQMainController(OQDaemonProxy* daemonProxy = nullptr);
    ~OQMainController() override;

    // The one main controller; asserts that it exists.
    static OQMainController* mainController();

    QWidget* mainWindow() const;
    ServiceState serviceState() const { return _serviceState; }
    bool isPoweringOff() const { return _doNotShowQuitOstrelPanel; }
    bool isPaused() const { return _isPaused; }
    // The rows, in the order shown.
    QList<OQBackupPlanViewController*> backupPlanViewControllers() const;
    OQBackupPlanViewController* selectedBackupPlanView() const { return _selectedBackupPlanView; }

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // The application was asked to reopen (a second launch): shows the main window when no window is visible.
    bool applicationShouldHandleReopen();
    // The user's session is ending: from now on quitting shows no panel, as when the computer powers off.
    void handleSessionEnd();

    void showMainWindow();
    void hideMainWindow();

    // Commands of the window's buttons and menus.
    void handleSettings(int tag);
    void handleTools(int tag);
    // False when no wizard could be shown.
    bool handleCreateBackupPlan();
    void handleSharePhotosOnline();
    void onRestoreBackupPlan();
    void onPause();
    void showAboutBox();
    void showPreferencesPanel();
    void onSendFeedback();
    void onCheckForUpdates();
    void showHelp();
    void menuNeedsUpdate(QMenu* menu);

    // The selection of the plan table changed (by a click, the keyboard or from code).
    void tableViewSelectionDidChange();

    // OQDaemonNotificationsTarget
    void initializingNotification() override;
    void initializationDoneNotification() override;
    void pausedNotification() override;
    void resumedNotification() override;
    void incompatibleBackupPlansNotification(const QString& folder) override;
    void addBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;
    void removeBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;

    // OQBackupPlanViewControllerTarget
    void deviceConnectionStateChangedForBackupPlanViewController(
        OQBackupPlanViewController* controller, bool isConnected) override;
    // OQBackupPlanSetupPanelTarget, OQPhotoPlanSetupPanelTarget
    void backupPlanSetupPanel(OQBackupPlanSetupPanelController* panel, bool firstTimeSeen) override;
    void photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController* panel) override;

private:
    void awakeFromNib();
    void buildMenus();
    void subscribe();
    void connectedToOstreldNotification();
    void connectionToOstreldDidDieNotification();
    void handlePowerOffNotification();
    void backupPlanNameSelected(const OQNotification& notification);
    void backupPlanDeviceSelected(const OQNotification& notification);
    void ostrelQuorvaneQueryFocusedNotification();
    void openRestoreBackupPlanWindowNotification();

    void setServiceState(ServiceState state);
    void ostreldNotRunning();
    void ostreldInitializing();
    void ostreldInitialized();

    void loadBackupPlans();
    void addControllerForBackupPlanId(const QString& backupPlanId, bool reloadData);
    void sortAndReloadBackupPlans();
    void dropAllBackupPlans();
    int rowOfBackupPlanId(const QString& backupPlanId) const;
    void tableViewSelectionIsChanging();
    bool canRestoreSelectedBackupPlan() const;
    void updateRestoreButton();

    void handleChangeBackupFiles();
    void handleChangeBackupSettings();
    void handleShowBackupLog();
    void handleVerify();
    void handleRemoveBackup();

    // OQBackupsTableViewDataSource
    int numberOfRowsInTableView(const OQBackupsTableView* tableView) const override;
    QWidget* tableViewViewForRow(const OQBackupsTableView* tableView, int row) const override;

    OQDaemonProxy* _daemonProxy;
    OQMainWindow* _mainWindow = nullptr;
    OQOstreldStateController* _ostreldStateController = nullptr;
    OQBackupsTableView* _backupsTableView = nullptr;
    QMenu* _settingsMenu = nullptr;
    QMenu* _toolsMenu = nullptr;
    // The menu bar's menus whose commands need the service.
    QList<QMenu*> _serviceCommandMenus;
    ServiceState _serviceState = ServiceState::NotRunning;
    bool _isPaused = false;
    bool _doNotShowQuitOstrelPanel = false;
    OQBackupPlanViewController* _selectedBackupPlanView = nullptr;
    std::vector<std::unique_ptr<OQBackupPlanViewController>> _backupPlanViewControllers;
    OQDaemonNotificationsRegistration _notificationsRegistration;
};
