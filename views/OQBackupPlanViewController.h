#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "plans/OQChangeFilesController.h"
#include "plans/OQChangeSettingsController.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class OQBackupPlanProperties;
class OQBackupPlanViewController;
class OQHostKeyApproval;
class OQDaemonProxy;
class OQElidingLabel;
class OQHeaderContainerView;
class OQProgressIndicator;
class OQStoredAndPendingFiles;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

// Told when the destination of a plan row becomes reachable or unreachable.
class OQBackupPlanViewControllerTarget {
public:
    virtual ~OQBackupPlanViewControllerTarget() = default;
    virtual void deviceConnectionStateChangedForBackupPlanViewController(
        OQBackupPlanViewController* controller, bool isConnected)
        = 0;
};

// One plan's row in the main window: what the plan is doing, how far a transfer has come, what is
// stored and pending, the destination's free space and when the plan last ran. It follows the
// service's notices for its plan, switches the destination picture between connected and
// disconnected, and opens the panels that change the plan.
class OQBackupPlanViewController final : public QObject,
                                         public OQDaemonNotificationsTarget,
                                         public OQChangeFilesTarget,
                                         public OQChangeSettingsTarget {
    Q_OBJECT

public:
    static constexpr int refreshInterval = 5000;
    // A row shows at most this many of its plan's live states a second; a burst shows its latest.
    static constexpr int propertiesPerSecond = 30;

    // daemonProxy: the service link the row sends its commands through (the shared one when null).
    static std::unique_ptr<OQBackupPlanViewController> backupPlanViewControllerWithTarget(
        OQBackupPlanViewControllerTarget* target, OQDaemonProxy* daemonProxy = nullptr);
    explicit OQBackupPlanViewController(OQBackupPlanViewControllerTarget* target, OQDaemonProxy* daemonProxy = nullptr);
    ~OQBackupPlanViewController() override;

    // The row as the plan table hosts it.
    QWidget* backupPlanView() const { return _view; }
    const OQBackupPlanInfo& backupPlanInfo() const { return _backupPlanInfo; }
    const QString& backupPlanId() const { return _backupPlanInfo.id(); }
    const QString& backupPlanName() const { return _backupPlanInfo.name(); }
    const QVariantMap& backupPlanDeviceInfo() const { return _backupPlanInfo.deviceInfo(); }
    const OQFilterList& backupPlanInclusionFilters() const { return _backupPlanInfo.inclusionFilters(); }
    const OQFilterList& backupPlanExclusionFilters() const { return _backupPlanInfo.exclusionFilters(); }
    bool deviceIsConnected() const { return _deviceIsConnected; }
    // Whether the plan shares photos on Flickr or Shutterfly.
    bool isPhotoPlan() const;

    void updateBackupPlanInfo(const OQBackupPlanInfo& backupPlanInfo);
    void updateBackupPlanProperties(const OQBackupPlanProperties& properties);
    // The colour of the row's texts: the normal text colour, or the selected one while the row is selected.
    void changeTextFieldColors(const QColor& color);
    // The plan is going: no more notices, no more refreshes.
    void backupPlanWillBeRemoved();
    // Enables the settings menu's commands that act on this plan.
    void menuNeedsUpdate(QMenu* menu);

    // Open the panel that changes the plan's items or its destination's settings, or bring the one open
    // to the front. What the user changed there is sent to the service, and the row shows the changed
    // plan once the service took it.
    void handleChangeFiles();
    void handleChangeSettings();
    void handleShowLog();
    OQChangeFilesController* changeFilesPanel() const { return _changeFilesPanel; }
    OQChangeSettingsController* changeSettingsPanel() const { return _changeSettingsPanel; }

    // The item selection the change-files panel shows for the plan.
    static std::unique_ptr<OQItemsSelectionController> itemsSelectionControllerForBackupPlan(
        const OQBackupPlanInfo& backupPlanInfo);

    // OQChangeFilesTarget, OQChangeSettingsTarget
    void changeFilesWillCloseWithChanges(bool changed, const OQFilterList& newInclusions,
        const OQFilterList& newExclusions, const QVariantMap& newDeviceInfo) override;
    void changeSettingsWillCloseWithChanges(bool changed, const QVariantMap& newDeviceInfo) override;

    // OQDaemonNotificationsTarget
    void backupPlanPropertiesChangedNotification(
        const QString& backupPlanId, const QVariantMap& newProperties) override;
    void fileTransferNotification(const QString& backupPlanId, const QVariantMap& transferInfo) override;
    void scanNotification(const QVariantMap& scannedFiles) override;
    void deviceFreeSpaceNotification(const QVariantMap& deviceFreeSpace) override;

    // What the refresh timer does every 5 seconds: when the local day has changed since the last
    // check, the last-update line is written again so that "today" becomes "yesterday".
    void refreshLastUpdateTimer(const QDateTime& now = QDateTime::currentDateTime());
    QTimer* lastUpdateRefreshTimer() const { return _lastUpdateRefreshTimer; }

private:
    enum class Picture { None, Normal, Disconnected };

    void awakeFromNib();
    void setDeviceImage(const QImage& image);
    void showPicture(Picture picture);
    void updateControlsForProperties(const OQBackupPlanProperties& properties);
    void offerHostKeyIfAway();
    void updateControls(int timeSizeStatusHidden, int transferPBHidden, int transferringHidden,
        int scanIndicatorRunning, int scanIndicatorHidden);
    void updateItemsLines(const OQStoredAndPendingFiles& files);
    // False when the service did not take it.
    bool modifyBackupPlan(const OQBackupPlanInfo& backupPlanInfo, bool changeSettings);
    // The device info as it goes to the service: without the password when it is the one the plan has.
    QVariantMap deviceInfoToSend(const QVariantMap& newDeviceInfo) const;
    // Whether the plan differs from the row's in anything that is sent.
    bool changesBackupPlan(const OQBackupPlanInfo& changedPlan) const;
    // The window the panels begin as sheets on: the row's, once it is shown.
    QWidget* panelWindow() const;
    void applyPendingProperties();

    static QString lastUpdateDateDesc(const QDateTime& date, const QDateTime& now);
    static QString itemsStoredDesc(quint64 count, quint64 bytes);
    static QString itemsPendingDesc(quint64 count, quint64 bytes);
    static QString destinationDiskFreeDesc(quint64 bytes);
    static QString transferringDesc(const QString& path);
    static QString timeSizeStatusDesc(unsigned percent, double seconds);

    OQBackupPlanViewControllerTarget* _target;
    OQDaemonProxy* _daemonProxy;

    QPointer<QWidget> _view;
    OQHeaderContainerView* _backupPlanHeaderView = nullptr;
    QLabel* _backupStatus = nullptr;
    QLabel* _lastUpdateTime = nullptr;
    QLabel* _itemsStored = nullptr;
    QLabel* _itemsPending = nullptr;
    QLabel* _destinationDiskFree = nullptr;
    QLabel* _timeSizeStatus = nullptr;
    QProgressBar* _tranferProgressBar = nullptr;
    OQElidingLabel* _transferring = nullptr;
    OQProgressIndicator* _scanProgressIndicator = nullptr;
    QLabel* _destinationPicture = nullptr;
    QLabel* _localComputerIcon = nullptr;

    OQBackupPlanInfo _backupPlanInfo;
    int _backupState = 0;
    quint64 _diskFreeSize = 0;
    QDateTime _lastUpdate;
    qint64 _checkedDay = 0;
    QTimer* _lastUpdateRefreshTimer = nullptr;
    bool _isScanAnimationStarted = false;
    bool _deviceIsConnected = true;
    QImage _deviceImageNormal;
    QImage _deviceImageDisconnected;
    Picture _shownPicture = Picture::None;
    // Whether a changed host key may wait for approval since the service was last asked.
    bool _hostKeyMayWait = false;
    // The live state that arrived while the row was still showing the previous one.
    std::optional<QVariantMap> _pendingProperties;
    QTimer* _propertiesTimer = nullptr;
    OQDaemonNotificationsRegistration _notificationsRegistration;
    QPointer<OQChangeFilesController> _changeFilesPanel;
    QPointer<OQChangeSettingsController> _changeSettingsPanel;
    OQHostKeyApproval* _hostKeyApproval;
};
