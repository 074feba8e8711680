/*
 * Tests of the main controller, run against a fake service reached over the session bus. Most
 * tests add plans to the fake service, call launch() so that the controller lists them, then drive
 * the controller through its notification handlers, the table, the menus and the alert responder.
 * They check the rows, the selection, the buttons and the commands the fake service records.
 * Windows that run modally are closed by timers or single shots queued before the call that opens
 * them, because that call returns only once the window is gone.
 */
#include "app/OQMainController.h"

#include "app/OQBackupsTableView.h"
#include "app/OQMainWindow.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "photos/OQPhotoPlanSetupPanelController.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "platform/OQWorkspace.h"
#include "service/OQOstreldStateController.h"
#include "support/OQBusBarrier.h"
#include "support/OQFakeService.h"
#include "views/OQDestinationImagesProvider.h"
#include "views/OQQuitOstrelPanelController.h"
#include "views/OQSettingsMenu.h"
#include "views/OQToolsMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
using Properties = OQBackupPlanProperties;

// Device info for a folder destination at a mount path; the overlap questions compare this path
// with the folder of an existing plan.
QVariantMap folderAt(const QString& path)
{
    return { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, path } };
}

// Device info carrying only a class id and no mount path; a plan made this way is connected unless
// properties saying otherwise are passed to addPlan.
QVariantMap deviceOf(const QString& classId)
{
    return { { OQDeviceClassId, classId } };
}

class OQMainControllerTest : public ::testing::Test {
protected:
    // Without a session bus, GTEST_SKIP ends SetUp and the test body does not run. The controller
    // talks to the service through the link's proxy. The link is declared before the controller,
    // so the controller is destroyed first and never outlives that proxy.
    void SetUp() override
    {
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
        controller = std::make_unique<OQMainController>(link.proxy.get());
    }

    // The link starts before applicationDidFinishLaunching, so the controller finds the service on
    // its first look and lists the plans added beforehand. A test that needs a service that is not
    // running reads the controller before calling this.
    void launch()
    {
        link.start();
        controller->applicationDidFinishLaunching();
    }

    // The cast assumes the controller's main window is an OQMainWindow; every helper below reaches
    // the table and the buttons through it.
    OQMainWindow* window() const { return static_cast<OQMainWindow*>(controller->mainWindow()); }
    OQBackupsTableView* table() const { return window()->backupsTableView(); }
    bool restoreEnabled() const { return window()->restoreButton()->isEnabled(); }
    bool settingsEnabled() const { return window()->settingsButton()->isEnabled(); }

    // The names are in the controller's row order, which the tests take to be the table's order,
    // so an index here is a table row.
    QStringList rowNames() const
    {
        QStringList names;
        for (const OQBackupPlanViewController* row : controller->backupPlanViewControllers())
            names.append(row->backupPlanName());
        return names;
    }
    QString selectedName() const
    {
        // Both the table and the controller are asked. -1 on the controller's side stands for no
        // selected view, so with no selection both give -1. With rows alpha, beta and gamma and
        // gamma selected, both give 2.
        const int row = table()->selectedRow();
        EXPECT_EQ(controller->selectedBackupPlanView()
                ? controller->backupPlanViewControllers().indexOf(controller->selectedBackupPlanView())
                : -1,
            row)
            << "the table and the controller agree on the selection";
        // An index into the row names, so a selection is reported by plan name. No selection gives
        // an empty string.
        return row < 0 ? QString() : rowNames().at(row);
    }
    // Turns a plan name into its row through rowNames, then selects that row in the table, as a
    // user's click would.
    void select(const QString& name) { table()->selectRow(rowNames().indexOf(name)); }

    // Records each alert shown during the test and gives it the answer set by answerNext, so that
    // no alert waits for a person.
    OQAlertResponder responder;
    OQFakeServiceLink link;
    std::unique_ptr<OQMainController> controller;
};
}

TEST_F(OQMainControllerTest, PlansAreListedByNameWhateverTheirCaseAndUnneededImagesGo)
{
    // addPlan returns the plan's identifier. The image files are named after identifiers, not plan
    // names, so gamma's file is named from this value.
    const QString gamma
        = link.service->addPlan(QStringLiteral("gamma"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    link.service->addPlan(QStringLiteral("Beta"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    // The folder may not exist on a fresh machine. The ASSERT stops the test if it cannot be made,
    // since the files below would otherwise be missing.
    const QString images = OQDestinationImagesProvider::sharedInstance()->folder();
    ASSERT_TRUE(QDir().mkpath(images));
    // One file belongs to a listed plan, one is a .tiff of a plan the service does not have, and
    // one is not an image at all. Only the first is expected to survive launch.
    for (const QString& name :
        { gamma + QStringLiteral(".tiff"), QStringLiteral("REMOVED-PLAN.tiff"), QStringLiteral("stray") }) {
        QFile file(images + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    launch();
    EXPECT_EQ(controller->serviceState(), OQMainController::ServiceState::Initialized);
    EXPECT_EQ(window()->selectedMainTab(), OQMainWindow::MainTab::Main);
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::BackupPlans);
    // Sorting ignores case: an ordinal sort would put "Beta" first, because capitals sort before
    // lowercase letters.
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma") }));
    EXPECT_EQ(table()->numberOfRows(), 3);
    EXPECT_EQ(QDir(images).entryList(QDir::Files), QStringList { gamma + QStringLiteral(".tiff") });
    // Nothing is selected after launch, so both buttons that act on a selected plan stay off.
    EXPECT_FALSE(settingsEnabled());
    EXPECT_FALSE(restoreEnabled());
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(OQMainControllerTest, WithoutPlansTheNoPlansPageShows)
{
    launch();
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::NoBackupPlans);
    EXPECT_TRUE(rowNames().isEmpty());
}

TEST_F(OQMainControllerTest, AddingAPlanKeepsTheSelectionOnItsPlanOrMakesNone)
{
    link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    link.service->addPlan(QStringLiteral("gamma"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();

    const QString beta
        = link.service->addPlan(QStringLiteral("beta"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    // The second argument reports success. "beta" lands between "alpha" and "gamma", and since
    // nothing was selected, nothing becomes selected.
    controller->addBackupPlanNotification(beta, true);
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }));
    EXPECT_EQ(selectedName(), QString());

    select(QStringLiteral("gamma"));
    const QString aaron
        = link.service->addPlan(QStringLiteral("Aaron"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    // "Aaron" sorts first, pushing gamma from row 2 to row 3. The selection follows the plan, not
    // the row index.
    controller->addBackupPlanNotification(aaron, true);
    EXPECT_EQ(rowNames().first(), QStringLiteral("Aaron"));
    EXPECT_EQ(selectedName(), QStringLiteral("gamma"));
    EXPECT_TRUE(settingsEnabled());

    // A failed addition, or a notice for a plan already listed, adds no row.
    controller->addBackupPlanNotification(link.service->addPlan(QStringLiteral("failed"), {}), false);
    controller->addBackupPlanNotification(aaron, true);
    EXPECT_EQ(rowNames().size(), 4);
}

TEST_F(OQMainControllerTest, ClicksAndArrowKeysSelectRowsAndAClickBelowThemClearsTheSelection)
{
    for (const QString& name : { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") })
        link.service->addPlan(name, deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    // The window is made tall enough that a point 40 pixels below the last row still falls on the
    // table's empty area rather than outside it.
    window()->resize(720, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));

    // The click lands on a label inside row 1, not on the row itself, so selecting depends on the
    // row passing the click on.
    QWidget* betaState = controller->backupPlanViewControllers().at(1)->backupPlanView()->findChild<QWidget*>(
        QStringLiteral("backupStatus"));
    QTest::mouseClick(betaState, Qt::LeftButton);
    EXPECT_EQ(selectedName(), QStringLiteral("beta")) << "a click on a row's text selects the row";
    EXPECT_TRUE(settingsEnabled());

    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(selectedName(), QStringLiteral("gamma"));
    // A Down press on the last row keeps it selected instead of wrapping around or clearing the
    // selection.
    QTest::keyClick(table(), Qt::Key_Down);
    EXPECT_EQ(selectedName(), QStringLiteral("gamma")) << "the last row stays selected";
    QTest::keyClick(table(), Qt::Key_Home);
    EXPECT_EQ(selectedName(), QStringLiteral("alpha"));

    const QRect last = controller->backupPlanViewControllers().at(2)->backupPlanView()->geometry();
    // The point is derived from the last row's geometry, which is in its parent's coordinates, and
    // is sent to the table's widget. Clicking below every row clears the selection and turns
    // Settings off.
    QTest::mouseClick(table()->widget(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_EQ(selectedName(), QString());
    EXPECT_FALSE(settingsEnabled());
}

// What a field draws its text with: the colour of its foreground role, which inside the table is not
// necessarily WindowText.
QColor drawnTextColour(const QWidget* field)
{
    // palette() is the field's resolved palette, including what it inherits from its row, so a
    // colour the row sets for the selection shows up here.
    return field->palette().color(field->foregroundRole());
}

TEST_F(OQMainControllerTest, TheSelectedRowDrawsItsTextsInTheSelectionColours)
{
    for (const QString& name : { QStringLiteral("alpha"), QStringLiteral("beta") })
        link.service->addPlan(name, deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    const QColor selected = window()->palette().color(QPalette::HighlightedText);
    const QColor normal = window()->palette().color(QPalette::WindowText);
    // If the style drew both roles in one colour, the checks below would pass without proving
    // anything, so the test stops here instead.
    ASSERT_NE(selected, normal);
    // Finds row N's status label again on each call, since rows are reached through the
    // controller's current list.
    const auto state = [&](int row) {
        return controller->backupPlanViewControllers().at(row)->backupPlanView()->findChild<QLabel*>(
            QStringLiteral("backupStatus"));
    };

    select(QStringLiteral("beta"));
    EXPECT_EQ(drawnTextColour(state(1)), selected);
    select(QStringLiteral("alpha"));
    EXPECT_EQ(drawnTextColour(state(1)), normal) << "a row that loses the selection draws as any text again";
    EXPECT_EQ(drawnTextColour(state(0)), selected);
}

TEST_F(OQMainControllerTest, RemovingSelectsTheRowAboveAndTheLastRemovalEmptiesTheList)
{
    const QString alpha
        = link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    const QString beta
        = link.service->addPlan(QStringLiteral("beta"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    const QString gamma
        = link.service->addPlan(QStringLiteral("gamma"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();

    select(QStringLiteral("gamma"));
    // Removing the selected last row moves the selection to the row above it, beta, rather than
    // leaving none.
    controller->removeBackupPlanNotification(gamma, true);
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta") }));
    EXPECT_EQ(selectedName(), QStringLiteral("beta"));

    // An identifier no row has, and a removal reported as failed, both leave the two rows and the
    // selection as they were.
    controller->removeBackupPlanNotification(QStringLiteral("NO-SUCH-PLAN"), true);
    controller->removeBackupPlanNotification(beta, false);
    EXPECT_EQ(rowNames().size(), 2) << "unknown plans and failed removals change nothing";

    // Removing alpha while beta is selected leaves beta as the only row, now at index 0, still
    // selected.
    controller->removeBackupPlanNotification(alpha, true);
    EXPECT_EQ(rowNames(), QStringList { QStringLiteral("beta") });
    EXPECT_EQ(selectedName(), QStringLiteral("beta")) << "the new first row";

    // The last removal switches to the no-plans page and clears the selection, which turns both
    // plan buttons off.
    controller->removeBackupPlanNotification(beta, true);
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::NoBackupPlans);
    EXPECT_EQ(controller->selectedBackupPlanView(), nullptr);
    EXPECT_FALSE(settingsEnabled());
    EXPECT_FALSE(restoreEnabled());
}

TEST_F(OQMainControllerTest, RemoveAsksOnASheetAndOnlyYesSendsTheCommand)
{
    const QString alpha
        = link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    select(QStringLiteral("alpha"));

    // The second button is "No". The responder answers the sheet as soon as it is shown, so
    // handleSettings returns with the answer already given.
    responder.answerNext(OQAlert::NSAlertSecondButtonReturn);
    controller->handleSettings(OQSettingsMenu::RemoveBackup);
    ASSERT_EQ(responder.alerts().size(), 1);
    const OQAlertRecord& sheet = responder.alerts().first();
    EXPECT_TRUE(sheet.isSheet);
    EXPECT_EQ(sheet.window, window());
    EXPECT_EQ(sheet.messageText, QStringLiteral("Are you sure you want to remove the selected Backup Plan?"));
    EXPECT_EQ(sheet.informativeText,
        QStringLiteral("Your backups will remain on the destination until you delete them manually."));
    EXPECT_EQ(sheet.buttonTitles, (QStringList { QStringLiteral("Yes"), QStringLiteral("No") }));
    // Lets queued events run, so a remove command sent asynchronously would already have reached
    // the fake service. None has.
    QTest::qWait(0);
    EXPECT_TRUE(link.service->removed.isEmpty());

    responder.answerNext(OQAlert::NSAlertFirstButtonReturn);
    controller->handleSettings(OQSettingsMenu::RemoveBackup);
    // After "Yes", the command travels over the bus. The wait uses qWaitFor's default timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link.service->removed.isEmpty(); }));
    EXPECT_EQ(link.service->removed, QStringList { alpha });
    // The fake service records the command but posts no removal notice, so the row stays until
    // removeBackupPlanNotification arrives.
    EXPECT_EQ(rowNames(), QStringList { QStringLiteral("alpha") }) << "the row goes when the service confirms";

    controller->handleSettings(OQSettingsMenu::VerifyBackup);
    // Unlike removal, this is checked without waiting, so the verify command has reached the fake
    // service by the time handleSettings returns.
    EXPECT_EQ(link.service->verified, QStringList { alpha });
}

TEST_F(OQMainControllerTest, TheSettingsMenuOffersItsCommandsOnlyForASelectedPlan)
{
    link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    // Both the Settings button's menu and the Backup menu are checked under the same rule.
    for (const char* name : { "settingsMenu", "backupMenu" }) {
        auto* menu = window()->findChild<QMenu*>(QLatin1String(name));
        ASSERT_NE(menu, nullptr) << name;
        const auto enabledTags = [&] {
            QList<int> tags;
            // Emitting aboutToShow lets the menu update its items as it would just before opening.
            // Only enabled, visible items with a positive tag are counted.
            emit menu->aboutToShow();
            for (const QAction* item : menu->actions()) {
                if (item->isEnabled() && item->isVisible() && OQTaggedMenu::tag(item) > 0)
                    tags.append(OQTaggedMenu::tag(item));
            }
            return tags;
        };
        table()->deselectAll();
        EXPECT_TRUE(enabledTags().isEmpty()) << name;
        select(QStringLiteral("alpha"));
        // With a plan selected, both menus offer the tags 1 to 5, in menu order.
        EXPECT_EQ(enabledTags(), (QList<int> { 1, 2, 3, 4, 5 })) << name;
    }
}

TEST_F(OQMainControllerTest, RestoreNeedsAConnectedPlanThatIsNoPhotoPlan)
{
    link.service->addPlan(QStringLiteral("Flickr"), deviceOf(OQDevicesFactory::FlickrDeviceClassId));
    link.service->addPlan(QStringLiteral("Shutterfly"), deviceOf(OQDevicesFactory::ShutterflyDeviceClassId));
    // Default properties describe a plan whose destination is not connected, unlike the plans
    // added without properties.
    Properties disconnected;
    const QString disk = link.service->addPlan(
        QStringLiteral("Disk"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId), disconnected);
    link.service->addPlan(QStringLiteral("Online"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();

    for (const QString& photos : { QStringLiteral("Flickr"), QStringLiteral("Shutterfly") }) {
        select(photos);
        EXPECT_TRUE(settingsEnabled()) << photos.toStdString();
        // Photo plans are connected and their Settings work, but the Restore button stays off for
        // them.
        EXPECT_FALSE(restoreEnabled()) << photos.toStdString() << " is connected but never restored from here";
    }
    select(QStringLiteral("Online"));
    EXPECT_TRUE(restoreEnabled());
    select(QStringLiteral("Disk"));
    EXPECT_FALSE(restoreEnabled());

    // The selected plan's destination comes back.
    controller->backupPlanViewControllers()
        .at(rowNames().indexOf(QStringLiteral("Disk")))
        ->backupPlanPropertiesChangedNotification(disk, OQFakeDaemonCommands::connectedState().dictionary());
    EXPECT_TRUE(restoreEnabled());

    table()->deselectAll();
    EXPECT_FALSE(settingsEnabled());
    EXPECT_FALSE(restoreEnabled());
}

// Another program may ask for the restore window at any time: the Restore button's rule still holds.
TEST_F(OQMainControllerTest, TheOpenRestoreNoticeKeepsTheRestoreButtonsRule)
{
    link.service->addPlan(QStringLiteral("Flickr"), deviceOf(OQDevicesFactory::FlickrDeviceClassId));
    link.service->addPlan(QStringLiteral("Disk"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId), Properties());
    link.service->addPlan(QStringLiteral("Online"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    // One case per selection, including none, with whether the restore window should open.
    const struct {
        QString selected;
        bool opens;
    } cases[] = { { QStringLiteral("Flickr"), false }, { QStringLiteral("Disk"), false }, { QString(), false },
        { QStringLiteral("Online"), true } };
    for (const auto& c : cases) {
        // An empty name stands for no selection.
        if (c.selected.isEmpty())
            table()->deselectAll();
        else
            select(c.selected);
        // The window runs modal: it is closed as soon as it shows.
        bool opened = false;
        // Checks every 10 ms for a visible restore panel and closes it. Closing it ends the modal
        // run, so the post below can return. The timer is destroyed at the end of each pass.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&opened] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QStringLiteral("restoreBackupPlanPanel") && window->isVisible()) {
                    opened = true;
                    window->close();
                }
            }
        });
        closer.start();
        OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
            OQKitStrings::clientOpenRestoreBackupPlanWindowNotification());
        // Waits until the distributed notifications posted so far have been delivered, so the
        // controller has handled the request before the result is read.
        ASSERT_TRUE(oqWaitForDistributedNotificationsBarrier());
        EXPECT_EQ(opened, c.opens) << c.selected.toStdString();
    }
}

// While the service is absent or still starting, the menu bar offers no command that needs it.
TEST_F(OQMainControllerTest, TheMenuBarsServiceCommandsWaitForAReadyService)
{
    // The titles of the enabled top-level menus; a disabled menu stands for commands the service
    // is not ready for.
    const auto offered = [&] {
        QStringList titles;
        for (QAction* menu : window()->menuBar()->actions()) {
            if (menu->isEnabled())
                titles.append(menu->text());
        }
        return titles;
    };
    const QStringList always { QStringLiteral("&File"), QStringLiteral("&Help") };
    const QStringList ready { QStringLiteral("&File"), QStringLiteral("&Tools"), QStringLiteral("&Backup"),
        QStringLiteral("&Help") };
    // The controller exists but the link has not started, so the service is absent.
    EXPECT_EQ(offered(), always) << "not running";
    // The fake service then reports that it is still initializing, so the controller stays in the
    // initializing state after launch.
    link.service->initializationDone = false;
    launch();
    EXPECT_EQ(offered(), always) << "initializing";
    link.service->initializationDone = true;
    controller->initializationDoneNotification();
    EXPECT_EQ(offered(), ready);
    // Stopping the link takes the service off the bus. The controller notices this asynchronously,
    // hence the wait for NotRunning.
    link.stop();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->serviceState() == OQMainController::ServiceState::NotRunning; }));
    EXPECT_EQ(offered(), always);

    // A shortcut reaches the command without the menu: it does nothing either.
    OQLogCapture log;
    controller->handleTools(OQToolsMenu::CreateBackupPlan);
    // The check is that the call logs nothing mentioning the setup panel controller, so the
    // shortcut did not open the wizard.
    EXPECT_FALSE(log.contains(QStringLiteral("OQBackupPlanSetupPanelController")));
}

TEST_F(OQMainControllerTest, PauseSendsTheOppositeOfTheLastKnownStateAndTheImageFollowsTheNotices)
{
    launch();
    EXPECT_EQ(window()->pauseButtonImage(), QStringLiteral("Pause.png"));
    // With the service known to be running, onPause sends pause. The image changes only with the
    // paused notice, not with the click.
    controller->onPause();
    EXPECT_EQ(link.service->pauses, 1);
    controller->pausedNotification();
    EXPECT_EQ(window()->pauseButtonImage(), QStringLiteral("Resume.png"));
    controller->onPause();
    EXPECT_EQ(link.service->resumes, 1);
    controller->resumedNotification();
    EXPECT_EQ(window()->pauseButtonImage(), QStringLiteral("Pause.png"));

    // A service found paused at start.
    link.service->paused = true;
    controller->initializationDoneNotification();
    EXPECT_TRUE(controller->isPaused());
    EXPECT_EQ(window()->pauseButtonImage(), QStringLiteral("Resume.png"));
}

TEST_F(OQMainControllerTest, TheServiceGoingAwayDropsEveryRowAndItsReturnListsThemAgain)
{
    link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    link.service->addPlan(QStringLiteral("beta"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    select(QStringLiteral("beta"));

    // Losing the service drops every row and clears the selection. The main tab switches to the
    // page saying that the service is not running.
    link.stop();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->serviceState() == OQMainController::ServiceState::NotRunning; }));
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(table()->numberOfRows(), 0);
    EXPECT_EQ(controller->selectedBackupPlanView(), nullptr);
    EXPECT_EQ(window()->selectedMainTab(), OQMainWindow::MainTab::NoOstreld);
    EXPECT_EQ(
        window()->ostreldStateController()->message(), QStringLiteral("Ostrel Background Service is not running"));

    link.service->initializationDone = false;
    link.start();
    // tryConnect runs the connection at once, so the controller is already Initializing on the
    // next line. The rows come back only once initializationDone is handled.
    link.proxy->tryConnect();
    EXPECT_EQ(controller->serviceState(), OQMainController::ServiceState::Initializing);
    link.service->initializationDone = true;
    controller->initializationDoneNotification();
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta") }));
}

TEST_F(OQMainControllerTest, CommandsToAVanishedServiceAreLoggedNotThrown)
{
    link.service->addPlan(QStringLiteral("alpha"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    launch();
    select(QStringLiteral("alpha"));
    // From here every call to the fake service fails with the exception whose text the log is
    // expected to hold.
    link.service->failing = true;
    OQLogCapture log;
    EXPECT_NO_THROW(controller->onPause());
    EXPECT_NO_THROW(controller->handleSettings(OQSettingsMenu::VerifyBackup));
    // The identifier is not one of the fake service's plans, and asking the service about it
    // fails.
    EXPECT_NO_THROW(controller->addBackupPlanNotification(QStringLiteral("NEW"), true));
    EXPECT_NO_THROW(controller->initializationDoneNotification());
    EXPECT_TRUE(log.contains(
        QStringLiteral("Exception caught. Exception name:NSPortTimeoutException reason:the service is gone")));
    // The failures leave the list and the selection as they were.
    EXPECT_EQ(selectedName(), QStringLiteral("alpha"));
}

// The first start opens the wizard before anything else; closing it clears the flag, so that the next
// start is an ordinary one, and the list then shows the plans the service has.
TEST_F(OQMainControllerTest, FirstStartOpensTheWizardAndListsThePlansWhenItCloses)
{
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    link.service->addPlan(QStringLiteral("existing"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    // The flag is set before launch. The wizard's closing clears it, as the test checks below, and
    // the last line removes it so that later tests start without it.
    defaults->setBool(true, OQBackupPlanSetupPanelController::SetupPanelWasSeen);
    bool wizardWasShown = false;
    bool mainWindowWasHidden = false;
    // The wizard runs application-modal: it is closed from within its own loop.
    QTimer::singleShot(0, [&] {
        wizardWasShown = QTest::qWaitFor([] { return OQBackupPlanSetupPanelController::sharedPanel() != nullptr; });
        mainWindowWasHidden = !window()->isVisible();
        if (wizardWasShown)
            OQBackupPlanSetupPanelController::sharedPanel()->closeWindow();
    });
    launch();

    EXPECT_TRUE(wizardWasShown);
    EXPECT_TRUE(mainWindowWasHidden);
    EXPECT_EQ(OQBackupPlanSetupPanelController::sharedPanel(), nullptr);
    EXPECT_FALSE(defaults->boolForKey(OQBackupPlanSetupPanelController::SetupPanelWasSeen));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(rowNames(), QStringList { QStringLiteral("existing") });
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::BackupPlans);
    const QString added
        = link.service->addPlan(QStringLiteral("new"), deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId));
    controller->addBackupPlanNotification(added, true);
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("existing"), QStringLiteral("new") }));
    defaults->removeObjectForKey(OQBackupPlanSetupPanelController::SetupPanelWasSeen);
}

TEST_F(OQMainControllerTest, WizardQuestionsAboutNamesAndDestinationsAreAnswered)
{
    link.service->addPlan(QStringLiteral("Home"), folderAt(QStringLiteral("/media/disk/Backups")));
    launch();

    QObject wizard;
    QObject observer;
    QList<OQNotification> answers;
    OQNotificationCenter* centre = OQNotificationCenter::defaultCenter();
    // Listens only to answers posted with this wizard object as sender, as the controller answers
    // the wizard that asked.
    for (const QString& name : { OQConfirmBackupPlanNameNotification, OQConfirmBackupPlanDeviceNotification })
        centre->addObserver(&observer, name, &wizard, [&](const OQNotification& n) { answers.append(n); });

    struct NameCase {
        QString name;
        bool exists;
    };
    // The existence check is exact: "HOME" differs in case and "Home " keeps its trailing space,
    // so neither counts as existing, although the list sorts names without regard to case.
    for (const NameCase& c : { NameCase { QStringLiteral("Home"), true }, NameCase { QStringLiteral("HOME"), false },
             NameCase { QStringLiteral("Home "), false } }) {
        answers.clear();
        centre->postNotificationName(OQBackupPlanNameSelectedNotification, &wizard, { { OQBackupPlanName, c.name } });
        // Each question gets exactly one answer, which echoes the name that was asked about.
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].name, OQConfirmBackupPlanNameNotification);
        EXPECT_EQ(answers[0].userInfo.value(OQBackupPlanName).toString(), c.name);
        EXPECT_EQ(answers[0].userInfo.value(OQBackupPlanNameExists).toBool(), c.exists) << c.name.toStdString();
    }

    struct DeviceCase {
        QVariantMap deviceInfo;
        bool overlaps;
    };
    // A folder inside the existing plan's folder overlaps, and so does a folder that contains it.
    // A sibling folder does not, and neither does a destination without a mount path.
    for (const DeviceCase& c : { DeviceCase { folderAt(QStringLiteral("/media/disk/Backups/more")), true },
             DeviceCase { folderAt(QStringLiteral("/media/disk")), true },
             DeviceCase { folderAt(QStringLiteral("/media/other")), false },
             DeviceCase { deviceOf(OQDevicesFactory::OnlineDiskDeviceClassId), false } }) {
        answers.clear();
        centre->postNotificationName(
            OQBackupPlanDeviceSelectedNotification, &wizard, { { OQBackupPlanDeviceInfo, c.deviceInfo } });
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers[0].userInfo.value(OQBackupPlanDeviceInfo).toMap(), c.deviceInfo);
        EXPECT_EQ(answers[0].userInfo.value(OQBackupPlanDeviceDestinationOverlap).toBool(), c.overlaps)
            << c.deviceInfo.value(OQDeviceMountPath).toString().toStdString();
    }
}

// Share Photos Online runs the photo plan wizard modally on the same service; the controller answers its
// question about the destination as it answers the plan wizard's.
TEST_F(OQMainControllerTest, SharePhotosOnlineRunsThePhotoWizardOnTheService)
{
    launch();
    // The fake service reports a connected destination, so the wizard can get past choosing the
    // device.
    OQBackupDestinationInfo connected;
    connected.setDeviceIsConnected(true);
    link.service->destination = connected;
    std::optional<OQPhotoPlanSetupPanelController::Step> reached;
    // Runs inside the modal wizard. It moves past the first page, selects the Shutterfly device
    // wherever it is in the list, moves on, records the step reached and closes the wizard.
    QTimer::singleShot(0, [&] {
        if (!QTest::qWaitFor([] { return OQPhotoPlanSetupPanelController::sharedPanel() != nullptr; }))
            return;
        OQPhotoPlanSetupPanelController* wizard = OQPhotoPlanSetupPanelController::sharedPanel();
        wizard->onContinue();
        for (int index = 0; index < wizard->numberOfDevices(); ++index) {
            if (wizard->deviceAt(index).classId() == OQDevicesFactory::ShutterflyDeviceClassId)
                wizard->selectDevice(index);
        }
        wizard->onContinue();
        reached = wizard->currentStep();
        wizard->closeWindow();
    });
    controller->handleSharePhotosOnline();
    EXPECT_EQ(reached, OQPhotoPlanSetupPanelController::Step::FilesSelection);
    EXPECT_TRUE(QTest::qWaitFor([] { return OQPhotoPlanSetupPanelController::sharedPanel() == nullptr; }));
    // The wizard is closed before finishing, so no plan is added.
    EXPECT_TRUE(link.service->added.isEmpty());
}

// A system-wide service moves the plans into its own folder and names it; one that names none used the user's.
TEST_F(OQMainControllerTest, IncompatiblePlansAreReportedOnASheetNamingTheServicesFolder)
{
    launch();
    const QString serviceFolder = QStringLiteral("/var/lib/ostreld/IncompatibleBackupPlans");
    const struct {
        QString reported;
        QString named;
    } cases[] = { { serviceFolder, serviceFolder }, { QString(), OQKitStrings::ostrelQuorvaneDBBackupFolder() } };
    for (const auto& c : cases) {
        // The count is taken before each case, so each notice must add exactly one alert.
        const qsizetype before = responder.alerts().size();
        controller->incompatibleBackupPlansNotification(c.reported);
        ASSERT_EQ(responder.alerts().size(), before + 1);
        const OQAlertRecord& sheet = responder.alerts().last();
        EXPECT_TRUE(sheet.isSheet);
        EXPECT_EQ(sheet.messageText, QStringLiteral("Incompatible backup plans detected"));
        EXPECT_TRUE(sheet.informativeText.contains(c.named + QStringLiteral(" folder.")))
            << sheet.informativeText.toStdString();
        EXPECT_EQ(sheet.buttonTitles, QStringList { QStringLiteral("OK") });
    }
}

TEST_F(OQMainControllerTest, QuittingShowsThePanelUnlessThePowerGoesOff)
{
    launch();
    // Queued before applicationWillTerminate, the check runs inside a modal panel's loop. If the
    // call returns without a loop, qWait(0) runs the check before the result is read.
    const auto quitShowsPanel = [&] {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* panel : QApplication::topLevelWidgets()) {
                if (panel->objectName() == QLatin1String("quitOstrelPanel") && panel->isVisible()) {
                    shown = true;
                    panel->close();
                }
            }
        });
        controller->applicationWillTerminate();
        QTest::qWait(0);
        return shown;
    };
    // The panel is wanted, so only powering off can keep it from showing.
    OQUserDefaults::standardUserDefaults()->setBool(false, OQQuitOstrelPanelController::DontShowQuitMessage);
    EXPECT_TRUE(quitShowsPanel());

    // The signal alone switches the controller into powering off, so that quitting no longer shows
    // the panel.
    emit OQWorkspace::sharedWorkspace()->willPowerOff();
    EXPECT_TRUE(controller->isPoweringOff());
    EXPECT_FALSE(quitShowsPanel()) << "not while the computer powers off, even if the user wants the panel";
}

TEST_F(OQMainControllerTest, FocusQueriesAreAnsweredWithTheMainWindowsState)
{
    launch();
    QObject observer;
    QStringList heard;
    OQDistributedNotificationCenter* centre = OQDistributedNotificationCenter::defaultCenter();
    for (const QString& name : { OQKitStrings::clientDidBecomeFocusedNotification(),
             QStringLiteral("OQOstrelQuorvaneDidResignFocusedNotification") })
        centre->addObserver(
            &observer, name, [&](const QString& n, const QString&, const QVariantMap&) { heard.append(n); });
    // Drains what the window posted on starting, then clears it, so that only the answer to the
    // query below is counted.
    ASSERT_TRUE(oqWaitForDistributedNotificationsBarrier()) << "what the window's start posted has arrived";
    heard.clear();
    centre->postNotificationName(OQKitStrings::clientQueryFocusedNotification());
    // The answer travels through the distributed centre, so the test waits for it for up to three
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 3000));
    // Whichever notice arrives first must match whether the main window is active, since a test
    // machine's window manager may or may not give it focus.
    EXPECT_EQ(heard.first(),
        window()->isActiveWindow() ? OQKitStrings::clientDidBecomeFocusedNotification()
                                   : QStringLiteral("OQOstrelQuorvaneDidResignFocusedNotification"));
}
