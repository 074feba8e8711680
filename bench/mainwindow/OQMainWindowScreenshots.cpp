// Pictures of the main window for the documentation, made against an in-process service:
// no plans, three plans in different states, the sheet that asks before a plan is removed, the About
// box and the quit panel.
// Run under a display and a session bus:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" oq_mainwindow_screenshots docs/screenshots

#include "app/OQBackupsTableView.h"
#include "app/OQMainController.h"
#include "app/OQMainWindow.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQTransferInfo.h"
#include "platform/OQBundle.h"
#include "platform/OQUserDefaults.h"
#include "support/OQFakeService.h"
#include "support/OQScreenshot.h"
#include "views/OQAboutBoxController.h"
#include "views/OQQuitOstrelPanelController.h"
#include "views/OQSettingsMenu.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
using Properties = OQBackupPlanProperties;

// Only backup state, connection, error flags and last update time are set. Every other property
// keeps its default.
Properties state(int backupState, bool connected, quint32 errors, const QDateTime& lastUpdate)
{
    Properties properties;
    properties.setBackupState(backupState);
    properties.setConnected(connected);
    properties.setBackupPlanErrors(errors);
    properties.setLastUpdateTime(lastUpdate);
    return properties;
}
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The same variables are redirected as in the other tools: HOME to the temporary path, and
    // each XDG variable to a subfolder named after itself.
    for (const char* variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(
            variable, home.path().toLocal8Bit() + (qstrcmp(variable, "HOME") == 0 ? "" : "/" + QByteArray(variable)));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrelquorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel Quorvane"));
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // The pictures show the wording of a US English desktop, whatever the machine making them uses.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString output = application.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(output);
    if (!OQFakeServiceLink::isAvailable()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 1;
    }
    if (!OQMainController::initializeClass())
        return 1;
    OQUserDefaults::standardUserDefaults()->setBool(false, OQBackupPlanSetupPanelController::SetupPanelWasSeen);

    // The controller talks to the fake service through the link's proxy. The first picture is
    // taken after launch, before any plan exists.
    OQFakeServiceLink link;
    OQMainController controller(link.proxy.get());
    auto* window = static_cast<OQMainWindow*>(controller.mainWindow());
    link.start();
    controller.applicationDidFinishLaunching();
    oqSettle();
    bool saved = oqSavePicture(window->grab(), output + QStringLiteral("/main-window-no-plans.png"));

    const QDateTime now = QDateTime::currentDateTime();
    // The Documents plan backs up to a real folder inside the temporary home, which is created
    // before the plan is added. The returned id keys the transfer and free-space notices below.
    const QString documentsFolder = home.filePath(QStringLiteral("Backup Disk/Documents"));
    QDir().mkpath(documentsFolder);
    const QString documents = link.service->addPlan(QStringLiteral("Documents"),
        { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, documentsFolder } },
        state(Properties::BackupInProgress, true, 0, now.addSecs(-3600)));
    Properties photos = state(Properties::BackupCompleted, true, 0, now.addDays(-1));
    photos.setStoredFilesCount(1284);
    // 3.4 × 1073741824 is 3650722201.6, which the cast truncates to 3650722201 bytes.
    photos.setStoredFilesBytes(quint64(3.4 * 1024 * 1024 * 1024));
    link.service->addPlan(
        QStringLiteral("Holiday Photos"), { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId } }, photos);
    // The third plan is shown disconnected, with ServerUnreachable set and its last update six
    // days back.
    Properties projects = state(Properties::BackupPending, false, Properties::ServerUnreachable, now.addDays(-6));
    projects.setStoredFilesCount(5210);
    projects.setStoredFilesBytes(quint64(812) * 1024 * 1024);
    projects.setPendingFilesCount(37);
    projects.setPendingFilesBytes(quint64(14) * 1024 * 1024);
    link.service->addPlan(
        QStringLiteral("projects"), { { OQDeviceClassId, OQDevicesFactory::OnlineDiskDeviceClassId } }, projects);
    // This is called only after all three plans exist in the fake service.
    controller.initializationDoneNotification();

    OQTransferInfo transfer;
    transfer.setFilePath(QStringLiteral("/home/ann/Documents/Reports/Annual report 2024.odt"));
    transfer.setTransferredBytes(42 * 1024 * 1024);
    transfer.setTotalBytes(100 * 1024 * 1024);
    transfer.setTransferSpeedBps(2.5 * 1024 * 1024);
    transfer.setStoredFilesCount(2319);
    transfer.setStoredFilesBytes(quint64(1.7 * 1024 * 1024 * 1024));
    transfer.setPendingFilesCount(64);
    transfer.setPendingFilesBytes(quint64(58) * 1024 * 1024);
    // Every row controller receives the same transfer and free-space notices, each keyed by the
    // Documents plan's id. The transfer shows 42 of 100 MiB at 2.5 MiB/s, and the free space is
    // 120 GiB.
    for (OQBackupPlanViewController* row : controller.backupPlanViewControllers()) {
        row->fileTransferNotification(documents, transfer.dictionary());
        row->deviceFreeSpaceNotification({ { documents, quint64(120) * 1024 * 1024 * 1024 } });
    }
    window->backupsTableView()->selectRow(1);
    oqSettle();
    saved = oqSavePicture(window->grab(), output + QStringLiteral("/main-window-three-plans.png")) && saved;

    controller.handleSettings(OQSettingsMenu::RemoveBackup);
    oqSettle(600);
    // This picture uses oqScreenArea(window) instead of window->grab(). A widget grab renders only
    // the widget and its children.
    saved = oqSavePicture(oqScreenArea(window), output + QStringLiteral("/main-window-remove-sheet.png")) && saved;

    OQAboutBoxController* about = OQAboutBoxController::aboutBoxController();
    about->showWindow();
    oqSettle();
    saved = oqSavePicture(about->window()->grab(), output + QStringLiteral("/about-box.png")) && saved;
    about->closeWindow();

    // The timer is armed before the panel is shown, so it can fire inside that call. It finds the
    // visible top-level widget named "quitOstrelPanel", then saves and closes it. No event loop
    // runs in main after this point, so the picture counts toward the exit code only if the timer
    // fires before showQuitOstrelPanelController returns.
    QTimer::singleShot(600, [&] {
        for (QWidget* panel : QApplication::topLevelWidgets()) {
            if (panel->objectName() == QLatin1String("quitOstrelPanel") && panel->isVisible()) {
                saved = oqSavePicture(panel->grab(), output + QStringLiteral("/quit-panel.png")) && saved;
                panel->close();
            }
        }
    });
    OQQuitOstrelPanelController::showQuitOstrelPanelController();
    return saved ? 0 : 1;
}
