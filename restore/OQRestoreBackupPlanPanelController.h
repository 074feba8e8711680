#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQWindowController.h"
#include "restore/OQRestoreDatesListController.h"
#include "restore/OQRestoreFilesTreeViewController.h"
#include "restore/OQRestoreProgressController.h"
#include "restore/OQSearchViewController.h"
#include "restore/OQSelectHomeFolderPanel.h"

#include <QDate>
#include <QPointer>
#include <memory>

class OQDaemonCommands;
class OQMenuButton;
class OQProgressIndicator;
class OQRestoreBackupPlanItem;
class OQRestoreScope;
class OQTogglableSplitView;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QStandardItemModel;

// The window that restores files of one plan: the user picks a scope (the whole plan, one of its
// categories or folders) and a snapshot date, checks folders, files or single versions in the files
// tree or in the results of a search, and picks where they go. The window confirms, hands the checked
// items to the progress sheet and reports the outcome: where the files went, or the files that failed.
//
// One restore window exists at a time; it runs application-modal, owns itself and goes when it
// closes (also when the service goes away). Main thread only.
class OQRestoreBackupPlanPanelController final : public OQWindowController,
                                                 public OQDaemonNotificationsTarget,
                                                 public OQRestoreDatesListControllerTarget,
                                                 public OQRestoreFilesTreeViewControllerTarget,
                                                 public OQSearchViewControllerTarget,
                                                 public OQRestoreProgressControllerTarget,
                                                 public OQSelectHomeFolderPanelTarget {
    Q_OBJECT

public:
    enum Tab { FilesTreeTab = 0, SearchResultsTab = 1 };

    // The one restore window: made for the plan when none is open, else the open one whatever the plan.
    // commands and dispatcher: the service (the shared link's when null).
    static OQRestoreBackupPlanPanelController* showRestorePanelForBackupPlan(const OQBackupPlanInfo& backupPlan,
        OQDaemonCommands* commands = nullptr, OQDaemonNotificationsDispatcher* dispatcher = nullptr);

    void showWindowCascadingRelativeTo(QWidget* window);
    void onCancel();

    // User actions.
    void onSearch();
    void searchFieldCancel();
    void onSelectAll();
    void onSelectNone();
    void onShowDeletedFiles();
    void onToggleSnapshotView();
    void handleRestoreDestination(QAction* sender);
    void handleRestoreToOriginalLocation();
    void handleRestoreToCurrentUser();
    void handleRestoreToDesktop();
    void handleRestoreToNewFolder();
    // The folder chosen in the new-folder panel; empty when the user cancelled.
    void newFolderChosen(const QString& folder);

    // The folder a restore to the desktop goes to: "Restore yymmdd-n" in the base folder, n one more
    // than the greatest number already used that day.
    static QString nextDesktopRestoreFolder(const QString& baseFolder, const QDate& today);
    // Where restores to the desktop go.
    static QString desktopRestoreBaseFolder();

    // State the window shows, for its callers and tests.
    const OQBackupPlanInfo& backupPlanInfo() const { return _backupPlanInfo; }
    OQRestoreDatesListController* datesList() const { return _restoreDatesListController.get(); }
    OQRestoreFilesTreeViewController* filesTree() const { return _restoreFilesTreeViewController.get(); }
    OQSearchViewController* searchView() const { return _searchViewController.get(); }
    OQRestoreProgressController* restoreProgress() const { return _restoreProgress; }
    QListView* groupsListView() const { return _groupsListView; }
    QMenu* restoreToMenu() const { return _restoreToMenu; }
    bool isTreeMode() const { return _hideSearchResults; }
    bool isBusy() const;
    const QString& destinationPath() const { return _destinationPath; }
    const QString& sourceUserName() const { return _sourceUserName; }

    // Sub-view and panel callbacks.
    void snapshotWasSelectedWithDate(const QDateTime& date, OQRestoreDatesListController* controller) override;
    void snapshotsFetchBeginForTreeItem(OQRestoreScope* item) override;
    void snapshotsFetchFinishedForTreeItem(OQRestoreScope* item, int remainingRequests) override;
    void restoreFilesTreeViewRequestBeginForFolderItem(
        OQRestoreFilesTreeViewController* view, OQRestoreFolderItem* item) override;
    void restoreFilesTreeViewRequestFinishedForFolderItem(
        OQRestoreFilesTreeViewController* view, OQRestoreFolderItem* item, int remainingRequests) override;
    void treeFolderItemWasChecked(OQTreeFolderItem* item) override;
    void treeFolderItemWasUnchecked(OQTreeFolderItem* item, bool rootFolderItemsAreUnchecked) override;
    void searchRequestBegin(OQSearchViewController* search) override;
    void searchRequestEnd(OQSearchViewController* search) override;
    void restoreCompletedWithFailedFiles(const QList<QVariantMap>& failedFiles) override;
    void selectHomeFolderPanelClosedWithFolder(const QString& folder) override;

    void backupPlanPropertiesChangedNotification(
        const QString& backupPlanId, const QVariantMap& newProperties) override;

protected:
    bool windowShouldClose() override;
    void windowWillClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OQRestoreBackupPlanPanelController(
        const OQBackupPlanInfo& backupPlan, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher);

    OQDaemonCommands* commands() const;
    void buildWindow();
    QWidget* buildHeader();
    QWidget* buildToolbar();
    void loadWindow();
    void fillScopeGrid();
    void scopeSelectionChanged();
    OQRestoreScope* selectedScope() const;
    void showPlanImage();
    void setTreeMode(bool treeMode);
    void setRestoreButtonEnabled(bool enabled);
    void showBusy(bool busy);
    void fetchEnded();
    // Asks the usual question before a restore and goes on only with "Continue".
    void confirmThen(const std::function<void()>& proceed);
    void restoreCheckedItemsBegin();
    void continueToCurrentUser(const QString& sourceUserName);
    void connectionToOstreldDidDieNotification();
    void postFocus(bool focused);

    OQBackupPlanInfo _backupPlanInfo;
    OQDaemonCommands* _commands;
    OQDaemonNotificationsDispatcher* _dispatcher;
    std::shared_ptr<OQRestoreBackupPlanItem> _backupPlanItem;
    std::unique_ptr<OQRestoreDatesListController> _restoreDatesListController;
    std::unique_ptr<OQRestoreFilesTreeViewController> _restoreFilesTreeViewController;
    std::unique_ptr<OQSearchViewController> _searchViewController;
    QPointer<OQRestoreProgressController> _restoreProgress;

    QMenu* _restoreToMenu = nullptr;
    OQMenuButton* _restoreButton = nullptr;
    QLineEdit* _restoreItemsSearchField = nullptr;
    QCheckBox* _showDeletedFiles = nullptr;
    QStackedWidget* _backedUpFilesTabView = nullptr;
    QListView* _groupsListView = nullptr;
    QStandardItemModel* _groupsModel = nullptr;
    OQTogglableSplitView* _verticalSplitter = nullptr;
    QLabel* _backupPlanName = nullptr;
    QLabel* _backupPlanImage = nullptr;
    QLabel* _refreshTitle = nullptr;
    OQProgressIndicator* _refreshProgressIndicator = nullptr;

    QString _destinationPath;
    QString _lastSearchKeyword;
    QString _currentUserName;
    QString _sourceUserName;
    int _currentUserUID = -1;
    int _currentUserGID = -1;
    bool _hideSearchResults = true;
    bool _searchInProgress = false;
    bool _directoryContentsInProgress = false;
    bool _snapshotFetchInProgress = false;
    bool _deviceIsConnected = true;
    bool _restoreButtonEnabledInSnapshotsView = false;
    bool _restoreButtonEnabledInSearchView = true;
    bool _closingWithoutQuestion = false;
    OQDaemonNotificationsRegistration _registration;
};
