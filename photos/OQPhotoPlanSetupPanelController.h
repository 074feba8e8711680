#pragma once

#include "kit/core/OQBackupDestinationInfo.h"
#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQGenericDevice.h"
#include "kit/ui/OQAuthorizationSteps.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQWindowController.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class OQDaemonProxy;
class OQDeviceController;
class OQDeviceGrid;
class OQDeviceUI;
class OQPhotoPlanSetupPanelController;
class OQSelectItemsForFlickrController;
class OQSelectItemsForShutterflyController;
class OQWizardFrame;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

// Told when the photo plan wizard closes.
class OQPhotoPlanSetupPanelTarget {
public:
    virtual ~OQPhotoPlanSetupPanelTarget() = default;
    virtual void photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController* panel) = 0;
};

// The wizard that creates a plan sharing photos on Flickr or Shutterfly: which service (for Flickr, the
// authorisation of the user's account in the browser, polled every 3 seconds while the user is there),
// which photos, the plan's name, and a last look before the plan is sent to the service. It asks the
// main controller about the name and the destination as the backup plan wizard does. A photo plan takes
// only image files and carries no exclusions, no password and no reattached plan. One at a time; it runs
// application-modal and releases itself when its window closes. Nothing reaches the service before Done.
// Main thread only.
class OQPhotoPlanSetupPanelController final : public OQWindowController,
                                              private OQAuthorizationStepsDelegate,
                                              private OQItemsToBackupTarget {
    Q_OBJECT

public:
    static constexpr int MaxNameLength = 50;
    static constexpr int AuthorizationPollInterval = 3000;

    enum class Step { Welcome, DestinationSelection, FilesSelection, BackupPlanName, Congratulations };
    static QString identifier(Step step);

    // The settings controller of a candidate device; the device type's own when none is given.
    using DeviceControllerMaker = std::function<std::unique_ptr<OQDeviceController>(const OQGenericDevice& device)>;

    // The one wizard, shown cascaded relative to the window (or centred without one); the caller then
    // runs it modally. A wizard already open is only brought to the front. daemonProxy: the service link
    // (the shared one when null).
    static OQPhotoPlanSetupPanelController* showPhotoPlanSetupCascatingRelativeTo(QWidget* window,
        OQPhotoPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy = nullptr,
        DeviceControllerMaker deviceControllers = {});
    // The open wizard, or null.
    static OQPhotoPlanSetupPanelController* sharedPanel();
    // The plan name offered for a user: "<user>'s Photos", the user name cut so that it fits.
    static QString defaultPhotoPlanName(const QString& userName);
    ~OQPhotoPlanSetupPanelController() override;

    void showWindowCascadingRelativeTo(QWidget* window);

    void onBack();
    void onContinue();
    void onHelp();

    Step currentStep() const;
    QString photoPlanName() const;
    // The selected device's info with its settings as they are now; empty without a choice.
    QVariantMap selectedDeviceInfo() const;
    bool sendsConfiguration() const;

    // The offered services, by rank and then name.
    int numberOfDevices() const { return int(_candidates.size()); }
    const OQGenericDevice& deviceAt(int index) const;
    void selectDevice(int index);
    // The selected device, or null.
    const OQGenericDevice* selectedDevice() const;
    bool selectedDeviceIsFlickr() const;

    // One tick of the authorisation poll; isWaitingForAuthorization says whether the poll runs.
    void authorizationTimerFired();
    bool isWaitingForAuthorization() const;

    OQSelectItemsForFlickrController* flickrItems() const { return _flickrItems.get(); }
    OQSelectItemsForShutterflyController* shutterflyItems() const { return _shutterflyItems.get(); }
    // The items-to-backup sheet while it is open.
    OQItemsToBackupPanelController* itemsToBackupPanel() const { return _itemsToBackupPanel; }

protected:
    void windowWillClose() override;

private:
    struct Candidate {
        std::unique_ptr<OQDeviceUI> ui;
        std::unique_ptr<OQDeviceController> ownController;
        OQDeviceController* controller;
    };

    OQPhotoPlanSetupPanelController(OQPhotoPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy,
        const DeviceControllerMaker& deviceControllers);

    void authorizeClicked() override;
    void newAccountClicked() override;
    void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions) override;

    void buildDeviceList(const DeviceControllerMaker& deviceControllers);
    void deviceWasSelected(int index);
    void selectStep(Step step);
    void stepWillBeShown(Step step);
    void stepWasShown(Step step);
    void leaveDestinationSelection();
    void postSelectedDevice();
    void leaveBackupPlanName();
    void confirmPhotoPlanDevice();
    void confirmPhotoPlanName(const OQNotification& notification);
    void startAuthorizationTimer();
    void stopAuthorizationTimer();
    // The selected Flickr device's authorisation steps, when it has them.
    OQAuthorizationSteps* authorizationSteps() const;
    void finish();
    OQBackupPlanInfo photoPlan();
    void showSheet(const QString& message, const QString& informativeText);

    OQPhotoPlanSetupPanelTarget* _target;
    OQDaemonProxy* _daemonProxy;
    std::vector<Candidate> _candidates;
    Candidate* _selectedDevice = nullptr;
    std::optional<OQBackupDestinationInfo> _backupDestinationInfo;
    std::unique_ptr<OQSelectItemsForFlickrController> _flickrItems;
    std::unique_ptr<OQSelectItemsForShutterflyController> _shutterflyItems;
    QPointer<OQItemsToBackupPanelController> _itemsToBackupPanel;
    QTimer* _authorizationTimer;
    bool _flickrItemsPanelWasShown = false;
    // The main controller was asked about the device; only then is its answer taken.
    bool _awaitingDeviceConfirmation = false;

    std::unique_ptr<OQWizardFrame> _frame;
    QStackedWidget* _tabView;
    OQDeviceGrid* _grid;
    QStackedWidget* _itemsTabView;
    QLineEdit* _photoPlanNameField;
    QStackedWidget* _congratulationTabView;
    QLabel* _congratulationText;
    QCheckBox* _sendConfigurationCheckBox;
    QPushButton* _backButton;
    QPushButton* _continueButton;
};
