#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQGenericDevice.h"
#include "kit/ui/OQAuthorizationSteps.h"
#include "kit/ui/OQDeviceUI.h"
#include "platform/OQWindowController.h"

#include <QVariantMap>
#include <memory>

class OQDeviceController;
class QPushButton;
class QTimer;
class QWidget;

// Told when the change-settings panel closes: whether the destination's settings changed and, if so,
// the new device info.
class OQChangeSettingsTarget {
public:
    virtual ~OQChangeSettingsTarget() = default;
    virtual void changeSettingsWillCloseWithChanges(bool changed, const QVariantMap& newDeviceInfo) = 0;
};

// The panel that changes the destination settings of an existing plan, in the settings view of the
// destination's change controller. A controller with authorisation steps (Flickr) is led through them:
// while the user authorises in the browser, Done reads "Next" and stays disabled, and a timer asks every
// 3 seconds whether a token can be requested. The account's password is never put in the view: the
// field starts empty, and the new device info carries a password only when the user typed one. Every
// way of closing the panel other than Done (Cancel, Escape, the window's close button, the service
// going away) tells the target that nothing changed. Main thread only.
class OQChangeSettingsController final : public OQWindowController, private OQAuthorizationStepsDelegate {
    Q_OBJECT

public:
    static constexpr int AuthorizationInterval = 3000;
    static constexpr int DeviceImageSide = 48;

    // Opens the panel as a sheet on the window, or as a window of its own when there is none. The target
    // must outlive the panel, or delete it first. commands: the service, for the devices whose settings it
    // takes part in (a Flickr account's authorisation). changeController: the settings view to use instead
    // of the one of the plan's device type (not owned; it must outlive the panel).
    static OQChangeSettingsController* changeSettingsForBackupPlan(const OQBackupPlanInfo& backupPlan, QWidget* window,
        OQChangeSettingsTarget* target, OQDeviceUI::CommandsSource commands = {},
        OQDeviceController* changeController = nullptr);
    ~OQChangeSettingsController() override;

    // Leads an authorisation on to its next step, else checks the settings and, when the device's
    // controller accepts them, hands them to the target and closes.
    void onDone();
    void onCancel();
    void onHelp();
    // One tick of the authorisation timer.
    void authorizationTimer();

    bool windowShouldClose() override;

    OQDeviceController* changeDeviceController() const { return _changeController; }
    // Running while an authorisation is waited for, else null.
    QTimer* flickrAuthorizationTimer() const { return _flickrAuthorizationTimer; }

private:
    OQChangeSettingsController(const OQBackupPlanInfo& backupPlan, OQChangeSettingsTarget* target,
        OQDeviceUI::CommandsSource commands, OQDeviceController* changeController);

    // OQAuthorizationStepsDelegate
    void authorizeClicked() override;
    void newAccountClicked() override;

    QVariantMap settingsForTheView() const;
    QVariantMap newDeviceInfo() const;
    void waitForAuthorization();
    void stopAuthorizationTimer();
    void showDoneButtonAs(const QString& title, bool enabled);

    OQBackupPlanInfo _backupPlan;
    QVariantMap _deviceInfo;
    OQGenericDevicePtr _destinationDevice;
    std::unique_ptr<OQDeviceUI> _deviceUI;
    OQDeviceController* _changeController = nullptr;
    OQAuthorizationSteps* _authorizationSteps = nullptr;
    OQChangeSettingsTarget* _target;
    QTimer* _flickrAuthorizationTimer = nullptr;
    QPushButton* _doneButton;
    // The target was told how the panel closes.
    bool _targetTold = false;
};
