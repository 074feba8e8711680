// Pictures of the panels a plan row opens, for the documentation: the change-files panel over a plan
// of a real folder once its files are counted, the change-settings panel of a plan on an FTP server and of
// one on an SSH server (with the service's login key), and the sheet that offers an SSH server's new host
// key.
// Run under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" oq_change_panels_screenshots docs/screenshots [folder]

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "plans/OQChangeFilesController.h"
#include "plans/OQChangeSettingsController.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "support/OQScreenshot.h"
#include "views/OQHostKeyApproval.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace {

struct Closed final : OQChangeFilesTarget, OQChangeSettingsTarget {
    void changeFilesWillCloseWithChanges(bool, const OQFilterList&, const OQFilterList&, const QVariantMap&) override {
    }
    void changeSettingsWillCloseWithChanges(bool, const QVariantMap&) override { }
};

// A service with its login key, and a changed host key waiting for every plan.
class PictureService final : public OQNullDaemonCommands {
public:
    QString serviceSshPublicKey() override
    {
        return QStringLiteral(
            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMq3bY2v0ZfKj8x5cRkQm7Ls1TnWd4pGhVe9UoXa2BtN ostreld");
    }
    QString pendingHostKey(const QString&) override
    {
        return QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    }
};

OQFilterPtr folderFilter(const QString& path, bool inclusion)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(path);
    filter->setName(QDir(path).dirName());
    filter->setIsInclusion(inclusion);
    return filter;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/OstrelQuorvane.png")));
    // The desktop's icons, as the client's own start takes them.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QStringList arguments = QApplication::arguments();
    const QDir out(arguments.value(1, QStringLiteral(".")));
    const QString folder = arguments.value(2, QStringLiteral("/usr/share/doc"));
    Closed closed;
    bool ok = true;

    OQChangeFilesController* files = OQChangeFilesController::changeFilesUsingInclusions(
        { folderFilter(folder, true), folderFilter(QStringLiteral("/usr/share/pixmaps"), true) },
        { folderFilter(QDir::homePath() + QStringLiteral("/.cache"), false) },
        { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
            { OQDeviceMountPath, QStringLiteral("/media/backup-disk/Backups") } },
        250LL * 1024 * 1024 * 1024, nullptr, &closed, OQSelectItemsToBackupController::selectItemsToBackupController());
    auto* selection = dynamic_cast<OQSelectItemsToBackupController*>(files->itemsSelection());
    oqWaitUntil(
        [&] {
            return selection->inclusionsScanningController()->scanningState() == OQInclusionScanningController::Done;
        },
        60000, 100);
    // The counts are shown at the statistics timer's next tick.
    oqSettle(OQSelectItemsToBackupController::StatisticsInterval + 300);
    ok &= oqSavePicture(oqScreenArea(files->window()), out.filePath(QStringLiteral("change-files-panel.png")));
    files->onCancel();

    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(QStringLiteral("Work documents"));
    plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationHost, QStringLiteral("backup.example.org") },
        { OQDeviceDestinationUserName, QStringLiteral("ann") },
        { OQDeviceDestinationPassword, QStringLiteral("not shown") },
        { OQDeviceDestinationFolder, QStringLiteral("laptop") }, { OQDeviceIsSecure, true } });
    OQChangeSettingsController* settings
        = OQChangeSettingsController::changeSettingsForBackupPlan(plan, nullptr, &closed);
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(settings->window()), out.filePath(QStringLiteral("change-settings-panel.png")));
    settings->onCancel();
    oqSettle(100);

    PictureService service;
    plan.setName(QStringLiteral("Photos on the home server"));
    plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationProtocol, QStringLiteral("sftp") },
        { OQDeviceDestinationHost, QStringLiteral("nas.home.arpa:2222") },
        { OQDeviceDestinationUserName, QStringLiteral("ann") },
        { OQDeviceDestinationFolder, QStringLiteral("backups") }, { OQDeviceIsSecure, true } });
    settings = OQChangeSettingsController::changeSettingsForBackupPlan(
        plan, nullptr, &closed, [&service]() -> OQDaemonCommands* { return &service; });
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(settings->window()), out.filePath(QStringLiteral("change-settings-sftp.png")));

    OQHostKeyApproval approval([&service]() -> OQDaemonCommands* { return &service; });
    approval.offer(plan, settings->window());
    oqSettle(600);
    ok &= oqSavePicture(oqScreenArea(settings->window()), out.filePath(QStringLiteral("host-key-changed-sheet.png")));
    return ok ? 0 : 1;
}
