/*
 * Drives the photo-plan wizard and the plan rows of the real client against the service on a
 * private bus, a fake photo server, and a Browser object that receives every http URL the client
 * opens. SetUp writes a few files and a photo library holding one event, then starts the client.
 * runWizard schedules the test's steps on a zero-delay timer and then opens the wizard, so the
 * steps run inside the wizard's modal loop. The Flickr test then edits files, folders and the
 * account's authorisation, and reads the results from the fake server's uploads and photosets and
 * from the status label of the plan's row.
 */
#include "e2e/OQClientOfRealService.h"
#include "e2e/OQTestBus.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "kit/ui/OQFlickrDeviceController.h"
#include "photos/OQPhotoItemsSelectionController.h"
#include "photos/OQPhotoPlanSetupPanelController.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "photos/OQSelectItemsForShutterflyController.h"
#include "plans/OQChangeFilesController.h"
#include "plans/OQChangeSettingsController.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "plans/OQSmartPickViewController.h"
#include "plans/OQZerevUrevoController.h"
#include "plans/OQZerevUrevoModel.h"
#include "platform/OQAlertResponder.h"
#include "support/OQFakePhotoServer.h"
#include "support/OQPhotoLibraryWriter.h"
#include "support/OQTestTree.h"
#include "views/OQBackupPlanViewController.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Default bound, in milliseconds, for waitFor; it is used for uploads and status changes, while
// the shorter UI waits pass their own bound.
constexpr int uploadsTimeoutMs = 60000;

// The user's web browser: opens each page it is given, and follows Flickr back to the service.
class Browser final : public QObject {
    Q_OBJECT

public:
    // Every URL given to open, in call order.
    QList<QUrl> opened;
    // Reply bodies in the order the replies finish, so this list can trail opened until a request
    // completes.
    QStringList pages;

public slots:
    void open(const QUrl& url)
    {
        opened.append(url);
        // A real GET, so the fake server sees the page requested as a browser would request it.
        QNetworkReply* reply = _network.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            pages.append(QString::fromUtf8(reply->readAll()));
            // deleteLater rather than delete, because the reply is still emitting finished when
            // this runs.
            reply->deleteLater();
        });
    }

private:
    QNetworkAccessManager _network;
};

// Photo plans made and changed through the client's own windows, with the real main controller, the real
// ostreld on a private bus, a small photo library of the user's, and a Flickr and a Shutterfly of the
// test's own on 127.0.0.1.
class OQPhotoWizardEndToEndTest : public ::testing::Test, protected OQClientOfRealService {
protected:
    void SetUp() override
    {
        // Without a dbus-daemon there is no private bus for the service, so the test is skipped
        // rather than failed.
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // Writes the service settings into the client's state folder so the service's requests go
        // to the fake server; this has to happen before startClient.
        _photos.writeServiceSettings(_state.path());
        // QDesktopServices calls Browser::open by name, so open must be a slot; TearDown removes
        // the handler again.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &_browser, "open");
        // Each file's content is "JPEG " followed by its path, for example "JPEG Trip/beach.jpg",
        // which is what uploaded() compares; notes.txt never appears among the expected uploads.
        for (const char* name : { "Lisbon/tram.jpg", "Lisbon/river.jpg", "Trip/beach.jpg", "Trip/dunes.jpg",
                 "Trip/notes.txt", "More/harbour.jpg" })
            oqWriteFile(photo(QLatin1String(name)), QByteArray("JPEG ") + name);
        {
            // The block ends the writer's lifetime before the client starts.
            OQPhotoLibraryWriter library(OQiPhotoAlbumProvider::defaultLibraryPath());
            // The returned id links the photos to the event, which the items sheet later lists as
            // the album "Lisbon".
            const qint64 lisbon = library.addEvent(QStringLiteral("Lisbon"));
            library.addPhoto(photo(QStringLiteral("Lisbon/tram.jpg")), lisbon, 1720000000);
            library.addPhoto(photo(QStringLiteral("Lisbon/river.jpg")), lisbon, 1720100000);
        }
        // A failed start aborts the test before its body runs.
        ASSERT_TRUE(startClient());
    }

    void TearDown() override
    {
        // A test that failed partway can leave the wizard open; closing it means the next
        // runWizard waits for a fresh panel.
        if (OQPhotoPlanSetupPanelController* wizard = OQPhotoPlanSetupPanelController::sharedPanel())
            wizard->closeWindow();
        stopClient();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The library sits at the provider's default path and not in a temporary folder, so it is
        // removed explicitly.
        QFile::remove(OQiPhotoAlbumProvider::defaultLibraryPath());
    }

    QString photo(const QString& name) const { return _pictures.filePath(name); }

    // A step of the wizard that did not come, and the alerts that said why.
    bool step(const char* missing) const
    {
        // Returns false so that a step lambda can end with return step(...); the alerts that were
        // raised are reported as further failures.
        ADD_FAILURE() << "never reached " << missing;
        expectNoAlerts();
        return false;
    }

    // qWaitFor keeps processing events while it polls, so the client, the service replies and the
    // Browser all make progress; it returns false on timeout.
    static bool waitFor(const std::function<bool()>& condition, int timeout = uploadsTimeoutMs)
    {
        return QTest::qWaitFor(condition, timeout);
    }

    static QPushButton* button(QWidget* window, const char* name)
    {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }

    static std::shared_ptr<OQDirectoryFilter> folder(const QString& path)
    {
        // One folder to back up, named after its last component, so ".../Trip" gets the name
        // "Trip".
        auto filter = std::make_shared<OQDirectoryFilter>();
        filter->setDirectory(path);
        filter->setName(QFileInfo(path).fileName());
        return filter;
    }

    OQBackupPlanViewController* row(const QString& name) const
    {
        // Linear search by plan name; the first match wins, and nullptr means no row has that name
        // yet.
        for (OQBackupPlanViewController* row : _controller->backupPlanViewControllers()) {
            if (row->backupPlanName() == name)
                return row;
        }
        return nullptr;
    }

    QString rowStatus(const QString& name) const
    {
        OQBackupPlanViewController* found = row(name);
        // An empty string for a missing row lets the status waits keep polling instead of
        // dereferencing null.
        return found ? found->backupPlanView()->findChild<QLabel*>(QStringLiteral("backupStatus"))->text() : QString();
    }

    // Opens the wizard from the share-photos-online command and drives it while it runs modally; false
    // when a step did not come.
    bool runWizard(const std::function<bool(OQPhotoPlanSetupPanelController*)>& steps)
    {
        // Captured by reference; the timer lambda runs during handleSharePhotosOnline, so it
        // finishes before this frame returns.
        bool done = false;
        // Scheduled before the call because the call does not return while the wizard runs
        // modally; the zero-delay timer fires inside that loop.
        QTimer::singleShot(0, [&] {
            if (!waitFor([] { return OQPhotoPlanSetupPanelController::sharedPanel() != nullptr; }, 10000))
                return;
            OQPhotoPlanSetupPanelController* wizard = OQPhotoPlanSetupPanelController::sharedPanel();
            done = steps(wizard);
            // The steps may already have closed the panel with Done; otherwise it is closed here
            // so the modal run ends either way.
            if (OQPhotoPlanSetupPanelController::sharedPanel())
                wizard->closeWindow();
        });
        _controller->handleSharePhotosOnline();
        // Success needs the steps to report true and the panel to be gone within 10 s.
        return done && waitFor([] { return OQPhotoPlanSetupPanelController::sharedPanel() == nullptr; }, 10000);
    }

    static void chooseService(OQPhotoPlanSetupPanelController* wizard, const QString& classId)
    {
        // Every matching index is selected, so with duplicates the last one stays selected.
        for (int index = 0; index < wizard->numberOfDevices(); ++index) {
            if (wizard->deviceAt(index).classId() == classId)
                wizard->selectDevice(index);
        }
    }

    // The user clicks Authorize in the account's steps and allows the application on Flickr's page in the
    // browser; the window's own poll sees it and lets the user go on, and the user does.
    bool authorizeAndContinue(QWidget* steps, QPushButton* next)
    {
        // The page count is taken before the click, so only a page that arrives after this click
        // counts.
        const qsizetype pages = _browser.pages.size();
        button(steps, "authorizeButton")->click();
        // Three conditions, checked in order: a new page arrived, that page says the application
        // was allowed, and the window's own poll has enabled next.
        if (!waitFor([&] { return _browser.pages.size() > pages; }, 10000)
            || !_browser.pages.constLast().contains(QStringLiteral("may now upload your photos"))
            || !waitFor([&] { return next->isEnabled(); }, 15000))
            return false;
        // The query carries the request's parameters, so only the endpoint itself is compared.
        EXPECT_EQ(_browser.opened.constLast().adjusted(QUrl::RemoveQuery),
            _photos.url(QStringLiteral("/services/oauth/authorize")));
        next->click();
        return true;
    }

    // The name step and the summary, then Done; false when a step did not come.
    bool nameAndFinish(OQPhotoPlanSetupPanelController* wizard, const QString& name)
    {
        // The same Continue button moves through every step, including Done on the summary.
        QPushButton* next = button(wizard->window(), "continueButton");
        // The step is read right after each click, without a wait, so these steps must change
        // synchronously.
        if (wizard->currentStep() != OQPhotoPlanSetupPanelController::Step::BackupPlanName)
            return step("the name step");
        wizard->window()->findChild<QLineEdit*>(QStringLiteral("backupPlanNameField"))->setText(name);
        next->click();
        if (wizard->currentStep() != OQPhotoPlanSetupPanelController::Step::Congratulations)
            return step("the summary");
        next->click();
        return true;
    }

    void expectNoAlerts() const
    {
        // Every alert the responder recorded becomes one failure, showing its message and
        // informative text.
        for (const OQAlertRecord& alert : _alerts.alerts())
            ADD_FAILURE() << alert.messageText.toStdString() << ": " << alert.informativeText.toStdString();
    }

    // The library's album of that name, as the items sheet lists it.
    static OQFilterPtr album(OQItemsToBackupPanelController* sheet, const QString& name)
    {
        // Only rows of the album group filter are searched, and the first child with a matching
        // name is returned.
        for (const auto& row : sheet->zerevUrevoController()->model()->rows()) {
            if (row->filter()->classId() != OQiPhotoAlbumGroupFilter::FilterClassId)
                continue;
            for (const OQFilterPtr& child : row->filter()->children()) {
                if (child->name() == name)
                    return child;
            }
        }
        return nullptr;
    }

    QStringList uploaded(const QList<OQFakePhotoServer::Photo>& photos) const
    {
        QStringList contents;
        for (const OQFakePhotoServer::Photo& sent : photos)
            contents.append(QString::fromUtf8(sent.content));
        // Sorted, so the comparison does not depend on upload order.
        contents.sort();
        return contents;
    }

    // A randomly named folder under the home folder, removed with the fixture.
    QTemporaryDir _pictures { QDir::home().filePath(QStringLiteral("PicturesXXXXXX")) };
    OQFakePhotoServer _photos;
    Browser _browser;
    OQAlertResponder _alerts;
};

} // namespace

// One Flickr plan, followed from the wizard through a changed photo, an added folder and a revoked
// and re-authorised account.
TEST_F(OQPhotoWizardEndToEndTest, AFlickrPlanMadeInTheWizardUploadsItsAlbumAndFolderAndFollowsItsChanges)
{
    const QString name = QStringLiteral("Summer 2026");
    // The row's status text once every file has been uploaded.
    const QString uploadedAll = QStringLiteral("All files uploaded");
    ASSERT_TRUE(runWizard([&](OQPhotoPlanSetupPanelController* wizard) {
        QWidget* window = wizard->window();
        QPushButton* next = button(window, "continueButton");
        // The first click leaves the opening step for the choice of service.
        next->click();
        chooseService(wizard, OQDevicesFactory::FlickrDeviceClassId);
        EXPECT_FALSE(next->isEnabled()) << "not before the account is authorised";
        if (!authorizeAndContinue(window, next))
            return step("the account authorised");
        EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("accountLabel"))->text(), OQFakePhotoServer::userName);
        next->click();
        // The items sheet opens on its own after the account step, so it is waited for rather than
        // opened.
        if (!waitFor([&] { return wizard->itemsToBackupPanel() != nullptr; }, 10000))
            return step("the items sheet");

        // The sheet opened by itself: an album of the library and a folder of photos.
        OQItemsToBackupPanelController* sheet = wizard->itemsToBackupPanel();
        const OQFilterPtr lisbon = album(sheet, QStringLiteral("Lisbon"));
        if (!lisbon)
            return step("the album listed");
        // The album is checked and the folder list is replaced with Trip alone.
        sheet->zerevUrevoController()->checkFilter(lisbon);
        sheet->foldersToBackupController()->setSelectedFolders({ folder(photo(QStringLiteral("Trip"))) });
        sheet->onDone();
        // Two inclusions: the Lisbon album and the Trip folder.
        EXPECT_EQ(wizard->flickrItems()->inclusions().size(), 2);
        next->click();
        return nameAndFinish(wizard, name);
    }));
    expectNoAlerts();

    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == uploadedAll; })) << rowStatus(name).toStdString();
    // Two album photos and the two jpg files in Trip, in sorted order; notes.txt is absent.
    const QStringList first { QStringLiteral("JPEG Lisbon/river.jpg"), QStringLiteral("JPEG Lisbon/tram.jpg"),
        QStringLiteral("JPEG Trip/beach.jpg"), QStringLiteral("JPEG Trip/dunes.jpg") };
    EXPECT_EQ(uploaded(_photos.flickrPhotos()), first);
    // A single photoset, titled after the plan, holding all four photos.
    ASSERT_EQ(_photos.photosets().size(), 1);
    EXPECT_EQ(_photos.photosets().constFirst().title, name);
    EXPECT_EQ(_photos.photosets().constFirst().photoIds.size(), 4);
    // The plan's id, used to ask the service for a new verification after each change.
    const QString planId = row(name)->backupPlanId();

    // A photo changed is sent again, in place of the one online.
    oqWriteFile(photo(QStringLiteral("Trip/dunes.jpg")), "JPEG dunes at night");
    _proxy->daemonProxy()->verifyBackupPlan(planId);
    ASSERT_TRUE(
        waitFor([&] { return uploaded(_photos.flickrPhotos()).contains(QStringLiteral("JPEG dunes at night")); }));
    // Still four photos, because the changed photo replaced its earlier upload instead of being
    // added.
    EXPECT_EQ(_photos.flickrPhotos().size(), 4);
    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == uploadedAll; }));

    // A folder added in the change-files panel: its photos go too, and nothing else again.
    row(name)->handleChangeFiles();
    // A QPointer becomes null once the panel is destroyed, which is what the wait after onDone
    // checks.
    const QPointer<OQChangeFilesController> panel = row(name)->changeFilesPanel();
    ASSERT_FALSE(panel.isNull());
    auto* selection = dynamic_cast<OQPhotoItemsSelectionController*>(panel->itemsSelection());
    ASSERT_NE(selection, nullptr) << "a photo plan's items are a photo selection";
    ASSERT_EQ(selection->inclusions().size(), 2) << "the panel shows the plan's album and folder";
    selection->onAddImages();
    ASSERT_NE(selection->itemsToBackupPanel(), nullptr);
    OQFoldersToBackupController* folders = selection->itemsToBackupPanel()->foldersToBackupController();
    // Starts from the folders already chosen and adds More, so Trip stays in the plan.
    OQFilterList chosen = folders->selectedFolders();
    chosen.append(folder(photo(QStringLiteral("More"))));
    folders->setSelectedFolders(chosen);
    selection->itemsToBackupPanel()->onDone();
    // Three inclusions: the album, Trip and More.
    ASSERT_EQ(selection->inclusions().size(), 3);
    panel->onDone();
    ASSERT_TRUE(waitFor([&] { return panel.isNull(); }, 5000));
    // The fifth upload is harbour.jpg alone, since nothing else was sent again.
    ASSERT_TRUE(waitFor([&] { return _photos.flickrPhotos().size() == 5; }));
    EXPECT_EQ(_photos.flickrPhotos().constLast().content, QByteArray("JPEG More/harbour.jpg"));
    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == uploadedAll; }));
    EXPECT_EQ(_photos.photosets().constFirst().photoIds.size(), 5);

    // The account revoked on Flickr: the row says so, and the change-settings panel authorises it again.
    _photos.revokeTokens();
    oqWriteFile(photo(QStringLiteral("Trip/beach.jpg")), "JPEG beach in winter");
    _proxy->daemonProxy()->verifyBackupPlan(planId);
    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == QLatin1String("Disconnected (not authorized)"); }))
        << rowStatus(name).toStdString();
    row(name)->handleChangeSettings();
    const QPointer<OQChangeSettingsController> settings = row(name)->changeSettingsPanel();
    ASSERT_FALSE(settings.isNull());
    auto* flickr = dynamic_cast<OQFlickrDeviceController*>(settings->changeDeviceController());
    ASSERT_NE(flickr, nullptr);
    // With the account unauthorised, the settings panel starts the Flickr steps at Introduction.
    EXPECT_EQ(flickr->step(), OQFlickrDeviceController::Step::Introduction);
    QPushButton* done = button(settings->window(), "doneButton");
    ASSERT_NE(done, nullptr);
    // Here the panel's Done button is the control that the poll enables after authorisation.
    ASSERT_TRUE(authorizeAndContinue(settings->window(), done));
    EXPECT_EQ(flickr->step(), OQFlickrDeviceController::Step::Properties);
    settings->onDone();
    ASSERT_TRUE(waitFor([&] { return settings.isNull(); }, 5000));
    ASSERT_TRUE(
        waitFor([&] { return uploaded(_photos.flickrPhotos()).contains(QStringLiteral("JPEG beach in winter")); }));
    // The count stays at five, because the re-sent beach photo replaced its earlier upload.
    EXPECT_EQ(_photos.flickrPhotos().size(), 5);
    EXPECT_TRUE(waitFor([&] { return rowStatus(name) == uploadedAll; })) << rowStatus(name).toStdString();
    EXPECT_EQ(_photos.photosets().size(), 1);
    // The fake server counted no request whose signature it refused.
    EXPECT_EQ(_photos.refusedSignatures(), 0);
    EXPECT_TRUE(_alerts.alerts().isEmpty());
}

// A Shutterfly plan signed in with a user and password, backing up the Trip folder alone.
TEST_F(OQPhotoWizardEndToEndTest, AShutterflyPlanMadeInTheWizardUploadsItsFolder)
{
    const QString name = QStringLiteral("For the album");
    ASSERT_TRUE(runWizard([&](OQPhotoPlanSetupPanelController* wizard) {
        QWidget* window = wizard->window();
        QPushButton* next = button(window, "continueButton");
        next->click();
        chooseService(wizard, OQDevicesFactory::ShutterflyDeviceClassId);
        window->findChild<QLineEdit*>(QStringLiteral("userField"))->setText(OQFakePhotoServer::shutterflyUser);
        window->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(OQFakePhotoServer::shutterflyPassword);
        next->click();
        // With valid credentials, Continue goes straight to the items step.
        if (wizard->currentStep() != OQPhotoPlanSetupPanelController::Step::FilesSelection)
            return step("the items step");
        // onAddImages opens the items sheet for the Shutterfly selection.
        wizard->shutterflyItems()->onAddImages();
        OQItemsToBackupPanelController* sheet = wizard->shutterflyItems()->itemsToBackupPanel();
        if (!sheet)
            return step("the items sheet");
        sheet->foldersToBackupController()->setSelectedFolders({ folder(photo(QStringLiteral("Trip"))) });
        sheet->onDone();
        next->click();
        return nameAndFinish(wizard, name);
    }));
    expectNoAlerts();
    // A Shutterfly plan reports "Backup completed", not the Flickr row's "All files uploaded".
    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == QLatin1String("Backup completed"); }))
        << rowStatus(name).toStdString();
    EXPECT_EQ(uploaded(_photos.shutterflyPhotos()),
        QStringList({ QStringLiteral("JPEG Trip/beach.jpg"), QStringLiteral("JPEG Trip/dunes.jpg") }));
    EXPECT_TRUE(_photos.flickrPhotos().isEmpty());
}

#include "OQPhotoWizardEndToEndTest.moc"
