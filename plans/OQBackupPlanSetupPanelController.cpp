/*
 * Runs the new backup plan wizard as a stack of pages, one per Step and added in Step order, so a
 * step's value is also its page index. Continue acts on the current page. The destination page
 * hands over to the destination selection controller, which calls back through
 * destinationWasConfirmed and destinationSelectionGoesTo. The name page posts the name and waits
 * for confirmBackupPlanName. Done on the summary calls finish, which builds the plan and sends it
 * to the daemon. Picking an existing plan on the reattach page skips the files and name pages.
 * sharedWizard holds the open wizard until windowWillClose clears it.
 */
#include "plans/OQBackupPlanSetupPanelController.h"

#include "controls/OQTextLengthFormatter.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQReportGenerator.h"
#include "plans/OQDefaultPlanName.h"
#include "plans/OQReattachBackupController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "plans/OQUnreadableFolders.h"
#include "plans/OQUserGuide.h"
#include "plans/OQWizardFrame.h"
#include "platform/OQAlert.h"
#include "platform/OQApplicationModal.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "platform/OQUserDefaults.h"
#include "platform/OQWorkspace.h"
#include "service/OQDaemonProxy.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <unistd.h>

namespace {
using Step = OQBackupPlanSetupPanelController::Step;

// A QPointer, so it reads as null once the wizard is deleted; windowWillClose also clears it.
QPointer<OQBackupPlanSetupPanelController> sharedWizard;

// Relies on the Step values running 0 to 5 in the same order the constructor adds the pages, so
// Welcome is page 0 and Congratulations is page 5; currentStep does the reverse.
int position(Step step)
{
    return int(step);
}

}

// The name each page is built with in the constructor, one per Step.
QString OQBackupPlanSetupPanelController::identifier(Step step)
{
    switch (step) {
    case Step::Welcome:
        return QStringLiteral("welcome");
    case Step::DestinationSelection:
        return QStringLiteral("destinationSelection");
    case Step::ReattachBackup:
        return QStringLiteral("reattachBackup");
    case Step::FilesSelection:
        return QStringLiteral("filesSelection");
    case Step::BackupPlanName:
        return QStringLiteral("backupPlanName");
    case Step::Congratulations:
        return QStringLiteral("congratulations");
    }
    // Reached only for a value outside the enum, which gets an empty string.
    return {};
}

OQBackupPlanSetupPanelController* OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(
    QWidget* window, OQBackupPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy)
{
    // The lambda only runs when a new wizard has to be made. It asserts a target because
    // windowWillClose calls the target without checking it.
    return oqSinglePanel(sharedWizard, [&] {
        OQAssertWithText(target != nullptr,
            "target && [target respondsToSelector:@selector(backupPlanSetupPanel:willCloseWithFirstTimeSeen:)]");
        auto* wizard = new OQBackupPlanSetupPanelController(target, daemonProxy);
        wizard->showWindowCascadingRelativeTo(window);
        return wizard;
    });
}

OQBackupPlanSetupPanelController* OQBackupPlanSetupPanelController::sharedPanel()
{
    return sharedWizard;
}

// A null proxy is replaced by the shared instance, so _daemonProxy is never null after
// construction.
OQBackupPlanSetupPanelController::OQBackupPlanSetupPanelController(
    OQBackupPlanSetupPanelTarget* target, OQDaemonProxy* daemonProxy)
    : _target(target)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
    , _destinationSelection(std::make_unique<OQDestinationSelectionController>(
          static_cast<OQDestinationSelectionTarget*>(this), _daemonProxy))
    , _reattachBackupController(std::make_unique<OQReattachBackupController>())
    , _selectItemsController(OQSelectItemsToBackupController::selectItemsToBackupController())
{
    QDialog* panel = window();
    panel->setObjectName(QStringLiteral("backupPlanSetupPanel"));
    panel->setWindowTitle(tr("New Backup Plan"));

    // The side lists the steps, with one entry for the destination and the plans found there.
    _frame = std::make_unique<OQWizardFrame>(
        QStringList { tr("Introduction"), tr("Destination"), tr("Items to Back Up"), tr("Name"), tr("Summary") },
        panel);

    // Pages must be added in Step order, because position and currentStep treat the page index and
    // the step as the same number.
    _tabView = new QStackedWidget(panel);
    _tabView->setObjectName(QStringLiteral("tabView"));
    auto* welcome
        = OQWizardFrame::wrappingLabel(tr("This assistant sets up a backup plan with you: where your backups are kept, "
                                          "which of your files are backed up, and a name for the plan.\n\n"
                                          "Once the plan is made, Ostrel backs up your files in the background and "
                                          "keeps earlier versions of them, so that you can restore them when you need "
                                          "to.\n\nClick Continue to begin."),
            _tabView);
    welcome->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::Welcome), tr("Welcome to Ostrel Quorvane"), welcome, _tabView));
    _tabView->addWidget(OQWizardFrame::stepPage(identifier(Step::DestinationSelection),
        tr("Where should your backups be kept?"), _destinationSelection->view(), _tabView));
    _tabView->addWidget(OQWizardFrame::stepPage(identifier(Step::ReattachBackup), tr("Continue an existing backup?"),
        _reattachBackupController->view(), _tabView));
    _tabView->addWidget(OQWizardFrame::stepPage(identifier(Step::FilesSelection), tr("What do you want to back up?"),
        _selectItemsController->selectItemsToBackupView(), _tabView));

    auto* nameContent = new QWidget(_tabView);
    auto* nameLabel
        = OQWizardFrame::wrappingLabel(tr("Give your backup plan a name. You will see it in the list of backup "
                                          "plans and when you restore files."),
            nameContent);
    _backupPlanNameField = new QLineEdit(nameContent);
    _backupPlanNameField->setObjectName(QStringLiteral("backupPlanNameField"));
    // The formatter acts as the field's validator, which caps the plan name at MaxNameLength
    // characters as the user types.
    OQTextLengthFormatter* formatter = OQTextLengthFormatter::textLengthFormatter(_backupPlanNameField);
    formatter->setMaxLength(MaxNameLength);
    _backupPlanNameField->setValidator(formatter);
    auto* nameLayout = new QVBoxLayout(nameContent);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(nameLabel);
    nameLayout->addWidget(_backupPlanNameField);
    nameLayout->addStretch();
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::BackupPlanName), tr("Name your backup plan"), nameContent, _tabView));

    auto* doneContent = new QWidget(_tabView);
    _congratulationsText = OQWizardFrame::wrappingLabel(QString(), doneContent);
    _congratulationsText->setObjectName(QStringLiteral("congratulationsText"));
    _sendConfigurationCheckBox = new QCheckBox(
        tr("Send this plan's configuration (never its password) to help improve Ostrel Quorvane"), doneContent);
    _sendConfigurationCheckBox->setObjectName(QStringLiteral("sendConfigurationCheckBox"));
    auto* doneLayout = new QVBoxLayout(doneContent);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    doneLayout->addWidget(_congratulationsText);
    doneLayout->addStretch();
    doneLayout->addWidget(_sendConfigurationCheckBox);
    _tabView->addWidget(
        OQWizardFrame::stepPage(identifier(Step::Congratulations), tr("Congratulations!"), doneContent, _tabView));

    // The frame lays out the page stack and returns its buttons. Back and Continue must be stored
    // before the first selectStep, because stepWillBeShown and stepWasShown use them.
    const OQWizardFrame::Buttons buttons = _frame->layOut(panel, _tabView);
    _backButton = buttons.back;
    _continueButton = buttons.next;
    connect(buttons.help, &QPushButton::clicked, this, &OQBackupPlanSetupPanelController::onHelp);
    connect(_backButton, &QPushButton::clicked, this, &OQBackupPlanSetupPanelController::onBack);
    connect(_continueButton, &QPushButton::clicked, this, &OQBackupPlanSetupPanelController::onContinue);

    // The default name is filled in now, so the name page already has a usable name; the item
    // statistics start here, before the files page is reached.
    _backupPlanNameField->setText(defaultBackupPlanName());
    _sendConfigurationCheckBox->setChecked(true);
    _selectItemsController->startStatistics();
    selectStep(Step::Welcome);

    // A name confirmation from the main controller is handled by confirmBackupPlanName. If the
    // background service goes away, the window closes, which goes through windowWillClose like any
    // other close.
    OQNotificationCenter* center = OQNotificationCenter::defaultCenter();
    center->addObserver(this, OQConfirmBackupPlanNameNotification, this,
        [this](const OQNotification& notification) { confirmBackupPlanName(notification); });
    center->addObserver(this, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) {
        OQLogWarning(QStringLiteral("The background service went away: the backup plan setup closes"));
        closeWindow();
    });
}

// The observers are removed first, so no notification reaches the wizard while it is being
// destroyed.
OQBackupPlanSetupPanelController::~OQBackupPlanSetupPanelController()
{
    OQNotificationCenter::defaultCenter()->removeObserver(this);
    // The sheet answers this wizard; it must not outlive it.
    delete _itemsToBackupPanel.data();
}

// For the console user "anna" this gives "anna's Backup", with the result cut to fit
// MaxNameLength.
QString OQBackupPlanSetupPanelController::defaultBackupPlanName() const
{
    return OQDefaultPlanName::nameFromFormat(tr("%1's Backup"), OQWorkspace::consoleUserName(), MaxNameLength);
}

// The wizard goes back to Welcome only when it is hidden, so bringing an open wizard to the front
// keeps the page the user is on.
void OQBackupPlanSetupPanelController::showWindowCascadingRelativeTo(QWidget* window)
{
    if (!this->window()->isVisible())
        selectStep(Step::Welcome);
    placeWindowCascadingRelativeTo(window);
    showWindow();
}

// Turns the page index back into a Step, using the same numbering as position.
OQBackupPlanSetupPanelController::Step OQBackupPlanSetupPanelController::currentStep() const
{
    return Step(_tabView->currentIndex());
}

QString OQBackupPlanSetupPanelController::backupPlanName() const
{
    return _backupPlanNameField->text();
}

QVariantMap OQBackupPlanSetupPanelController::selectedDeviceInfo() const
{
    return _destinationSelection->selectedDeviceInfo();
}

bool OQBackupPlanSetupPanelController::sendsConfiguration() const
{
    return _sendConfigurationCheckBox->isChecked();
}

// stepWillBeShown runs before the index changes, so currentStep there still gives the page being
// left; the FilesSelection case depends on that.
void OQBackupPlanSetupPanelController::selectStep(Step step)
{
    stepWillBeShown(step);
    _tabView->setCurrentIndex(position(step));
    stepWasShown(step);
}

void OQBackupPlanSetupPanelController::stepWillBeShown(Step step)
{
    switch (step) {
    case Step::Welcome:
    case Step::DestinationSelection:
    case Step::ReattachBackup:
    case Step::BackupPlanName:
        _continueButton->setText(tr("Continue"));
        break;
    case Step::FilesSelection:
        _continueButton->setText(tr("Continue"));
        // The items-to-backup sheet opens once, and only when moving forward from the destination
        // page, not when coming back from the name page. It is attached to the window only while
        // the window is visible. Its answer comes back through itemsToBackupWillCloseWithChanges.
        if (currentStep() == Step::DestinationSelection && !_itemsToBackupPanelWasShown) {
            _itemsToBackupPanel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
                {}, window()->isVisible() ? window() : nullptr, this, QStringLiteral("ZerevUrevo"));
            _selectItemsController->hideAdvancedOptions();
            _itemsToBackupPanelWasShown = true;
        }
        break;
    case Step::Congratulations:
        // When an existing plan is being reattached, the summary names that plan rather than the
        // typed name.
        _congratulationsText->setText(
            tr("You have set up your \"%1\" backup job. Ostrel will take care of the rest.")
                .arg(_reattachedBackupPlan ? _reattachedBackupPlan->name() : backupPlanName()));
        _continueButton->setText(tr("Done"));
        break;
    }
}

// The side list has no entry of its own for ReattachBackup, so every step after
// DestinationSelection moves up one entry. For example, ReattachBackup (2) shows entry 1,
// Destination; FilesSelection (3) shows entry 2, Items to Back Up; Congratulations (5) shows entry
// 4, Summary.
void OQBackupPlanSetupPanelController::stepWasShown(Step step)
{
    _backButton->setEnabled(step != Step::Welcome);
    if (step == Step::BackupPlanName)
        _backupPlanNameField->setFocus();
    // The side list has one entry for the destination and the plans found there.
    _frame->showStep(position(step) - (position(step) > position(Step::DestinationSelection) ? 1 : 0));
}

void OQBackupPlanSetupPanelController::onContinue()
{
    switch (currentStep()) {
    case Step::Welcome:
        selectStep(Step::DestinationSelection);
        break;
    case Step::DestinationSelection:
        // The destination page does not move on by itself. The destination controller checks the
        // choice and then reports back through destinationWasConfirmed and
        // destinationSelectionGoesTo.
        _destinationSelection->onContinue();
        break;
    case Step::ReattachBackup:
        // The wizard moves on only with a valid choice that names a plan, and it then goes
        // straight to the summary, skipping the files and name pages.
        if (_reattachBackupController->isValid()) {
            _reattachedBackupPlan = _reattachBackupController->selectedBackupPlan();
            if (_reattachedBackupPlan)
                selectStep(Step::Congratulations);
        }
        break;
    case Step::FilesSelection:
        leaveFilesSelection();
        break;
    case Step::BackupPlanName:
        leaveBackupPlanName();
        break;
    case Step::Congratulations:
        finish();
        break;
    }
}

// Without a reattached plan, Back goes one page back, except that FilesSelection returns to
// DestinationSelection and skips the reattach page; for example, BackupPlanName (4) goes to
// FilesSelection (3). With a reattached plan, going back from ReattachBackup drops the choice and
// returns to the destination, and going back from the summary returns to ReattachBackup.
void OQBackupPlanSetupPanelController::onBack()
{
    const Step step = currentStep();
    if (step == Step::Welcome)
        return;
    if (!_reattachedBackupPlan) {
        selectStep(step == Step::FilesSelection ? Step::DestinationSelection : Step(position(step) - 1));
    } else if (step == Step::ReattachBackup) {
        _reattachedBackupPlan.reset();
        selectStep(Step::DestinationSelection);
    } else {
        selectStep(Step::ReattachBackup);
    }
}

void OQBackupPlanSetupPanelController::onHelp()
{
    OQUserGuide::open();
}

// Any reattach choice made for an earlier destination is dropped, and the reattach page gets the
// plans found at the new destination. The files selection is told the free space, or -1 when the
// destination reports none.
void OQBackupPlanSetupPanelController::destinationWasConfirmed(
    OQDestinationSelectionController*, const OQBackupDestinationInfo& destination)
{
    _backupDestinationInfo = destination;
    _reattachedBackupPlan.reset();
    _reattachBackupController->setBackupPlans(destination.backupPlans());
    _selectItemsController->setDiskFreeSize(destination.diskSpaceInfoIsAvail() ? destination.freeDiskSpace() : -1);
}

void OQBackupPlanSetupPanelController::destinationSelectionGoesTo(
    OQDestinationSelectionController*, OQDestinationSelectionTarget::Step next)
{
    // Only ReattachBackup leads to the reattach page; every other answer goes to the files page.
    selectStep(
        next == OQDestinationSelectionTarget::Step::ReattachBackup ? Step::ReattachBackup : Step::FilesSelection);
}

void OQBackupPlanSetupPanelController::itemsToBackupWillCloseWithChanges(
    bool changed, const OQFilterList& newInclusions)
{
    // When the sheet closes without changes, the current inclusions are kept.
    if (changed)
        _selectItemsController->setInclusions(newInclusions);
}

// Adds up the tallied sizes of the active inclusions and then checks three things in order: that
// something is selected, that every folder can be read, and that the selection fits. For example,
// active items of 10 GB and 4 GB against 12 GB free need 14 GB, so the user is asked before going
// on.
void OQBackupPlanSetupPanelController::leaveFilesSelection()
{
    const OQFilterList inclusions = _selectItemsController->inclusions();
    quint64 requiredSize = 0;
    bool anyActive = false;
    for (const OQFilterPtr& inclusion : inclusions) {
        if (!inclusion->isActive())
            continue;
        anyActive = true;
        requiredSize += inclusion->fileTallyTotalSize();
    }
    // A plan that backs up nothing would only fail later.
    if (!anyActive) {
        showSheet(tr("No Items Selected"), tr("Add the items you want to back up before you continue."), { tr("OK") });
        return;
    }
    const QStringList unreadable = OQUnreadableFolders::ofInclusions(inclusions);
    if (!unreadable.isEmpty()) {
        showSheet(tr("Some folders cannot be read"),
            tr("You do not have permission to read these folders, so they cannot be backed up:\n%1\n\nRemove them "
               "from the items to back up, or change their permissions, before you continue.")
                .arg(unreadable.join(u'\n')),
            { tr("OK") });
        return;
    }
    // The space check is made only when the destination's free space is known. A negative free
    // size counts as 0, so any selection with a non-zero size then asks for confirmation.
    const bool tooLarge = _backupDestinationInfo && _backupDestinationInfo->diskSpaceInfoIsAvail()
        && requiredSize > quint64(std::max<qint64>(_backupDestinationInfo->freeDiskSpace(), 0));
    if (!tooLarge) {
        selectStep(Step::BackupPlanName);
        return;
    }
    showSheet(tr("There is not enough space on the backup destination to store all the files you have selected."),
        tr("Are you sure you want to continue?"), { tr("OK"), tr("Cancel") }, [this](int returnCode) {
            // Only the first button, OK, moves on to the name page; Cancel leaves the user on the
            // files page.
            if (returnCode == OQAlert::NSAlertFirstButtonReturn)
                selectStep(Step::BackupPlanName);
        });
}

// A name that is only spaces is refused. Any other name is posted to the main controller, and the
// wizard stays on this page until confirmBackupPlanName answers.
void OQBackupPlanSetupPanelController::leaveBackupPlanName()
{
    const QString name = backupPlanName();
    if (name.trimmed().isEmpty()) {
        showSheet(tr("You must provide a name for your Backup Plan."),
            tr("Please name your Backup Plan before continuing"), { tr("OK") });
        return;
    }
    OQNotificationCenter::defaultCenter()->postNotificationName(
        OQBackupPlanNameSelectedNotification, this, { { OQBackupPlanName, name } });
}

void OQBackupPlanSetupPanelController::confirmBackupPlanName(const OQNotification& notification)
{
    const QString name = notification.userInfo.value(OQBackupPlanName).toString();
    // An answer about a name typed over since, or one arriving after the wizard moved on, is stale.
    if (name != backupPlanName() || currentStep() != Step::BackupPlanName)
        return;
    // When a plan with this name already exists, the user is told and stays on the name page; the
    // name is inserted into the informative text.
    if (notification.userInfo.value(OQBackupPlanNameExists).toBool()) {
        const OQBundle* bundle = OQBundle::mainBundle();
        showSheet(bundle->localizedString(QStringLiteral("Backup Plan Already Exists Alert Message Text")),
            bundle->localizedString(QStringLiteral("Backup Plan Already Exists Alert Informative Text")).arg(name),
            { tr("OK") });
        return;
    }
    selectStep(Step::Congratulations);
}

void OQBackupPlanSetupPanelController::finish()
{
    // The destination may have gone since it was checked (a disk unplugged, a folder removed): a plan
    // sent now would be refused or fail, so the user hears it here and may go back or try again.
    if (!_destinationSelection->checkDestination())
        return;
    // The file tally is stopped before the plan is built from the selection. If sending fails, the
    // exception is only logged, and the window closes either way.
    try {
        _selectItemsController->stopFileTally();
        const OQBackupPlanInfo plan = backupPlan();
        OQLogInfo(QStringLiteral("The Backup Plan looks like this: \n%1").arg(plan.description()));
        // The configuration report is posted only when the summary's checkbox is ticked.
        if (sendsConfiguration())
            OQReportGenerator({}, {}, {}, plan).postReportAsync();
        OQLogDebug(QStringLiteral("Add backup plan request sent"));
        _daemonProxy->daemonProxy()->addBackupPlan(plan);
    } catch (const OQException& exception) {
        OQLogError(exception.logText(QStringLiteral("Exception caught while adding the backup plan to Ostreld.")));
    }
    closeWindow();
}

// A reattached plan is copied as it is and marked for reattaching. A new plan gets a fresh id, the
// typed name, the filters with the tilde expanded, the device info and the current time, and a
// password only when the device info marks the destination as secure. Both kinds get this
// process's user and group ids.
OQBackupPlanInfo OQBackupPlanSetupPanelController::backupPlan() const
{
    OQBackupPlanInfo plan;
    if (_reattachedBackupPlan) {
        plan = *_reattachedBackupPlan;
        plan.setNeedsReattach(true);
    } else {
        plan.generateId();
        plan.setName(backupPlanName());
        plan.setInclusionFilters(OQFiltersCopyExpandingTilde(_selectItemsController->inclusions()));
        plan.setExclusionFilters(OQFiltersCopyExpandingTilde(_selectItemsController->exclusions()));
        const QVariantMap deviceInfo = selectedDeviceInfo();
        plan.setDeviceInfo(deviceInfo);
        plan.setCreationDate(QDateTime::currentDateTime());
        plan.setNeedsReattach(false);
        if (OQDictionaryValues::boolValue(deviceInfo, OQDeviceIsSecure))
            plan.setPassword(_destinationSelection->password());
    }
    plan.setUid(::getuid());
    plan.setGid(::getgid());
    return plan;
}

// Reads the SetupPanelWasSeen flag before clearing it, so the target is told firstTimeSeen as true
// only on the first close after the flag was set. Clearing sharedWizard lets a new wizard be made,
// and stopModal ends the modal run.
void OQBackupPlanSetupPanelController::windowWillClose()
{
    _selectItemsController->stopFileTally();
    _selectItemsController->close();
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    const bool firstTimeSeen = defaults->boolForKey(SetupPanelWasSeen);
    defaults->setBool(false, SetupPanelWasSeen);
    _target->backupPlanSetupPanel(this, firstTimeSeen);
    sharedWizard = nullptr;
    OQApplicationModal::stopModal();
}

// The alert is attached to the window while it is visible and shown on its own otherwise. The
// completion is optional and receives the button the user clicked.
void OQBackupPlanSetupPanelController::showSheet(const QString& message, const QString& informativeText,
    const QStringList& buttons, std::function<void(int)> completion)
{
    OQAlert(message, informativeText, buttons)
        .beginSheetModalForWindow(window()->isVisible() ? window() : nullptr, [completion](int returnCode) {
            if (completion)
                completion(returnCode);
        });
}
