// Pictures of the photo plan wizard for the documentation, made in a home folder of its own with a
// small photo library (events and tags over photos in the Pictures folder) and an in-process service
// that accepts any destination and grants the Flickr account once asked: the services to choose from,
// the wait for the Flickr authorisation and the account chosen, the items sheet offering the library's
// albums, the photos chosen with their albums and sizes, the name and the summary; then the
// change-settings panel of the Flickr plan made. No browser is opened.
// Run under a display and a session bus:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" oq_photo_wizard_screenshots docs/screenshots

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "photos/OQPhotoPlanSetupPanelController.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "plans/OQChangeSettingsController.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQSmartPickViewController.h"
#include "plans/OQZerevUrevoController.h"
#include "plans/OQZerevUrevoModel.h"
#include "service/OQDaemonProxy.h"
#include "support/OQMainControllerStandIn.h"
#include "support/OQPhotoLibraryWriter.h"
#include "support/OQScreenshot.h"
#include "support/OQTemporaryHome.h"
#include "support/OQTestTree.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdio>

namespace {

class PictureService final : public OQNullDaemonCommands {
public:
    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap&) override
    {
        OQBackupDestinationInfo info;
        info.setDeviceIsConnected(true);
        return info;
    }
    QUrl beginFlickrAuthorization() override
    {
        return QUrl(QStringLiteral("http://127.0.0.1:9/services/oauth/authorize?oauth_token=shown&perms=write"));
    }
    bool isFlickrAuthorizationGranted() override { return granted; }
    FlickrAccount completeFlickrAuthorization() override { return account; }
    QList<FlickrAccount> flickrAccounts() override { return granted ? QList { account } : QList<FlickrAccount>(); }

    bool granted = false;
    const FlickrAccount account { QStringLiteral("12037949754@N01"), QStringLiteral("ana.lisboa") };
};

// Takes the pages the wizard would open in the browser, and opens none.
class NoBrowser final : public QObject {
    Q_OBJECT

public slots:
    void open(const QUrl&) { }
};

struct Closed final : OQPhotoPlanSetupPanelTarget, OQChangeSettingsTarget {
    void photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController*) override { }
    void changeSettingsWillCloseWithChanges(bool, const QVariantMap&) override { }
};

// A photo of that size that takes no room.
QString photo(const QString& name, qint64 size)
{
    const QString path = QDir::home().filePath(QStringLiteral("Pictures/") + name);
    oqWriteFile(path, {});
    QFile(path).resize(size);
    return path;
}

void makeLibrary()
{
    constexpr qint64 MB = 1000 * 1000;
    OQPhotoLibraryWriter library(OQiPhotoAlbumProvider::defaultLibraryPath());
    const qint64 lisbon = library.addEvent(QStringLiteral("Summer in Lisbon"));
    const qint64 birthday = library.addEvent(QStringLiteral("Ana's birthday"));
    const qint64 tram = library.addPhoto(photo(QStringLiteral("2024/07/tram.jpg"), 4 * MB), lisbon, 1720000000);
    const qint64 river = library.addPhoto(photo(QStringLiteral("2024/07/river.jpg"), 5 * MB), lisbon, 1720100000);
    library.addPhoto(photo(QStringLiteral("2024/07/tiles.png"), 7 * MB), lisbon, 1720200000);
    const qint64 cake = library.addPhoto(photo(QStringLiteral("2024/09/cake.jpg"), 3 * MB), birthday, 1726000000);
    const qint64 friends = library.addPhoto(photo(QStringLiteral("2024/09/friends.jpg"), 6 * MB), birthday, 1726000100);
    library.addTag(QStringLiteral("Family"), { cake, friends, tram });
    library.addTag(QStringLiteral("Best of the year"), { river, friends });
}

} // namespace

int main(int argc, char* argv[])
{
    OQTemporaryHome home;
    QApplication application(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/OstrelQuorvane.png")));
    // The desktop's icons, as the client's own start takes them.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QDir out(QApplication::arguments().value(1, QStringLiteral(".")));
    makeLibrary();
    const QString serviceName = QStringLiteral("org.ostrel.screenshots.p%1").arg(QCoreApplication::applicationPid());
    if (!QDBusConnection::sessionBus().registerService(serviceName)) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    auto service = std::make_shared<PictureService>();
    OQDaemonProxy proxy(
        QDBusConnection::sessionBus(), serviceName, [&](const QDBusConnection&, const QString&) { return service; });
    proxy.connectToDaemon();
    OQMainControllerStandIn answers;
    NoBrowser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    Closed closed;
    bool ok = true;
    const auto save = [&](OQPhotoPlanSetupPanelController* wizard, const char* name) {
        oqSettle();
        ok &= oqSavePicture(oqScreenArea(wizard->window()), out.filePath(QString::fromLatin1(name)));
    };

    OQPhotoPlanSetupPanelController* wizard
        = OQPhotoPlanSetupPanelController::showPhotoPlanSetupCascatingRelativeTo(nullptr, &closed, &proxy);
    wizard->onContinue();
    for (int index = 0; index < wizard->numberOfDevices(); ++index) {
        if (wizard->deviceAt(index).classId() == OQDevicesFactory::FlickrDeviceClassId)
            wizard->selectDevice(index);
    }
    save(wizard, "photo-wizard-destination.png");

    wizard->window()->findChild<QPushButton*>(QStringLiteral("authorizeButton"))->click();
    save(wizard, "photo-wizard-flickr-waiting.png");
    service->granted = true;
    wizard->authorizationTimerFired();
    wizard->onContinue();
    save(wizard, "photo-wizard-flickr-account.png");

    wizard->onContinue();
    OQItemsToBackupPanelController* sheet = wizard->itemsToBackupPanel();
    if (!sheet) {
        std::fprintf(stderr, "the items sheet did not open\n");
        return 1;
    }
    for (const auto& row : sheet->zerevUrevoController()->model()->rows()) {
        if (row->filter()->classId() == OQiPhotoAlbumGroupFilter::FilterClassId)
            sheet->zerevUrevoController()->checkFilter(row->filter());
    }
    save(wizard, "photo-wizard-items-sheet.png");
    sheet->onDone();
    oqWaitUntil(
        [&] {
            return wizard->flickrItems()->inclusionsScanningController()->scanningState()
                == OQInclusionScanningController::Done;
        },
        20000, 100);
    save(wizard, "photo-wizard-items.png");

    wizard->onContinue();
    save(wizard, "photo-wizard-name.png");
    wizard->onContinue();
    save(wizard, "photo-wizard-summary.png");
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(wizard->photoPlanName());
    plan.setDeviceInfo(wizard->selectedDeviceInfo());
    wizard->closeWindow();
    oqSettle(100);

    OQChangeSettingsController* settings = OQChangeSettingsController::changeSettingsForBackupPlan(
        plan, nullptr, &closed, [&] { return proxy.daemonProxy(); });
    oqSettle();
    ok &= oqSavePicture(oqScreenArea(settings->window()), out.filePath(QStringLiteral("change-settings-flickr.png")));
    settings->onCancel();
    oqSettle(100);
    QDBusConnection::sessionBus().unregisterService(serviceName);
    return ok ? 0 : 1;
}

#include "OQPhotoWizardScreenshots.moc"
