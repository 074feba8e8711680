/*
 * Runs the wizard that sets up a photo-sharing plan in five steps: welcome, service and account,
 * photos, name, and summary. The steps are pages of one stack whose index is the Step value, and
 * sharedWizard holds the single open wizard. Continue and Back move between steps. Leaving the
 * destination and name steps posts a notification, and the wizard moves on only when the matching
 * confirmation notification comes back. The Flickr account steps are polled on a timer while
 * authorization is pending. finish builds the plan from the selected device and the chosen
 * service's items controller, sends it to the background service, and closes the window.
 */
#include "photos/OQPhotoPlanSetupPanelController.h"

#include "controls/OQTextLengthFormatter.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "maintenance/OQReportGenerator.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "photos/OQSelectItemsForShutterflyController.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQDefaultPlanName.h"
#include "plans/OQDeviceGrid.h"
#include "plans/OQFlickrDeviceSettings.h"
#include "plans/OQUserGuide.h"
#include "plans/OQWizardFrame.h"
#include "plans/OQZerevUrevoController.h"
#include "platform/OQAlert.h"
#include "platform/OQApplicationModal.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "platform/OQWorkspace.h"
#include "service/OQDaemonProxy.h"
#include "views/OQDestinationImagesProvider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

namespace {
using Step = OQPhotoPlanSetupPanelController::Step;

// Set to null in windowWillClose. Being a QPointer, it also reads null once the wizard is deleted.
QPointer<OQPhotoPlanSetupPanelController> sharedWizard;

// The page of a step's stack named after the service.
QString servicePage(bool flickr)
{
    // These names must match the object names namedPage gives both to the items stack pages and to
    // the summary picture pages.
    return flickr ? QStringLiteral("flickr") : QStringLiteral("shutterfly");
}

void showPage(QStackedWidget* stack, const QString& name)
{
    // When no page has that name, the stack stays on its current page.
    if (QWidget* page = stack->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
        stack->setCurrentWidget(page);
}

// What the service said, kept apart from a failed call.
struct DestinationAnswer {
    // Empty when the service answered with no destination. confirmPhotoPlanDevice treats that as a
    // destination that cannot be reached.
    std::optional<OQBackupDestinationInfo> destination;
};

void namedPage(const QString& name, QWidget* content, QStackedWidget* stack)
{
    content->setObjectName(name);
    stack->addWidget(content);
}
}

QString OQPhotoPlanSetupPanelController::identifier(Step step)
{
    // The cases follow the order the pages are added to _tabView, so currentStep can cast the
    // index back to a Step.
    switch (step) {
    case Step::Welcome:
        return QStringLiteral("welcome");
    case Step::DestinationSelection:
        return QStringLiteral("destinationSelection");
    case Step::FilesSelection:
        return QStringLiteral("filesSelection");
    case Step::BackupPlanName:
        return QStringLiteral("backupPlanName");
    case Step::Congratulations:
        return QStringLiteral("congratulations");
    }
    return {};
}

OQPhotoPlanSetupPanelController* OQPhotoPlanSetupPanelController::showPhotoPlanSetupCascatingRelativeTo(QWidget* window,
    OQPhotoPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy, DeviceControllerMaker deviceControllers)
{
    return oqSinglePanel(sharedWizard, [&] {
        OQAssertWithText(
            target != nullptr, "target && [target respondsToSelector:@selector(photoPlanSetupPanelWillClose:)]");
        // A null daemonProxy falls back to the shared proxy in the constructor. An empty maker
        // lets buildDeviceList use each UI's own controller.
        auto* wizard = new OQPhotoPlanSetupPanelController(target, daemonProxy, deviceControllers);
        wizard->showWindowCascadingRelativeTo(window);
        return wizard;
    });
}

OQPhotoPlanSetupPanelController* OQPhotoPlanSetupPanelController::sharedPanel()
{
    return sharedWizard;
}

QString OQPhotoPlanSetupPanelController::defaultPhotoPlanName(const QString& userName)
{
    // Held to MaxNameLength, the same limit the name field's formatter enforces.
    return OQDefaultPlanName::nameFromFormat(tr("%1's Photos"), userName, MaxNameLength);
}

OQPhotoPlanSetupPanelController::OQPhotoPlanSetupPanelController(
    OQPhotoPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy, const DeviceControllerMaker& deviceControllers)
    : _target(target)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
    , _flickrItems(OQSelectItemsForFlickrController::selectItemsForFlickrController())
    , _shutterflyItems(OQSelectItemsForShutterflyController::selectItemsForShutterflyController())
    , _authorizationTimer(new QTimer(this))
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("photoPlanSetupPanel"));
    panel->setWindowTitle(tr("Share Photos Online"));
    // Five titles, one per step in Step order. showStep selects one by the step's index.
    _frame = std::make_unique<OQWizardFrame>(
        QStringList { tr("Introduction"), tr("Photo Service"), tr("Photos to Share"), tr("Name"), tr("Summary") },
        panel);

    _tabView = new QStackedWidget(panel);
    _tabView->setObjectName(QStringLiteral("tabView"));
    auto* welcome = OQWizardFrame::wrappingLabel(
        tr("This assistant sets up a plan that shares your photos online, on Flickr or on Shutterfly: the service "
           "and your account there, which of your photos are shared, and a name for the plan.\n\n"
           "Once the plan is made, Ostrel uploads your photos in the background, and the photos you add or change "
           "later too.\n\nClick Continue to begin."),
        _tabView);
    welcome->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Pages must be added in Step order, because currentStep and onBack read the stack index as a
    // Step.
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::Welcome), tr("Share your photos online"), welcome, _tabView));

    // The destination step: the services, and the chosen one's settings (for Flickr, its account steps).
    _grid = new OQDeviceGrid(tr("Choose the service your photos are shared on."), _tabView);
    _tabView->addWidget(OQWizardFrame::stepPage(identifier(Step::DestinationSelection),
        tr("Where do you want to share your photos?"), _grid->view(), _tabView));

    _itemsTabView = new QStackedWidget(_tabView);
    _itemsTabView->setObjectName(QStringLiteral("itemsTabView"));
    // Both services' item views sit in one stack, and stepWillBeShown picks the page for the
    // selected service.
    namedPage(servicePage(true), _flickrItems->selectItemsToBackupView(), _itemsTabView);
    namedPage(servicePage(false), _shutterflyItems->selectItemsToBackupView(), _itemsTabView);
    _tabView->addWidget(OQWizardFrame::stepPage(
        identifier(Step::FilesSelection), tr("Which photos do you want to share?"), _itemsTabView, _tabView));

    auto* nameContent = new QWidget(_tabView);
    auto* nameLabel = OQWizardFrame::wrappingLabel(
        tr("Give your photo plan a name. On Flickr your photos are gathered in a photo set of that name."),
        nameContent);
    _photoPlanNameField = new QLineEdit(nameContent);
    _photoPlanNameField->setObjectName(QStringLiteral("backupPlanNameField"));
    OQTextLengthFormatter* formatter = OQTextLengthFormatter::textLengthFormatter(_photoPlanNameField);
    formatter->setMaxLength(MaxNameLength);
    // The formatter acts as the field's validator, so typed text cannot pass MaxNameLength.
    _photoPlanNameField->setValidator(formatter);
    auto* nameLayout = new QVBoxLayout(nameContent);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(nameLabel);
    nameLayout->addWidget(_photoPlanNameField);
    nameLayout->addStretch();
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::BackupPlanName), tr("Name your photo plan"), nameContent, _tabView));

    auto* doneContent = new QWidget(_tabView);
    _congratulationTabView = new QStackedWidget(doneContent);
    _congratulationTabView->setObjectName(QStringLiteral("congratulationTabView"));
    // Held at DetailImageSide, the size buildDeviceList draws the service pictures at.
    _congratulationTabView->setFixedSize(OQDeviceGrid::DetailImageSide, OQDeviceGrid::DetailImageSide);
    _congratulationText = OQWizardFrame::wrappingLabel(QString(), doneContent);
    _congratulationText->setObjectName(QStringLiteral("congratulationsText"));
    _sendConfigurationCheckBox = new QCheckBox(
        tr("Send this plan's configuration (never your account) to help improve Ostrel Quorvane"), doneContent);
    _sendConfigurationCheckBox->setObjectName(QStringLiteral("sendConfigurationCheckBox"));
    auto* doneLayout = new QVBoxLayout(doneContent);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    auto* summary = new QHBoxLayout;
    summary->setSpacing(16);
    summary->addWidget(_congratulationTabView, 0, Qt::AlignTop);
    summary->addWidget(_congratulationText, 1, Qt::AlignTop);
    doneLayout->addLayout(summary);
    doneLayout->addStretch();
    doneLayout->addWidget(_sendConfigurationCheckBox);
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::Congratulations), tr("Congratulations!"), doneContent, _tabView));

    const OQWizardFrame::Buttons buttons = _frame->layOut(panel, _tabView);
    _backButton = buttons.back;
    _continueButton = buttons.next;
    connect(buttons.help, &QPushButton::clicked, this, &OQPhotoPlanSetupPanelController::onHelp);
    connect(_backButton, &QPushButton::clicked, this, &OQPhotoPlanSetupPanelController::onBack);
    connect(_continueButton, &QPushButton::clicked, this, &OQPhotoPlanSetupPanelController::onContinue);

    // Must come before buildDeviceList, which offers photoPlanName() as the Flickr photoset name.
    _photoPlanNameField->setText(defaultPhotoPlanName(OQWorkspace::consoleUserName()));
    _sendConfigurationCheckBox->setChecked(true);
    // Both services' statistics run from the start, whichever service is chosen, until
    // windowWillClose stops them.
    _flickrItems->startStatistics();
    _shutterflyItems->startStatistics();
    _authorizationTimer->setInterval(AuthorizationPollInterval);
    connect(_authorizationTimer, &QTimer::timeout, this, &OQPhotoPlanSetupPanelController::authorizationTimerFired);

    buildDeviceList(deviceControllers);
    connect(_grid, &OQDeviceGrid::deviceSelected, this, &OQPhotoPlanSetupPanelController::deviceWasSelected);
    // Runs after the buttons exist, since stepWillBeShown and stepWasShown set their text and
    // state.
    selectStep(Step::Welcome);

    OQNotificationCenter* center = OQNotificationCenter::defaultCenter();
    center->addObserver(this, OQConfirmBackupPlanDeviceNotification, this, [this](const OQNotification&) {
        // Only an answer to a question of ours, while the wizard still waits on the destination step.
        if (!_awaitingDeviceConfirmation || currentStep() != Step::DestinationSelection)
            return;
        // Cleared before confirming, so a second copy of the notification does not confirm twice.
        _awaitingDeviceConfirmation = false;
        confirmPhotoPlanDevice();
    });
    center->addObserver(this, OQConfirmBackupPlanNameNotification, this,
        [this](const OQNotification& notification) { confirmPhotoPlanName(notification); });
    // Watched from any sender. The wizard closes wherever it stands.
    center->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) {
        OQLogWarning(QStringLiteral("The background service went away: the photo plan setup closes"));
        closeWindow();
    });
}

OQPhotoPlanSetupPanelController::~OQPhotoPlanSetupPanelController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    // The sheet answers this wizard; it must not outlive it.
    delete _itemsToBackupPanel.data();
}

void OQPhotoPlanSetupPanelController::buildDeviceList(const DeviceControllerMaker& deviceControllers)
{
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    for (const QString& classId : factory->knownDeviceClassIds()) {
        // Only the two photo services become candidates; every other device class is skipped.
        if (classId != OQDevicesFactory::FlickrDeviceClassId && classId != OQDevicesFactory::ShutterflyDeviceClassId)
            continue;
        OQGenericDevicePtr device = factory->instanceForDeviceClassId(classId);
        if (!device)
            continue;
        Candidate candidate { std::make_unique<OQDeviceUI>(
                                  device, [proxy = _daemonProxy] { return proxy->daemonProxy(); }),
            nullptr, nullptr };
        // A controller from the maker is owned by the candidate. Otherwise the UI's
        // newDeviceController is used.
        if (deviceControllers)
            candidate.ownController = deviceControllers(*device);
        candidate.controller
            = candidate.ownController ? candidate.ownController.get() : candidate.ui->newDeviceController();
        // Every candidate gets the same destination host and user domain.
        QVariantMap settings { { OQDeviceDestinationHost, OQKitStrings::internetDiskHost() },
            { OQDeviceDestinationUserDomain, OQKitStrings::internetDiskUserDomain() } };
        // The account's step asks for a photoset; the plan's name step names it after the plan in the end,
        // so the name offered until then lets that step be left.
        if (classId == OQDevicesFactory::FlickrDeviceClassId)
            settings.insert(OQDeviceFlickrPhotosetName, photoPlanName());
        candidate.controller->setDeviceSettings(settings);
        _candidates.push_back(std::move(candidate));
    }
    // stable_sort keeps the factory's order for devices that OQDeviceUI::precedes leaves
    // unordered.
    std::stable_sort(_candidates.begin(), _candidates.end(),
        [](const Candidate& first, const Candidate& second) { return OQDeviceUI::precedes(*first.ui, *second.ui); });
    std::vector<OQDeviceGrid::Device> devices;
    for (const Candidate& candidate : _candidates) {
        devices.push_back({ candidate.ui.get(), candidate.controller });
        // One summary picture per candidate, named after its service so that showPage can find it.
        // The pixmap follows the stack's device pixel ratio.
        auto* picture = new QLabel(_congratulationTabView);
        picture->setPixmap(
            candidate.ui->devicePixmap(OQDeviceGrid::DetailImageSide, _congratulationTabView->devicePixelRatioF()));
        namedPage(servicePage(candidate.ui->device()->classId() == OQDevicesFactory::FlickrDeviceClassId), picture,
            _congratulationTabView);
    }
    // _candidates gains nothing after this point. _selectedDevice and the grid's entries keep
    // pointers into it.
    _grid->setDevices(std::move(devices));
}

const OQGenericDevice& OQPhotoPlanSetupPanelController::deviceAt(int index) const
{
    // at() throws for an index outside the candidates.
    return *_candidates.at(std::size_t(index)).ui->device();
}

void OQPhotoPlanSetupPanelController::selectDevice(int index)
{
    _grid->selectDevice(index);
}

const OQGenericDevice* OQPhotoPlanSetupPanelController::selectedDevice() const
{
    return _selectedDevice ? _selectedDevice->ui->device().get() : nullptr;
}

bool OQPhotoPlanSetupPanelController::selectedDeviceIsFlickr() const
{
    return _selectedDevice && _selectedDevice->ui->device()->classId() == OQDevicesFactory::FlickrDeviceClassId;
}

OQAuthorizationSteps* OQPhotoPlanSetupPanelController::authorizationSteps() const
{
    // Gives steps only for Flickr, and only when its controller implements OQAuthorizationSteps.
    // Otherwise null.
    return selectedDeviceIsFlickr() ? dynamic_cast<OQAuthorizationSteps*>(_selectedDevice->controller) : nullptr;
}

void OQPhotoPlanSetupPanelController::deviceWasSelected(int index)
{
    _selectedDevice = &_candidates.at(std::size_t(index));
    if (OQAuthorizationSteps* steps = authorizationSteps()) {
        // The steps call back through authorizeClicked and newAccountClicked.
        steps->setDelegate(this);
        // Continue stays off on the authorization tab until the timer finds that a token can be
        // requested.
        _continueButton->setEnabled(!steps->authorizationTabSelected());
    } else {
        _continueButton->setEnabled(true);
        // A service without account steps needs no polling, so any polling left from Flickr stops.
        stopAuthorizationTimer();
    }
}

void OQPhotoPlanSetupPanelController::showWindowCascadingRelativeTo(QWidget* window)
{
    // A visible wizard keeps its step when shown again; a hidden one starts over at the welcome
    // step.
    if (!this->window()->isVisible())
        selectStep(Step::Welcome);
    placeWindowCascadingRelativeTo(window);
    showWindow();
}

OQPhotoPlanSetupPanelController::Step OQPhotoPlanSetupPanelController::currentStep() const
{
    return Step(_tabView->currentIndex());
}

QString OQPhotoPlanSetupPanelController::photoPlanName() const
{
    return _photoPlanNameField->text();
}

QVariantMap OQPhotoPlanSetupPanelController::selectedDeviceInfo() const
{
    if (!_selectedDevice)
        return {};
    const OQGenericDevicePtr& device = _selectedDevice->ui->device();
    // Writes the controller's current settings into the device before reading them back, so the
    // info reflects what was entered. This changes the device itself.
    device->modifySettings(_selectedDevice->controller->deviceSettings());
    return device->querySettings();
}

bool OQPhotoPlanSetupPanelController::sendsConfiguration() const
{
    return _sendConfigurationCheckBox->isChecked();
}

void OQPhotoPlanSetupPanelController::selectStep(Step step)
{
    // stepWillBeShown runs while currentStep is still the old step. The Flickr sheet check depends
    // on this.
    stepWillBeShown(step);
    _tabView->setCurrentIndex(int(step));
    stepWasShown(step);
}

void OQPhotoPlanSetupPanelController::stepWillBeShown(Step step)
{
    const bool flickr = selectedDeviceIsFlickr();
    switch (step) {
    case Step::Welcome:
    case Step::DestinationSelection:
    case Step::BackupPlanName:
        _continueButton->setText(tr("Continue"));
        break;
    case Step::FilesSelection:
        _continueButton->setText(tr("Continue"));
        showPage(_itemsTabView, servicePage(flickr));
        // Only when moving forward from the destination step with Flickr, and only the first time,
        // does the sheet open with no items on the Flickr list. Its answer reaches
        // itemsToBackupWillCloseWithChanges.
        if (flickr && currentStep() == Step::DestinationSelection && !_flickrItemsPanelWasShown) {
            _itemsToBackupPanel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
                {}, window()->isVisible() ? window() : nullptr, this, OQZerevUrevoController::FlickrZerevUrevoList);
            _flickrItemsPanelWasShown = true;
        }
        break;
    case Step::Congratulations:
        _congratulationText->setText(
            (flickr ? tr("You have configured \"%1\" job to upload photos to the Flickr online photo service.")
                    : tr("You have configured \"%1\" job to upload photos to the Shutterfly online photo service."))
                .arg(photoPlanName()));
        showPage(_congratulationTabView, servicePage(flickr));
        _continueButton->setText(tr("Done"));
        break;
    }
}

void OQPhotoPlanSetupPanelController::stepWasShown(Step step)
{
    // Back is off only on the welcome step.
    _backButton->setEnabled(step != Step::Welcome);
    if (step == Step::DestinationSelection) {
        // On return to the destination step, Continue follows the authorization tab again.
        if (OQAuthorizationSteps* steps = authorizationSteps())
            _continueButton->setEnabled(!steps->authorizationTabSelected());
    }
    if (step == Step::BackupPlanName)
        _photoPlanNameField->setFocus();
    _frame->showStep(int(step));
}

void OQPhotoPlanSetupPanelController::onContinue()
{
    switch (currentStep()) {
    case Step::Welcome:
        selectStep(Step::DestinationSelection);
        break;
    case Step::DestinationSelection:
        // This may not change the step. It can show an alert, move through the account tabs, or
        // post the device and wait for the confirmation.
        leaveDestinationSelection();
        break;
    case Step::FilesSelection:
        selectStep(Step::BackupPlanName);
        break;
    case Step::BackupPlanName:
        leaveBackupPlanName();
        break;
    case Step::Congratulations:
        finish();
        break;
    }
}

void OQPhotoPlanSetupPanelController::leaveDestinationSelection()
{
    if (!_selectedDevice) {
        showSheet(
            tr("No backup destination selected"), tr("In order to continue you must select a backup destination"));
        return;
    }
    OQAuthorizationSteps* steps = authorizationSteps();
    // The account's own steps come first; the last one's settings must be usable.
    if (!steps) {
        // Without account steps the device is posted at once. With them, it is posted only from
        // the properties tab after validation.
        postSelectedDevice();
    } else if (steps->propertiesTabSelected()) {
        if (_selectedDevice->controller->validateSettings())
            postSelectedDevice();
    } else if (steps->completeAuthorizationTabSelected()) {
        steps->leaveCompleteAuthorizationTab();
    } else if (steps->usersTabSelected()) {
        steps->leaveUsersTab();
        // Continue turns off when leaving the users tab lands on the authorization tab.
        if (steps->authorizationTabSelected())
            _continueButton->setEnabled(false);
    }
}

void OQPhotoPlanSetupPanelController::postSelectedDevice()
{
    // Set before posting, so a confirmation delivered during the post is still accepted.
    _awaitingDeviceConfirmation = true;
    OQNotificationCenter::defaultCenter()->postNotificationName(
        OQBackupPlanDeviceSelectedNotification, this, { { OQBackupPlanDeviceInfo, selectedDeviceInfo() } });
}

void OQPhotoPlanSetupPanelController::onBack()
{
    switch (currentStep()) {
    case Step::Welcome:
        break;
    case Step::DestinationSelection: {
        OQAuthorizationSteps* steps = authorizationSteps();
        // Back inside the account steps returns to their first tab, not to the previous wizard
        // step.
        if (steps && !steps->firstTabSelected()) {
            steps->selectFirstTab();
            stopAuthorizationTimer();
            _continueButton->setEnabled(!steps->authorizationTabSelected());
            break;
        }
        selectStep(Step::Welcome);
        // Back on the welcome step, Continue is enabled again whatever the account tabs left it
        // as.
        _continueButton->setEnabled(true);
        break;
    }
    case Step::FilesSelection:
    case Step::BackupPlanName:
    case Step::Congratulations:
        // Relies on Step order: the previous step is the page one index lower.
        selectStep(Step(int(currentStep()) - 1));
        break;
    }
}

void OQPhotoPlanSetupPanelController::onHelp()
{
    OQUserGuide::open();
}

void OQPhotoPlanSetupPanelController::confirmPhotoPlanDevice()
{
    const QVariantMap deviceInfo = selectedDeviceInfo();
    // When the call itself fails, no answer comes back and the wizard stays on the destination
    // step.
    const std::optional<DestinationAnswer> answer = oqServiceCall(
        [&] { return DestinationAnswer { _daemonProxy->daemonProxy()->queryBackupDestination(deviceInfo) }; });
    if (!answer)
        return;
    // A service that cannot reach this kind of destination answers nothing: one that cannot be reached.
    _backupDestinationInfo = answer->destination.value_or(OQBackupDestinationInfo());
    OQLogInfo(QStringLiteral("Backup destination info:\n%1").arg(_backupDestinationInfo->description()));
    // A default-built info, used for an empty answer, is expected to count as not connected here.
    if (!_backupDestinationInfo->deviceIsConnected()) {
        showSheet(tr("Unable to connect to device"), tr("Ostrel Quorvane is unable to connect to your destination"));
        return;
    }
    selectStep(Step::FilesSelection);
}

void OQPhotoPlanSetupPanelController::leaveBackupPlanName()
{
    const QString name = photoPlanName();
    // Whitespace-only names are refused. Otherwise the name is posted exactly as typed, spaces at
    // the ends included.
    if (name.trimmed().isEmpty()) {
        showSheet(
            tr("You must provide a name for your Backup Plan."), tr("Please name your Backup Plan before continuing"));
        return;
    }
    // The answer comes back to confirmPhotoPlanName, which moves on to the summary step.
    OQNotificationCenter::defaultCenter()->postNotificationName(
        OQBackupPlanNameSelectedNotification, this, { { OQBackupPlanName, name } });
}

void OQPhotoPlanSetupPanelController::confirmPhotoPlanName(const OQNotification& notification)
{
    const QString name = notification.userInfo.value(OQBackupPlanName).toString();
    // An answer about a name typed over since, or one arriving after the wizard moved on, is stale.
    if (name != photoPlanName() || currentStep() != Step::BackupPlanName)
        return;
    // An existing plan name keeps the wizard on the name step.
    if (notification.userInfo.value(OQBackupPlanNameExists).toBool()) {
        const OQBundle* bundle = OQBundle::mainBundle();
        showSheet(bundle->localizedString(QStringLiteral("Backup Plan Already Exists Alert Message Text")),
            bundle->localizedString(QStringLiteral("Backup Plan Already Exists Alert Informative Text")).arg(name));
        return;
    }
    if (selectedDeviceIsFlickr()) {
        // Given to the settings controller as well, which keeps keys it does not show: the device takes
        // the controller's settings again when the plan is made.
        QVariantMap settings = _selectedDevice->controller->deviceSettings();
        settings.insert(OQDeviceFlickrPhotosetName, name);
        _selectedDevice->controller->setDeviceSettings(settings);
        _selectedDevice->ui->device()->modifySettings(settings);
    }
    selectStep(Step::Congratulations);
}

void OQPhotoPlanSetupPanelController::itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions)
{
    // Only the Flickr items get the sheet's answer, since that is the only sheet the wizard opens
    // itself.
    _flickrItems->itemsToBackupWillCloseWithChanges(changed, newInclusions);
}

void OQPhotoPlanSetupPanelController::authorizeClicked()
{
    startAuthorizationTimer();
}

void OQPhotoPlanSetupPanelController::newAccountClicked()
{
    OQAuthorizationSteps* steps = authorizationSteps();
    // A new account only starts polling while the authorization tab is shown. Continue stays off
    // until polling turns it on.
    if (!steps || !steps->authorizationTabSelected())
        return;
    _continueButton->setEnabled(false);
    startAuthorizationTimer();
}

void OQPhotoPlanSetupPanelController::startAuthorizationTimer()
{
    // An active timer is left running, so repeated clicks do not restart its interval.
    if (!_authorizationTimer->isActive())
        _authorizationTimer->start();
}

void OQPhotoPlanSetupPanelController::stopAuthorizationTimer()
{
    _authorizationTimer->stop();
}

bool OQPhotoPlanSetupPanelController::isWaitingForAuthorization() const
{
    return _authorizationTimer->isActive();
}

void OQPhotoPlanSetupPanelController::authorizationTimerFired()
{
    OQAuthorizationSteps* steps = authorizationSteps();
    // Ticks outside the destination step, or without account steps, do nothing, and the timer
    // keeps running.
    if (!steps || currentStep() != Step::DestinationSelection)
        return;
    // Once a token can be requested on the complete-authorization tab, Continue turns on and
    // polling ends.
    if (steps->completeAuthorizationTabSelected() && steps->canRequestToken()) {
        _continueButton->setEnabled(true);
        stopAuthorizationTimer();
        steps->disableWaitingProgress();
    }
    // Reaching the properties tab also ends polling.
    if (steps->propertiesTabSelected())
        stopAuthorizationTimer();
}

void OQPhotoPlanSetupPanelController::finish()
{
    // Any OQException is only logged. The window closes whether the plan was added or not.
    try {
        const OQBackupPlanInfo plan = photoPlan();
        OQLogInfo(QStringLiteral("The Backup Plan looks like this: \n%1").arg(plan.description()));
        OQDestinationImagesProvider::sharedInstance()->imageForBackupPlan(plan);
        if (sendsConfiguration())
            OQReportGenerator({}, {}, {}, plan).postReportAsync();
        OQLogDebug(QStringLiteral("Add backup plan request sent"));
        _daemonProxy->daemonProxy()->addBackupPlan(plan);
        // The users list is saved only after addBackupPlan returns without throwing.
        if (OQAuthorizationSteps* steps = authorizationSteps())
            steps->saveExistingUsersList();
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught while adding the backup plan to Ostreld.")));
    }
    closeWindow();
}

OQBackupPlanInfo OQPhotoPlanSetupPanelController::photoPlan()
{
    // The tallies stop before the inclusions are read for the plan.
    _flickrItems->stopFileTally();
    _shutterflyItems->stopFileTally();
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(photoPlanName());
    const bool flickr = selectedDeviceIsFlickr();
    QVariantMap flickrSettings;
    if (flickr) {
        // The Flickr settings derived from the inclusions are attached to the device before
        // selectedDeviceInfo reads it back.
        flickrSettings = OQFlickrDeviceSettings::deviceInfoForInclusions({}, _flickrItems->inclusions());
        _selectedDevice->ui->device()->attachSettings(flickrSettings);
    }
    plan.setInclusionFilters(
        OQFiltersCopyExpandingTilde(flickr ? _flickrItems->inclusions() : _shutterflyItems->inclusions()));
    plan.setExclusionFilters({});
    QVariantMap deviceInfo = selectedDeviceInfo();
    // The whole photo library goes, whatever albums were chosen besides or before.
    if (flickr && !flickrSettings.contains(OQDeviceFlickriPhotoAlbumIds))
        deviceInfo.remove(OQDeviceFlickriPhotoAlbumIds);
    plan.setDeviceInfo(deviceInfo);
    plan.setCreationDate(QDateTime::currentDateTime());
    plan.setNeedsReattach(false);
    // The plan runs under the user and group of this process.
    plan.setUid(::getuid());
    plan.setGid(::getgid());
    return plan;
}

void OQPhotoPlanSetupPanelController::windowWillClose()
{
    stopAuthorizationTimer();
    for (OQPhotoItemsSelectionController* items :
        std::initializer_list<OQPhotoItemsSelectionController*> { _flickrItems.get(), _shutterflyItems.get() }) {
        items->stopFileTally();
        items->close();
    }
    // The target was asserted non-null when the wizard was made.
    _target->photoPlanSetupPanelWillClose(this);
    sharedWizard = nullptr;
    // The application modal state ends once the wizard closes.
    OQApplicationModal::stopModal();
}

void OQPhotoPlanSetupPanelController::showSheet(const QString& message, const QString& informativeText)
{
    OQAlert(message, informativeText, { tr("OK") })
        .beginSheetModalForWindow(window()->isVisible() ? window() : nullptr, [](int) {});
}
