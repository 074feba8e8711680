// Pictures of the setup wizard for the documentation, one per step with real data, made against an
// in-process service that accepts a folder destination: the welcome step, the destination chosen, the
// plans found on a destination, the items sheet over the files step, the files step with the counts
// of a real folder, the name and the summary.
// Run under a display and a session bus:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" oq_wizard_screenshots docs/screenshots [folder]

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "support/OQScreenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QIcon>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// A service that takes any destination, with the stored plans and free space given.
class PictureService final : public OQNullDaemonCommands {
public:
    // The destination every query returns; main swaps it between steps so that the wizard sees
    // either two stored plans or none.
    OQBackupDestinationInfo answer;
    // The query's arguments are ignored, so whatever folder the wizard asks about gets this
    // answer.
    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap&) override { return answer; }
};

// Stands for the main controller: every destination and every name is free.
class Answers final : public QObject {
public:
    Answers()
    {
        OQNotificationCenter* centre = OQNotificationCenter::defaultCenter();
        // Echoes the chosen destination back as confirmed, with the same object and user info, so
        // the wizard goes on as if the main controller had accepted it.
        centre->addObserver(this, OQBackupPlanDeviceSelectedNotification, nullptr, [](const OQNotification& asked) {
            OQNotificationCenter::defaultCenter()->postNotificationName(
                OQConfirmBackupPlanDeviceNotification, asked.object, asked.userInfo);
        });
        // Confirms the asked name with OQBackupPlanNameExists set to false, so no name is ever
        // reported as taken.
        centre->addObserver(this, OQBackupPlanNameSelectedNotification, nullptr, [](const OQNotification& asked) {
            OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanNameNotification,
                asked.object,
                { { OQBackupPlanName, asked.userInfo.value(OQBackupPlanName) }, { OQBackupPlanNameExists, false } });
        });
    }
};

// The wizard's target; closing the panel needs no reaction here.
struct Closed final : OQBackupPlanSetupPanelTarget {
    void backupPlanSetupPanel(OQBackupPlanSetupPanelController*, bool) override { }
};

// A connected destination with all permissions and 12 × 1024³ = 12,884,901,888 bytes free, holding
// the given plans.
OQBackupDestinationInfo destination(const QList<OQBackupPlanInfo>& plans)
{
    OQBackupDestinationInfo info;
    info.setDeviceIsConnected(true);
    info.setPermissions(OQBackupDestinationInfo::AllPermissions);
    info.setFreeDiskSpace(12LL * 1024 * 1024 * 1024);
    info.setDiskSpaceInfoIsAvail(true);
    info.setBackupPlans(plans);
    return info;
}

// The selected device's settings view must contain a QLineEdit named folderField; the backup
// folder is typed into it, as a user would.
OQBackupPlanSetupPanelController* openWizard(OQDaemonProxy* proxy, Closed* closed, const QString& backups)
{
    OQBackupPlanSetupPanelController* wizard
        = OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(nullptr, closed, proxy);
    OQDestinationSelectionController* step = wizard->destinationSelection();
    // Every plugin of the folder device class is selected in turn, so when several match the last
    // one stays selected.
    for (std::size_t index = 0; index < step->pluginInstances().size(); ++index) {
        if (step->pluginInstances()[index]->device()->classId() == OQDevicesFactory::FolderDeviceClassId)
            step->selectDevice(int(index));
    }
    step->selectedDevice()
        ->newDeviceController()
        ->settingsView()
        ->findChild<QLineEdit*>(QStringLiteral("folderField"))
        ->setText(backups);
    return wizard;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/OstrelQuorvane.png")));
    // The desktop's icons, as the client's own start takes them.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QStringList arguments = QApplication::arguments();
    // The pictures go to the first argument, or to the current directory; the folder that is
    // counted is the second argument, or /usr/share/doc.
    const QDir out(arguments.value(1, QStringLiteral(".")));
    const QString folder = arguments.value(2, QStringLiteral("/usr/share/doc"));
    // The temporary directory is the backup destination and is removed when main returns.
    QTemporaryDir backups;
    // The process id keeps the bus names of concurrent runs apart.
    const QString serviceName = QStringLiteral("org.ostrel.screenshots.p%1").arg(QCoreApplication::applicationPid());
    if (!QDBusConnection::sessionBus().registerService(serviceName)) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    auto service = std::make_shared<PictureService>();
    // The factory ignores the connection and name and hands the proxy the in-process service;
    // service is declared first, so it outlives the proxy.
    OQDaemonProxy proxy(
        QDBusConnection::sessionBus(), serviceName, [&](const QDBusConnection&, const QString&) { return service; });
    proxy.connectToDaemon();
    // Must exist before the wizard opens, so that its observers are in place when the wizard posts
    // a selection.
    Answers answers;
    Closed closed;
    // Each save is folded into ok, so every picture is still attempted and any failure makes the
    // exit code 1.
    bool ok = true;

    OQBackupPlanSetupPanelController* wizard = openWizard(&proxy, &closed, backups.path());
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-welcome.png")));
    wizard->onContinue();
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-destination.png")));

    // The plans found on a destination, in a wizard of its own.
    OQBackupPlanInfo stored;
    stored.generateId();
    stored.setName(QStringLiteral("Family photos"));
    stored.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId } });
    // A copy with a fresh id and its own name, so the destination holds two distinct plans with
    // the same device info.
    OQBackupPlanInfo other = stored;
    other.generateId();
    other.setName(QStringLiteral("Work documents"));
    // Set before continuing, so that the destination query made by this step finds the stored
    // plans.
    service->answer = destination({ stored, other });
    wizard->onContinue();
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-reattach.png")));
    // Going back and emptying the answer lets the next continue pass the destination step without
    // plans to offer.
    wizard->onBack();
    service->answer = destination({});
    wizard->onContinue();
    oqSettle();

    auto inclusion = std::make_shared<OQDirectoryFilter>();
    inclusion->setDirectory(folder);
    // The inclusion is named after the folder's last component, e.g. "doc" for /usr/share/doc.
    inclusion->setName(QDir(folder).dirName());
    // The items sheet is pictured and cancelled only when the wizard has it open.
    if (OQItemsToBackupPanelController* sheet = wizard->itemsToBackupPanel()) {
        ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-items-sheet.png")));
        sheet->onCancel();
    }
    wizard->itemsSelection()->showAdvancedOptions();
    wizard->itemsSelection()->setInclusions({ inclusion });
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-files-scanning.png")));
    // Waits in a nested loop, polling every 100 ms, until the inclusion scan reports Done, so the
    // next picture shows the final counts.
    QEventLoop counted;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &counted, [&] {
        if (wizard->itemsSelection()->inclusionsScanningController()->scanningState()
            == OQInclusionScanningController::Done)
            counted.quit();
    });
    poll.start(100);
    counted.exec();
    poll.stop();
    oqSettle(300);
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-files-counted.png")));

    wizard->onContinue();
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-name.png")));
    wizard->onContinue();
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QStringLiteral("wizard-summary.png")));
    // The window is closed before the bus name is given up.
    wizard->closeWindow();
    oqSettle(100);
    QDBusConnection::sessionBus().unregisterService(serviceName);
    return ok ? 0 : 1;
}
