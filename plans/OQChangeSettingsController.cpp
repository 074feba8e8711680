/*
 * Shows the panel that edits a plan's destination settings, through a device built from the plan's
 * device info and a settings view from a change controller, either passed in or made by an
 * OQDeviceUI the panel keeps. When that controller also implements OQAuthorizationSteps, the panel
 * becomes its delegate, and Done walks the authorization tabs first, titled Next while a timer
 * polls for a token. onDone validates, rebuilds the device info through the device and, unless
 * encryption would change, reports it; windowShouldClose reports no change for every other close.
 * The service going away closes the panel.
 */
#include "plans/OQChangeSettingsController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQUserGuide.h"
#include "platform/OQAlert.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "views/OQDestinationImagesProvider.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace OQDictionaryValues;

OQChangeSettingsController* OQChangeSettingsController::changeSettingsForBackupPlan(const OQBackupPlanInfo& backupPlan,
    QWidget* window, OQChangeSettingsTarget* target, OQDeviceUI::CommandsSource commands,
    OQDeviceController* changeController)
{
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget respondsToSelector:@selector(changeSettingsWillCloseWithChanges:newDeviceInfo:)]");
    auto* panel = new OQChangeSettingsController(backupPlan, target, std::move(commands), changeController);
    panel->showAsSheetOrWindow(window);
    return panel;
}

OQChangeSettingsController::OQChangeSettingsController(const OQBackupPlanInfo& backupPlan,
    OQChangeSettingsTarget* target, OQDeviceUI::CommandsSource commands, OQDeviceController* changeController)
    : _backupPlan(backupPlan)
    , _deviceInfo(backupPlan.deviceInfo())
    , _destinationDevice(OQDevicesFactory::sharedInstance()->instanceFromDictionary(_deviceInfo))
    , _target(target)
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("changeSettingsPanel"));
    panel->setWindowTitle(tr("Change Backup Settings"));

    auto* deviceImageView = new QLabel(panel);
    deviceImageView->setObjectName(QStringLiteral("deviceImageView"));
    deviceImageView->setFixedSize(DeviceImageSide, DeviceImageSide);
    deviceImageView->setAlignment(Qt::AlignCenter);
    // The plan's image is scaled to fit a DeviceImageSide square, keeping its proportions; with no
    // image the label stays empty.
    const QImage image = OQDestinationImagesProvider::sharedInstance()->imageForBackupPlan(_backupPlan);
    if (!image.isNull()) {
        deviceImageView->setPixmap(QPixmap::fromImage(
            image.scaled(DeviceImageSide, DeviceImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    auto* backupNameTextField = new QLabel(_backupPlan.name(), panel);
    backupNameTextField->setObjectName(QStringLiteral("backupNameTextField"));
    // Plain text, so a plan name that contains markup is shown exactly as typed.
    backupNameTextField->setTextFormat(Qt::PlainText);
    QFont bold = backupNameTextField->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    backupNameTextField->setFont(bold);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(deviceImageView);
    header->addWidget(backupNameTextField, 1);

    auto* changeSettingsFakeView = new QWidget(panel);
    changeSettingsFakeView->setObjectName(QStringLiteral("changeSettingsFakeView"));
    auto* placeholder = new QVBoxLayout(changeSettingsFakeView);
    placeholder->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QDialogButtonBox(panel);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("helpButton"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    _doneButton = buttons->addButton(QDialogButtonBox::Ok);
    _doneButton->setText(tr("Done"));
    _doneButton->setObjectName(QStringLiteral("doneButton"));
    _doneButton->setDefault(true);
    connect(help, &QPushButton::clicked, this, &OQChangeSettingsController::onHelp);
    connect(cancel, &QPushButton::clicked, this, &OQChangeSettingsController::onCancel);
    connect(_doneButton, &QPushButton::clicked, this, &OQChangeSettingsController::onDone);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addWidget(changeSettingsFakeView, 1);
    layout->addWidget(buttons);

    if (!_destinationDevice) {
        OQLogError(QStringLiteral("Unable to create a device for info %1")
                       .arg(OQBackupPlanInfo::deviceInfoDescription(_deviceInfo)));
        // Nothing to check or to hand back: only Cancel is left.
        _doneButton->setEnabled(false);
    } else {
        // A controller passed in is used as it is; otherwise one comes from an OQDeviceUI that
        // _deviceUI keeps for the panel's lifetime.
        if (!changeController) {
            _deviceUI = std::make_unique<OQDeviceUI>(_destinationDevice, std::move(commands));
            changeController = _deviceUI->changeDeviceController();
        }
        _changeController = changeController;
        _changeController->setDeviceSettings(settingsForTheView());
        placeholder->addWidget(_changeController->settingsView());
        // Only controllers that also implement OQAuthorizationSteps take the authorization path;
        // for the others _authorizationSteps stays null and Done goes straight to validation.
        _authorizationSteps = dynamic_cast<OQAuthorizationSteps*>(_changeController);
        if (_authorizationSteps) {
            _authorizationSteps->setDelegate(this);
            // A view that opens on its authorization tab starts the wait at once, so Done already
            // reads Next and is disabled.
            if (_authorizationSteps->authorizationTabSelected())
                waitForAuthorization();
        }
    }
    // The width is fixed at 520, and the height is whatever the layout asks for with the chosen
    // settings view in place.
    panel->resize(520, panel->sizeHint().height());

    OQNotificationCenter::defaultCenter()->addObserver(
        this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) {
            OQLogWarning(QStringLiteral("The background service went away: the change of backup settings closes"));
            closeWindow();
        });
}

OQChangeSettingsController::~OQChangeSettingsController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    // Clears the delegate so the steps keep no pointer to the panel being deleted.
    if (_authorizationSteps)
        _authorizationSteps->setDelegate(nullptr);
}

QVariantMap OQChangeSettingsController::settingsForTheView() const
{
    QVariantMap settings = _deviceInfo;
    // The account's password is the service's to keep: the view never shows it, typed or stored.
    settings.remove(OQDeviceDestinationPassword);
    // The online disk is reached at the kit's host, in the kit's user domain; a plan that names its own
    // keeps them.
    if (stringValue(_deviceInfo, OQDeviceClassId) == OQDevicesFactory::OnlineDiskDeviceClassId) {
        if (!settings.contains(OQDeviceDestinationHost))
            settings.insert(OQDeviceDestinationHost, OQKitStrings::internetDiskHost());
        if (!settings.contains(OQDeviceDestinationUserDomain))
            settings.insert(OQDeviceDestinationUserDomain, OQKitStrings::internetDiskUserDomain());
    }
    return settings;
}

QVariantMap OQChangeSettingsController::newDeviceInfo() const
{
    QVariantMap settings = _changeController->deviceSettings();
    // An empty password field leaves the password the service keeps as it is.
    if (stringValue(settings, OQDeviceDestinationPassword).isEmpty())
        settings.remove(OQDeviceDestinationPassword);
    // The view's values are applied to the device and read back with querySettings, so the result
    // is the device's own settings after the change, not the view's map.
    _destinationDevice->modifySettings(settings);
    return _destinationDevice->querySettings();
}

void OQChangeSettingsController::onDone()
{
    // No controller means no device was made; Done is disabled then, and this return covers any
    // call anyway.
    if (!_changeController)
        return;
    // On the complete-authorization tab Done acts as Next: it leaves that tab, and the timer stops
    // and Done gets its title and enabled state back only when that lands on the properties tab.
    // Nothing is validated or reported on this press.
    if (_authorizationSteps && _authorizationSteps->completeAuthorizationTabSelected()) {
        _authorizationSteps->leaveCompleteAuthorizationTab();
        if (_authorizationSteps->propertiesTabSelected()) {
            stopAuthorizationTimer();
            showDoneButtonAs(tr("Done"), true);
        }
        return;
    }
    // An account authorised before is chosen, or a new one is authorised next.
    if (_authorizationSteps && _authorizationSteps->usersTabSelected()) {
        _authorizationSteps->leaveUsersTab();
        // Leaving the users tab may land on the authorization tab, which starts the wait for a
        // token; either way this press ends here.
        if (_authorizationSteps->authorizationTabSelected())
            waitForAuthorization();
        return;
    }
    // An invalid form leaves the panel open and reports nothing.
    if (!_changeController->validateSettings())
        return;
    const QVariantMap deviceInfo = newDeviceInfo();
    // Files already stored keep the encryption they were stored with; the service refuses the change.
    const bool secure = boolValue(_deviceInfo, OQDeviceIsSecure);
    // For example, a plan stored with OQDeviceIsSecure true whose edited info comes back false
    // gets the alert as a sheet, and the panel stays open with its entries and reports nothing.
    if (boolValue(deviceInfo, OQDeviceIsSecure) != secure) {
        OQAlert(tr("The encryption of a backup cannot be changed"),
            secure ? tr("The files of this backup plan are stored encrypted. To back up without encryption, "
                        "create a new backup plan.")
                   : tr("The files of this backup plan are stored without encryption. To back up encrypted files, "
                        "create a new backup plan."),
            { tr("OK") })
            .beginSheetModalForWindow(window(), [](int) {});
        return;
    }
    // The users list is saved only once the change is certain to be reported.
    if (_authorizationSteps)
        _authorizationSteps->saveExistingUsersList();
    // Set before reporting, so that windowShouldClose does not also report no change.
    _targetTold = true;
    _target->changeSettingsWillCloseWithChanges(true, deviceInfo);
    closeWindow();
}

void OQChangeSettingsController::onCancel()
{
    closeWindow();
}

void OQChangeSettingsController::onHelp()
{
    OQUserGuide::open();
}

bool OQChangeSettingsController::windowShouldClose()
{
    // The poll stops on every close, Done included, so no tick reaches a closing panel.
    stopAuthorizationTimer();
    if (!_targetTold) {
        _targetTold = true;
        _target->changeSettingsWillCloseWithChanges(false, {});
    }
    return true;
}

void OQChangeSettingsController::authorizationTimer()
{
    // Each tick checks whether a token can now be requested on the complete-authorization tab;
    // until then it does nothing and the timer keeps firing every AuthorizationInterval. Once a
    // token can be requested, Done is enabled, still titled Next, and the poll and its progress
    // stop.
    if (!_authorizationSteps || !_authorizationSteps->completeAuthorizationTabSelected()
        || !_authorizationSteps->canRequestToken())
        return;
    _doneButton->setEnabled(true);
    stopAuthorizationTimer();
    _authorizationSteps->disableWaitingProgress();
}

void OQChangeSettingsController::authorizeClicked()
{
    waitForAuthorization();
}

void OQChangeSettingsController::newAccountClicked()
{
    // A new account starts the wait only when the steps have moved to the authorization tab.
    if (_authorizationSteps->authorizationTabSelected())
        waitForAuthorization();
}

void OQChangeSettingsController::waitForAuthorization()
{
    // Done reads Next and is disabled on every call, but only one timer is ever made, so repeated
    // clicks do not stack polls.
    showDoneButtonAs(tr("Next"), false);
    if (_flickrAuthorizationTimer)
        return;
    // The panel is its QObject parent, so the timer also goes with the panel if it is never
    // stopped.
    _flickrAuthorizationTimer = new QTimer(this);
    _flickrAuthorizationTimer->setInterval(AuthorizationInterval);
    connect(_flickrAuthorizationTimer, &QTimer::timeout, this, &OQChangeSettingsController::authorizationTimer);
    _flickrAuthorizationTimer->start();
}

void OQChangeSettingsController::stopAuthorizationTimer()
{
    if (!_flickrAuthorizationTimer)
        return;
    // It may be the timer whose tick is running now.
    _flickrAuthorizationTimer->stop();
    _flickrAuthorizationTimer->deleteLater();
    // Cleared so that a later waitForAuthorization makes a fresh timer instead of reusing one that
    // is about to be deleted.
    _flickrAuthorizationTimer = nullptr;
}

void OQChangeSettingsController::showDoneButtonAs(const QString& title, bool enabled)
{
    _doneButton->setText(title);
    _doneButton->setEnabled(enabled);
}
