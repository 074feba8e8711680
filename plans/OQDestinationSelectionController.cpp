/*
 * Builds the destination types the setup wizard offers, one OQDeviceUI each, sorts them and hands
 * them to an OQDeviceGrid whose selection sets _selectedDevice. Continue validates the chosen
 * type's settings, posts its device info and sets _awaitingConfirmation; only the first
 * confirmation notification after that runs the service check. The check queries the daemon
 * through oqServiceCall and refuses, with a sheet, a destination that is unreachable or lacks any
 * permission. It then sends the wizard to reattach, to the password panel or to file selection,
 * and the password panel's close always leads on to file selection.
 */
#include "plans/OQDestinationSelectionController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQDeviceGrid.h"
#include "platform/OQAlert.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"

#include <QVBoxLayout>
#include <algorithm>

namespace {

// FTP depends on the user default; any other id is offered unless it is one of the three excluded
// below.
bool isOffered(const QString& classId, bool showFTPDevice)
{
    if (classId == OQDevicesFactory::FTPDeviceClassId)
        return showFTPDevice;
    // A type no list of this program offers, and the photo services, which have a wizard of their own.
    return classId != OQDevicesFactory::ServerDeviceClassId && classId != OQDevicesFactory::FlickrDeviceClassId
        && classId != OQDevicesFactory::ShutterflyDeviceClassId;
}

// What the service said, kept apart from a failed call: "nothing" here means that the service cannot
// reach that kind of destination.
struct DestinationAnswer {
    // Empty when the service answered but returned nothing for this destination; a failed call
    // instead leaves the outer optional of oqServiceCall empty.
    std::optional<OQBackupDestinationInfo> destination;
};
}

OQDestinationSelectionController::OQDestinationSelectionController(
    OQDestinationSelectionTarget* target, OQDaemonProxy* daemonProxy)
    : _target(target)
    , _daemonProxy(daemonProxy ? daemonProxy : OQDaemonProxy::sharedInstance())
{
    OQAssert(target != nullptr);
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("destinationSelectionView"));
    _grid = new OQDeviceGrid(
        tr("Choose where your backups will be kept: a folder or disk of this computer, or a server."), view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_grid->view());
    setView(view);

    buildDeviceList();
    // The grid's row is used directly as an index into _pluginInstances, which holds because
    // buildDeviceList gives the grid the devices in the same sorted order.
    connect(_grid, &OQDeviceGrid::deviceSelected, this,
        [this](int index) { _selectedDevice = _pluginInstances.at(std::size_t(index)).get(); });
    // The main controller's answer to the notification posted by onContinue arrives here and
    // starts the check.
    OQNotificationCenter::defaultCenter()->addObserver(
        this, OQConfirmBackupPlanDeviceNotification, this, [this](const OQNotification&) {
            // Only an answer to a question of ours: one arriving later (a repeated post) is not a new request.
            if (!_awaitingConfirmation)
                return;
            _awaitingConfirmation = false;
            confirmBackupPlanDevice();
        });
}

// QPointer's data() is null once the panel is gone, and deleting null does nothing.
OQDestinationSelectionController::~OQDestinationSelectionController()
{
    // An open password panel would otherwise answer a target that is gone.
    delete _passwordPanel.data();
}

void OQDestinationSelectionController::buildDeviceList()
{
    // Read once, when the list is built; changing the default later does not alter this wizard's
    // list.
    const bool showFTPDevice = OQUserDefaults::standardUserDefaults()->boolForKey(ShowFTPDevice);
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    for (const QString& classId : factory->knownDeviceClassIds()) {
        if (!isOffered(classId, showFTPDevice))
            continue;
        // A class id the factory cannot instantiate is skipped rather than shown as an empty cell.
        OQGenericDevicePtr device = factory->instanceForDeviceClassId(classId);
        if (!device)
            continue;
        auto ui = std::make_unique<OQDeviceUI>(std::move(device));
        // The online disk's host and user domain are the kit's; no other device has a use for them.
        QVariantMap settings;
        if (classId == OQDevicesFactory::OnlineDiskDeviceClassId) {
            settings = { { OQDeviceDestinationHost, OQKitStrings::internetDiskHost() },
                { OQDeviceDestinationUserDomain, OQKitStrings::internetDiskUserDomain() } };
        }
        // Every other type is given an empty map.
        ui->newDeviceController()->setDeviceSettings(settings);
        _pluginInstances.push_back(std::move(ui));
    }
    // stable_sort keeps the factory's order among types that OQDeviceUI::precedes ranks as equal.
    std::stable_sort(_pluginInstances.begin(), _pluginInstances.end(),
        [](const auto& first, const auto& second) { return OQDeviceUI::precedes(*first, *second); });
    std::vector<OQDeviceGrid::Device> devices;
    for (const auto& device : _pluginInstances)
        devices.push_back({ device.get(), device->newDeviceController() });
    _grid->setDevices(std::move(devices));
}

QListWidget* OQDestinationSelectionController::devicesView() const
{
    return _grid->devicesView();
}

void OQDestinationSelectionController::selectDevice(int index)
{
    _grid->selectDevice(index);
}

QVariantMap OQDestinationSelectionController::selectedDeviceInfo() const
{
    if (!_selectedDevice)
        return {};
    const OQGenericDevicePtr& device = _selectedDevice->device();
    // Pushes the controller's current settings into the device before reading them back, so the
    // info reflects the edits on screen; this changes the device object even though the method is
    // const.
    device->modifySettings(_selectedDevice->newDeviceController()->deviceSettings());
    return device->querySettings();
}

void OQDestinationSelectionController::onContinue()
{
    if (!_selectedDevice) {
        showSheet(
            tr("No backup destination selected"), tr("In order to continue you must select a backup destination"));
        return;
    }
    // An invalid setting stops here without posting, so no confirmation is awaited.
    if (!_selectedDevice->newDeviceController()->validateSettings())
        return;
    // Set before posting so that an answer delivered during the post itself is still taken.
    _awaitingConfirmation = true;
    OQNotificationCenter::defaultCenter()->postNotificationName(
        OQBackupPlanDeviceSelectedNotification, this, { { OQBackupPlanDeviceInfo, selectedDeviceInfo() } });
}

void OQDestinationSelectionController::confirmBackupPlanDevice()
{
    if (!checkDestination())
        return;
    const OQBackupDestinationInfo& destination = *_backupDestInfo;
    _target->destinationWasConfirmed(this, destination);
    // Stored plans come first: a destination holding plans goes to reattach even when it is
    // secure, and the password is asked only for a secure destination without plans.
    if (!destination.backupPlans().isEmpty())
        _target->destinationSelectionGoesTo(this, OQDestinationSelectionTarget::Step::ReattachBackup);
    else if (OQDictionaryValues::boolValue(selectedDeviceInfo(), OQDeviceIsSecure))
        _passwordPanel = OQPasswordPanelController::passwordPanelOnWindow(sheetWindow(), this);
    else
        _target->destinationSelectionGoesTo(this, OQDestinationSelectionTarget::Step::FilesSelection);
}

bool OQDestinationSelectionController::checkDestination()
{
    const QVariantMap deviceInfo = selectedDeviceInfo();
    // When the call itself fails, false is returned without a sheet from this method.
    const std::optional<DestinationAnswer> answer = oqServiceCall(
        [&] { return DestinationAnswer { _daemonProxy->daemonProxy()->queryBackupDestination(deviceInfo) }; });
    if (!answer)
        return false;
    // A service that cannot reach this kind of destination answers nothing: for the user it is a
    // destination that cannot be reached.
    _backupDestInfo = answer->destination.value_or(OQBackupDestinationInfo());
    // _backupDestInfo is replaced on every answered call, so backupDestinationInfo reflects the
    // last answer even when the check then refuses it.
    const OQBackupDestinationInfo& destination = *_backupDestInfo;
    OQLogInfo(QStringLiteral("Backup destination info:\n%1").arg(destination.description()));
    if (!destination.deviceIsConnected()) {
        OQLogWarning(QStringLiteral("Couldn't connect to destination"));
        showSheet(tr("Unable to connect to device"), tr("Ostrel Quorvane is unable to connect to your destination"));
        return false;
    }
    const int permissions = destination.permissions();
    // Every bit of AllPermissions must be present; lacking any one refuses the destination, and
    // the raw value is logged.
    if ((permissions & OQBackupDestinationInfo::AllPermissions) != OQBackupDestinationInfo::AllPermissions) {
        OQLogWarning(QStringLiteral("Not enough permissions on destination. The permissions are: %1").arg(permissions));
        showSheet(tr("Not enough permissions to do the Backup Plan"),
            tr("You don't have enough permissions to do the Backup Plan to the selected destination"));
        return false;
    }
    return true;
}

void OQDestinationSelectionController::passwordPanel(
    OQPasswordPanelController*, bool willCloseWithChanges, const QByteArray& hashedPassword)
{
    // A cancelled panel leaves any earlier password in place, and the wizard still moves on when
    // the panel closes.
    if (willCloseWithChanges)
        _password = hashedPassword;
}

void OQDestinationSelectionController::passwordPanelDidClose(OQPasswordPanelController*)
{
    _target->destinationSelectionGoesTo(this, OQDestinationSelectionTarget::Step::FilesSelection);
}

QWidget* OQDestinationSelectionController::sheetWindow() const
{
    // Null when the view has no visible window; the alerts and the password panel are then given
    // no window.
    return view() && view()->window()->isVisible() ? view()->window() : nullptr;
}

void OQDestinationSelectionController::showSheet(const QString& message, const QString& informativeText) const
{
    // The alert has a single button, so its result is ignored.
    OQAlert(message, informativeText, { tr("OK") }).beginSheetModalForWindow(sheetWindow(), [](int) {});
}
