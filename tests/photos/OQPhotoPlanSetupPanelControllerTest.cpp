/*
 * Drives the photo plan setup wizard through its steps against a fake daemon service reached over
 * the session bus, with a fake Flickr account controller whose tab the tests set by hand. Each
 * test starts on the Welcome step. onContinue and onBack move between Welcome,
 * DestinationSelection, FilesSelection, BackupPlanName and Congratulations, and Continue on the
 * last step sends the assembled plan to the service, whose added list the tests inspect. Refusals
 * show up as alerts recorded by OQAlertResponder. The wizard closing shows up through the Closings
 * target and the QPointer turning null. The last two tests cover the default plan name and the
 * albums offered in the Flickr list.
 */
#include "photos/OQPhotoPlanSetupPanelController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "kit/ui/OQDeviceController.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "photos/OQSelectItemsForShutterflyController.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQZerevUrevoController.h"
#include "plans/OQZerevUrevoModel.h"
#include "platform/OQAlertResponder.h"
#include "support/OQFakeService.h"
#include "support/OQLogCapture.h"
#include "support/OQMainControllerStandIn.h"
#include "support/OQPhotoLibraryWriter.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Step = OQPhotoPlanSetupPanelController::Step;

// A Flickr account controller with its authorisation steps, moved from step to step by the test as the
// user's clicks would.
class FakeFlickrController final : public OQDeviceController, public OQAuthorizationSteps {
public:
    // The tab the fake shows. The tab queries below answer from it, and the select and leave
    // overrides move it as a real tab view would.
    enum class Tab { Introduction, Authorization, CompleteAuthorization, Users, Properties };

    FakeFlickrController() { setView(new QLabel(QStringLiteral("Flickr account"))); }

    Tab tab = Tab::Introduction;
    // What canRequestToken answers. While the wizard waits, its authorisation poll enables
    // Continue only once this is true.
    bool tokenReady = false;
    // When false, settingsProblem reports a problem titled Bad. The wizard turns it into an alert
    // and stays on its step.
    bool valid = true;
    // Set by the wizard through setDelegate once the Flickr service is selected. Tests call its
    // clicked methods to act as the user.
    OQAuthorizationStepsDelegate* delegate = nullptr;
    // Records the side-effect overrides in call order, so tests can check which ones the wizard
    // invoked and in what sequence.
    QStringList calls;

    std::optional<Problem> settingsProblem() const override
    {
        return valid ? std::nullopt : std::optional<Problem>(Problem { QStringLiteral("Bad"), QStringLiteral("Bad") });
    }
    void setDelegate(OQAuthorizationStepsDelegate* newDelegate) override { delegate = newDelegate; }
    bool firstTabSelected() const override { return tab == Tab::Introduction; }
    void selectFirstTab() override { tab = Tab::Introduction; }
    bool authorizationTabSelected() const override { return tab == Tab::Authorization; }
    bool completeAuthorizationTabSelected() const override { return tab == Tab::CompleteAuthorization; }
    // Leaving the completion tab lands on Properties. After authorisation, the first Continue ends
    // here without posting any settings.
    void leaveCompleteAuthorizationTab() override { tab = Tab::Properties; }
    bool usersTabSelected() const override { return tab == Tab::Users; }
    void leaveUsersTab() override { tab = Tab::Authorization; }
    bool propertiesTabSelected() const override { return tab == Tab::Properties; }
    bool canRequestToken() override { return tokenReady; }
    void disableWaitingProgress() override { calls.append(QStringLiteral("disableWaitingProgress")); }
    void saveExistingUsersList() override { calls.append(QStringLiteral("saveExistingUsersList")); }

protected:
    void showSettings(const QVariantMap&) override { }
    // The one setting the fake contributes. It reappears in the sent plan's device info under the
    // same key.
    void readSettings(QVariantMap& settings) const override
    {
        settings.insert(QStringLiteral("FlickrUser"), QStringLiteral("someone"));
    }
};

// Counts the wizard's will-close notices, so tests can check that it closed exactly once.
struct Closings final : OQPhotoPlanSetupPanelTarget {
    int closed = 0;
    void photoPlanSetupPanelWillClose(OQPhotoPlanSetupPanelController*) override { ++closed; }
};

class PhotoWizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake service is reached over the session bus. Without a bus, every test of this
        // fixture is skipped.
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
        link.start();
        ASSERT_TRUE(link.proxy->connectToDaemon());
        // A connected destination, so continuing past the service choice passes the wizard's
        // connection check unless a test replaces it.
        OQBackupDestinationInfo connected;
        connected.setDeviceIsConnected(true);
        link.service->destination = connected;
        // The factory gives the wizard a FakeFlickrController for the Flickr class and an empty
        // pointer for any other class. Ownership passes to the wizard through the unique_ptr, and
        // flickr keeps only a raw pointer to it.
        wizard = OQPhotoPlanSetupPanelController::showPhotoPlanSetupCascatingRelativeTo(
            nullptr, &target, link.proxy.get(), [this](const OQGenericDevice& device) {
                std::unique_ptr<OQDeviceController> controller;
                if (device.classId() == OQDevicesFactory::FlickrDeviceClassId) {
                    auto fake = std::make_unique<FakeFlickrController>();
                    flickr = fake.get();
                    controller = std::move(fake);
                }
                return controller;
            });
        ASSERT_NE(wizard, nullptr);
    }
    void TearDown() override
    {
        // wizard is a QPointer, so it is already null when a test has closed the wizard itself.
        if (wizard)
            wizard->closeWindow();
        // The shared panel is cleared on the event loop, not at once. Waiting for it keeps the
        // next test from finding this wizard still registered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return OQPhotoPlanSetupPanelController::sharedPanel() == nullptr; }));
    }

    // Selects the row whose device has the given class; if several rows match, the last one wins.
    // The asserts fail when no row matches.
    void selectService(const QString& classId)
    {
        for (int index = 0; index < wizard->numberOfDevices(); ++index) {
            if (wizard->deviceAt(index).classId() == classId)
                wizard->selectDevice(index);
        }
        ASSERT_NE(wizard->selectedDevice(), nullptr);
        ASSERT_EQ(wizard->selectedDevice()->classId(), classId);
    }

    // From the welcome step to the files step, the Flickr account already authorised.
    void toFilesSelection(const QString& classId)
    {
        wizard->onContinue();
        selectService(classId);
        // Properties is the tab the wizard treats as an account already set up, so the next
        // Continue reaches the files step without walking the authorisation tabs.
        flickr->tab = FakeFlickrController::Tab::Properties;
        wizard->onContinue();
        ASSERT_EQ(wizard->currentStep(), Step::FilesSelection);
    }

    void toCongratulations(const QString& classId, const QString& name = QStringLiteral("Holidays"))
    {
        toFilesSelection(classId);
        // On its first arrival at the files step the Flickr service opens its items sheet by
        // itself. Cancelling it keeps the selection empty.
        if (wizard->itemsToBackupPanel())
            wizard->itemsToBackupPanel()->onCancel();
        wizard->onContinue();
        // The name step fills the field with a default on arrival, and that default is replaced
        // here.
        nameField()->setText(name);
        wizard->onContinue();
        ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    }

    QPushButton* continueButton() const
    {
        return wizard->window()->findChild<QPushButton*>(QStringLiteral("continueButton"));
    }
    QLineEdit* nameField() const
    {
        return wizard->window()->findChild<QLineEdit*>(QStringLiteral("backupPlanNameField"));
    }
    // The objectName of the current page in the named stacked widget. Tests compare it with the
    // service's page name.
    QString shownPage(const char* stack) const
    {
        return wizard->window()->findChild<QStackedWidget*>(QLatin1String(stack))->currentWidget()->objectName();
    }
    // A zero wait runs the pending events, so queued alerts are shown and recorded before the
    // asserts.
    static void settle() { QTest::qWait(0); }

    OQFakeServiceLink link;
    OQMainControllerStandIn mainController;
    Closings target;
    OQAlertResponder alerts;
    FakeFlickrController* flickr = nullptr;
    QPointer<OQPhotoPlanSetupPanelController> wizard;
};

} // namespace

TEST_F(PhotoWizardFixture, AFlickrPlanIsAuthorisedAssembledFromItsItemsAndSent)
{
    EXPECT_EQ(wizard->currentStep(), Step::Welcome);
    EXPECT_TRUE(wizard->sendsConfiguration());
    wizard->onContinue();
    selectService(OQDevicesFactory::FlickrDeviceClassId);
    ASSERT_NE(flickr, nullptr);
    ASSERT_NE(flickr->delegate, nullptr) << "the wizard follows the account's steps";

    // The user asks for a new account: the wizard waits for the authorisation in the browser.
    flickr->tab = FakeFlickrController::Tab::Authorization;
    // newAccountClicked starts the wait for the browser. Continue is disabled, and onContinue does
    // nothing until the poll sees a token.
    flickr->delegate->newAccountClicked();
    EXPECT_FALSE(continueButton()->isEnabled());
    EXPECT_TRUE(wizard->isWaitingForAuthorization());
    wizard->onContinue();
    EXPECT_EQ(mainController.devicesAsked, 0) << "nothing goes on while the account is authorised";
    flickr->tab = FakeFlickrController::Tab::CompleteAuthorization;
    // The timer slot is called directly instead of waiting a poll interval. On the completion tab
    // it ends the wait only when canRequestToken is true, and then calls disableWaitingProgress
    // once.
    wizard->authorizationTimerFired();
    EXPECT_FALSE(continueButton()->isEnabled()) << "not before the token can be requested";
    flickr->tokenReady = true;
    wizard->authorizationTimerFired();
    EXPECT_TRUE(continueButton()->isEnabled());
    EXPECT_FALSE(wizard->isWaitingForAuthorization());
    EXPECT_EQ(flickr->calls, QStringList { QStringLiteral("disableWaitingProgress") });

    wizard->onContinue();
    EXPECT_EQ(flickr->tab, FakeFlickrController::Tab::Properties) << "the completion step is left first";
    EXPECT_EQ(mainController.devicesAsked, 0);
    // Invalid settings make the next Continue refuse with the Bad alert, the only alert checked at
    // the end of this test.
    flickr->valid = false;
    wizard->onContinue();
    EXPECT_EQ(mainController.devicesAsked, 0) << "settings that do not validate are not posted";
    flickr->valid = true;
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::FilesSelection);
    EXPECT_EQ(shownPage("itemsTabView"), QStringLiteral("flickr"));

    // The items sheet opened by itself; the user picks a folder there, and then albums and more.
    ASSERT_NE(wizard->itemsToBackupPanel(), nullptr);
    // The folder lies under home, so it can be given as a tilde path, which the sent plan must
    // expand.
    QTemporaryDir pictures(QDir::home().filePath(QStringLiteral("picturesXXXXXX")));
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(QStringLiteral("~/") + QDir::home().relativeFilePath(pictures.path()));
    folder->setName(QStringLiteral("pictures"));
    wizard->itemsToBackupPanel()->foldersToBackupController()->setSelectedFolders({ folder });
    // Done on the sheet copies the chosen folder into the Flickr items as their one inclusion.
    wizard->itemsToBackupPanel()->onDone();
    ASSERT_EQ(wizard->flickrItems()->inclusions().size(), 1);

    auto albums = std::make_shared<OQiPhotoAlbumGroupFilter>();
    albums->setName(QStringLiteral("Albums"));
    OQFilterList children;
    // Three albums with tag-2 switched off. Only the ids of active albums reach
    // OQDeviceFlickriPhotoAlbumIds.
    for (const char* id : { "event-1", "tag-2", "tag-3" }) {
        auto album = std::make_shared<OQiPhotoAlbumFilter>();
        album->setiPhotoAlbumId(QString::fromLatin1(id));
        album->setInstanceId(QString::fromLatin1(id));
        album->setIsActive(QByteArray(id) != "tag-2");
        children.append(album);
    }
    albums->setChildren(children);
    auto picturesFolder = std::make_shared<OQZerevUrevoFilter>();
    picturesFolder->setInstanceId(QStringLiteral("BD8AA02B-9DD4-4D13-A995-73DB59E27378"));
    picturesFolder->setDirectory(QStringLiteral("~/Pictures"));
    picturesFolder->setRelativePath(QStringLiteral("Shared"));
    picturesFolder->setName(QStringLiteral("Pictures"));
    // Replaces the Flickr items with the folder, the albums group and an OQZerevUrevoFilter item,
    // as closing the sheet with changes would.
    wizard->flickrItems()->itemsToBackupWillCloseWithChanges(true, { folder, albums, picturesFolder });

    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::BackupPlanName);
    EXPECT_FALSE(nameField()->text().isEmpty());
    nameField()->setText(QStringLiteral("Holidays"));
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    EXPECT_EQ(continueButton()->text(), QStringLiteral("Done"));
    // Congratulations only shows the summary. The plan is sent by the following Continue, whose
    // button reads Done.
    EXPECT_TRUE(link.service->added.isEmpty()) << "nothing before Done";

    wizard->onContinue();
    ASSERT_EQ(link.service->added.size(), 1);
    const OQBackupPlanInfo& plan = link.service->added[0];
    EXPECT_EQ(plan.name(), QStringLiteral("Holidays"));
    EXPECT_FALSE(plan.id().isEmpty());
    EXPECT_TRUE(plan.exclusionFilters().isEmpty());
    EXPECT_EQ(plan.uid(), ::getuid());
    // Each item is sent as a group of two children. The item comes first with its tilde expanded,
    // followed by a filter of the class checked below.
    ASSERT_EQ(plan.inclusionFilters().size(), 3);
    for (const OQFilterPtr& inclusion : plan.inclusionFilters()) {
        SCOPED_TRACE(inclusion->name().toStdString());
        ASSERT_EQ(inclusion->children().size(), 2);
        EXPECT_EQ(inclusion->children()[1]->classId(), QStringLiteral("2C9FA8E6-AFD3-48C4-8339-F461C2FB130C"));
        EXPECT_FALSE(inclusion->children()[0]->directory().startsWith(QLatin1Char('~'))) << "the tilde expanded";
    }
    // The device info holds the fake's own FlickrUser setting, the plan name as the photoset name
    // and the OQDeviceFlickriPhotoZerevurevOelected flag. It also holds the active album ids and
    // the folders, which are the picked one and ~/Pictures with the Shared relative path appended.
    const QVariantMap device = plan.deviceInfo();
    EXPECT_EQ(device.value(OQDeviceClassId).toString(), OQDevicesFactory::FlickrDeviceClassId);
    EXPECT_EQ(device.value(QStringLiteral("FlickrUser")).toString(), QStringLiteral("someone"));
    EXPECT_EQ(device.value(OQDeviceFlickrPhotosetName).toString(), QStringLiteral("Holidays"));
    EXPECT_TRUE(device.value(OQDeviceFlickriPhotoZerevurevOelected).toBool());
    EXPECT_EQ(device.value(OQDeviceFlickriPhotoAlbumIds).toStringList(),
        (QStringList { QStringLiteral("event-1"), QStringLiteral("tag-3") }));
    EXPECT_EQ(device.value(OQDeviceFlickrFolders).toStringList(),
        (QStringList { pictures.path(), QDir::homePath() + QStringLiteral("/Pictures/Shared") }));
    // On sending, the account also saves its users list, after the earlier wait-progress call.
    EXPECT_EQ(flickr->calls.last(), QStringLiteral("saveExistingUsersList"));
    // The wizard is deleted later on the event loop, so the QPointer going null is what shows it
    // closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_EQ(target.closed, 1);
    ASSERT_EQ(alerts.alerts().size(), 1) << "only the settings that did not validate";
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Bad"));
}

// One photo service: its class id, its page name in the items and congratulation stacks, the
// expected congratulation text, and whether its items sheet opens on the first arrival at the
// files step.
struct ServiceCase {
    const char* what;
    QString classId;
    QString page;
    QString congratulation;
    bool itemsSheet;
};

class EachService : public PhotoWizardFixture, public ::testing::WithParamInterface<ServiceCase> { };

TEST_P(EachService, ShowsItsItemsAndCongratulationAndOpensTheItemsSheetOnlyTheFirstTime)
{
    const ServiceCase& c = GetParam();
    toFilesSelection(c.classId);
    // The services' grid is the backup wizard's: its icons fill their cells, the chosen one's picture its place.
    auto* grid = wizard->window()->findChild<QListWidget*>(QStringLiteral("devicesView"));
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->count(), 2);
    for (int row = 0; row < grid->count(); ++row)
        EXPECT_EQ(grid->item(row)->icon().actualSize(grid->iconSize()), QSize(48, 48));
    EXPECT_EQ(wizard->window()->findChild<QLabel*>(QStringLiteral("deviceImage"))->pixmap().deviceIndependentSize(),
        QSizeF(64, 64));
    EXPECT_EQ(shownPage("itemsTabView"), c.page);
    EXPECT_EQ(wizard->itemsToBackupPanel() != nullptr, c.itemsSheet);
    if (wizard->itemsToBackupPanel())
        wizard->itemsToBackupPanel()->onCancel();
    // The sheet closes asynchronously, so the test waits before going back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->itemsToBackupPanel() == nullptr; }));
    // Back and Continue return to the files step. The sheet stays shut because it opens by itself
    // only the first time.
    wizard->onBack();
    ASSERT_EQ(wizard->currentStep(), Step::DestinationSelection);
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::FilesSelection);
    EXPECT_EQ(wizard->itemsToBackupPanel(), nullptr) << "the sheet opens by itself once";

    // Nothing chosen still goes on.
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::BackupPlanName);
    nameField()->setText(QStringLiteral("Family"));
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    // The congratulation text quotes the plan name typed above, Family.
    EXPECT_EQ(wizard->window()->findChild<QLabel*>(QStringLiteral("congratulationsText"))->text(), c.congratulation);
    EXPECT_EQ(shownPage("congratulationTabView"), c.page);
    EXPECT_EQ(continueButton()->text(), QStringLiteral("Done"));
}

INSTANTIATE_TEST_SUITE_P(Services, EachService,
    ::testing::Values(
        ServiceCase { "Flickr", OQDevicesFactory::FlickrDeviceClassId, QStringLiteral("flickr"),
            QStringLiteral("You have configured \"Family\" job to upload photos to the Flickr online photo service."),
            true },
        ServiceCase { "Shutterfly", OQDevicesFactory::ShutterflyDeviceClassId, QStringLiteral("shutterfly"),
            QStringLiteral(
                "You have configured \"Family\" job to upload photos to the Shutterfly online photo service."),
            false }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PhotoWizardFixture, AShutterflyPlanTakesItsOwnItemsAndNoFlickrSettings)
{
    toCongratulations(OQDevicesFactory::ShutterflyDeviceClassId);
    wizard->onContinue();
    ASSERT_EQ(link.service->added.size(), 1);
    const OQBackupPlanInfo& plan = link.service->added[0];
    EXPECT_EQ(plan.deviceInfo().value(OQDeviceClassId).toString(), OQDevicesFactory::ShutterflyDeviceClassId);
    // A Shutterfly plan carries none of the Flickr keys in its device info.
    EXPECT_FALSE(plan.deviceInfo().contains(OQDeviceFlickrFolders));
    EXPECT_FALSE(plan.deviceInfo().contains(OQDeviceFlickrPhotosetName));
    EXPECT_EQ(plan.inclusionFilters().size(), wizard ? wizard->shutterflyItems()->inclusions().size() : 1);
    EXPECT_TRUE(plan.exclusionFilters().isEmpty());
}

TEST_F(PhotoWizardFixture, ShutterflyAfterFlickrStopsTheWaitAndBackWalksTheAccountStepsFirst)
{
    wizard->onContinue();
    selectService(OQDevicesFactory::FlickrDeviceClassId);
    flickr->tab = FakeFlickrController::Tab::Authorization;
    // authorizeClicked starts the same wait as newAccountClicked.
    flickr->delegate->authorizeClicked();
    ASSERT_TRUE(wizard->isWaitingForAuthorization());
    // Back during the wait returns the account to its first tab, ends the wait and re-enables
    // Continue, while the wizard stays on the destination step.
    wizard->onBack();
    EXPECT_EQ(wizard->currentStep(), Step::DestinationSelection) << "Back leaves the account's steps first";
    EXPECT_EQ(flickr->tab, FakeFlickrController::Tab::Introduction);
    EXPECT_FALSE(wizard->isWaitingForAuthorization());
    EXPECT_TRUE(continueButton()->isEnabled());

    flickr->tab = FakeFlickrController::Tab::Authorization;
    flickr->delegate->newAccountClicked();
    ASSERT_FALSE(continueButton()->isEnabled());
    // Choosing another service also ends a pending Flickr wait and re-enables Continue.
    selectService(OQDevicesFactory::ShutterflyDeviceClassId);
    EXPECT_TRUE(continueButton()->isEnabled());
    EXPECT_FALSE(wizard->isWaitingForAuthorization());
    // From the destination step, with no account steps left, Back reaches Welcome.
    wizard->onBack();
    EXPECT_EQ(wizard->currentStep(), Step::Welcome);
}

TEST_F(PhotoWizardFixture, TheAuthorisationIsPolledWhileTheWizardWaits)
{
    wizard->onContinue();
    selectService(OQDevicesFactory::FlickrDeviceClassId);
    flickr->tab = FakeFlickrController::Tab::CompleteAuthorization;
    flickr->tokenReady = true;
    // Disabled by hand, so only the wizard's own polling can turn the button back on.
    continueButton()->setEnabled(false);
    flickr->delegate->authorizeClicked();
    // Three poll intervals leave room for the timer to fire and find the token ready.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return continueButton()->isEnabled(); }, 3 * OQPhotoPlanSetupPanelController::AuthorizationPollInterval));
    EXPECT_FALSE(wizard->isWaitingForAuthorization());
}

struct MarkerCase {
    const char* what;
    bool libraryFirst;
};

class AlbumRemovalMarker : public PhotoWizardFixture, public ::testing::WithParamInterface<MarkerCase> { };

TEST_P(AlbumRemovalMarker, TheWholeLibraryDropsChosenAlbumsWhateverTheOrder)
{
    toCongratulations(OQDevicesFactory::FlickrDeviceClassId);
    auto albums = std::make_shared<OQiPhotoAlbumGroupFilter>();
    auto album = std::make_shared<OQiPhotoAlbumFilter>();
    album->setiPhotoAlbumId(QStringLiteral("event-1"));
    albums->setChildren({ album });
    albums->setName(QStringLiteral("Albums"));
    // The whole-library item and the albums group are sent together. Either way round, the flag is
    // set and no album ids are sent.
    auto library = std::make_shared<OQiPhotoLibraryFilter>();
    library->setName(QStringLiteral("Library"));
    library->setDirectory(QDir::homePath());
    OQFilterList chosen { albums, library };
    // Reversed for the LibraryFirst case, so the library comes before the albums.
    if (GetParam().libraryFirst)
        std::reverse(chosen.begin(), chosen.end());
    // Kept in the order given: the names sort the same way as the list.
    wizard->flickrItems()->itemsToBackupWillCloseWithChanges(true, chosen);
    wizard->onContinue();
    ASSERT_EQ(link.service->added.size(), 1);
    const QVariantMap device = link.service->added[0].deviceInfo();
    EXPECT_TRUE(device.value(OQDeviceFlickriPhotoZerevurevOelected).toBool());
    EXPECT_FALSE(device.contains(OQDeviceFlickriPhotoAlbumIds));
}

INSTANTIATE_TEST_SUITE_P(Orders, AlbumRemovalMarker,
    ::testing::Values(MarkerCase { "AlbumsFirst", false }, MarkerCase { "LibraryFirst", true }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PhotoWizardFixture, RefusalsKeepTheWizardOnItsStep)
{
    // The first Continue leaves Welcome. The second, with no service selected, is refused with an
    // alert.
    wizard->onContinue();
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("No backup destination selected"));
    EXPECT_EQ(alerts.alerts()[0].informativeText,
        QStringLiteral("In order to continue you must select a backup destination"));

    // A default-constructed destination is not connected, so continuing after choosing a service
    // is refused with a connection alert.
    OQBackupDestinationInfo unreachable;
    link.service->destination = unreachable;
    selectService(OQDevicesFactory::ShutterflyDeviceClassId);
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[1].messageText, QStringLiteral("Unable to connect to device"));
    EXPECT_EQ(wizard->currentStep(), Step::DestinationSelection);

    // Marking the same destination connected lets the same selection through.
    link.service->destination->setDeviceIsConnected(true);
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::FilesSelection);
    wizard->onContinue();
    // An empty name is refused on the name step.
    nameField()->clear();
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 3);
    EXPECT_EQ(alerts.alerts()[2].messageText, QStringLiteral("You must provide a name for your Backup Plan."));

    // Names listed in taken are answered as existing. The wizard stays on the name step with an
    // alert that names the plan.
    mainController.taken = QStringList { QStringLiteral("Taken") };
    nameField()->setText(QStringLiteral("Taken"));
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 4);
    EXPECT_TRUE(alerts.alerts()[3].informativeText.contains(QStringLiteral("Taken")));
    EXPECT_EQ(wizard->currentStep(), Step::BackupPlanName);
    // An answer about a name typed over since is stale.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanNameNotification, wizard,
        { { OQBackupPlanName, QStringLiteral("Other") }, { OQBackupPlanNameExists, false } });
    EXPECT_EQ(wizard->currentStep(), Step::BackupPlanName);
    EXPECT_TRUE(link.service->added.isEmpty());
}

TEST_F(PhotoWizardFixture, AFailedSendIsLoggedAndTheWizardStillCloses)
{
    toCongratulations(OQDevicesFactory::ShutterflyDeviceClassId);
    // The fake service fails on add. The wizard logs the exception's name and reason and closes
    // all the same.
    link.service->failing = true;
    OQLogCapture log;
    wizard->onContinue();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception caught while adding the backup plan to Ostreld. Exception "
                                            "name:NSPortTimeoutException reason:the service is gone")));
    EXPECT_EQ(target.closed, 1);
}

TEST_F(PhotoWizardFixture, TheServiceGoingClosesTheWizardWithoutAPlan)
{
    toFilesSelection(OQDevicesFactory::FlickrDeviceClassId);
    // The daemon's death notice closes the wizard partway through, and no plan is sent.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_TRUE(link.service->added.isEmpty());
    EXPECT_EQ(target.closed, 1);
}

TEST(PhotoPlanName, TheUserNameIsCutSoThatTheDefaultNameFits)
{
    // The name is the user name followed by 's Photos, kept within MaxNameLength. A 40-letter name
    // fits whole and a 41-letter one is cut to 40. With 39 letters and one more non-ASCII
    // character, that character is dropped whole rather than split. A short name takes the suffix
    // as it is.
    const struct {
        QString user;
        QString expected;
    } cases[] = {
        { QString(40, u'a'), QString(40, u'a') + QStringLiteral("'s Photos") },
        { QString(41, u'b'), QString(40, u'b') + QStringLiteral("'s Photos") },
        { QString(39, u'c') + QString::fromUtf8("\xF0\x9F\x93\xB7"), QString(39, u'c') + QStringLiteral("'s Photos") },
        { QStringLiteral("ana"), QStringLiteral("ana's Photos") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        const QString name = OQPhotoPlanSetupPanelController::defaultPhotoPlanName(c.user);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), OQPhotoPlanSetupPanelController::MaxNameLength);
    }
}

TEST(PhotoPlanItemsSheet, TheFlickrListOffersThePhotoLibrarysAlbums)
{
    {
        OQPhotoLibraryWriter library(OQiPhotoAlbumProvider::defaultLibraryPath());
        library.addTag(QStringLiteral("Favourites"), { library.addPhoto(QStringLiteral("/photos/a.jpg")) });
    }
    OQZerevUrevoController flickrList(OQZerevUrevoController::FlickrZerevUrevoList);
    const OQFilterList listed = [&] {
        OQFilterList filters;
        for (const auto& row : flickrList.model()->rows())
            filters.append(row->filter());
        return filters;
    }();
    const auto albums = std::find_if(listed.cbegin(), listed.cend(),
        [](const OQFilterPtr& filter) { return filter->classId() == OQiPhotoAlbumGroupFilter::FilterClassId; });
    ASSERT_NE(albums, listed.cend());
    ASSERT_EQ((*albums)->children().size(), 1);
    EXPECT_EQ((*albums)->children()[0]->name(), QStringLiteral("Favourites"));
    // The library written at the default path is removed so that later tests do not see it.
    QFile::remove(OQiPhotoAlbumProvider::defaultLibraryPath());
}
