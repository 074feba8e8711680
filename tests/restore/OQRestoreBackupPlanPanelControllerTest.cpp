/*
 * Tests the restore window controller against a recording restore service and an alert responder
 * that answers every alert. The fixture opens the window for plan "P", whose only folder is
 * /srv/data, and waits at the end until the window has deleted itself. Tests play the service's
 * part by calling the window's notification methods directly. The date list, search field, restore
 * menu and progress are reached through the controller. The file ends with direct tests of desktop
 * restore folder numbering and of how candidate home folders are found.
 */
#include "restore/OQRestoreBackupPlanPanelController.h"

#include "OQRestoreService.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "plans/OQMenuButton.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQNotificationCenter.h"
#include "restore/OQRestoreErrorLogPanelController.h"
#include "restore/OQRestoreMenu.h"
#include "restore/OQSourceHomeFolders.h"
#include "service/OQDaemonProxy.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives the plan the name "Plan " plus its id and one directory inclusion filter per folder. An
// empty list gives a plan with no folders.
OQBackupPlanInfo planWithFolders(const QString& id, const QStringList& folders)
{
    OQBackupPlanInfo plan;
    plan.setId(id);
    plan.setName(QStringLiteral("Plan ") + id);
    OQFilterList filters;
    for (const QString& path : folders) {
        auto folder = std::make_shared<OQDirectoryFilter>();
        folder->setDirectory(path);
        filters.append(folder);
    }
    plan.setInclusionFilters(filters);
    return plan;
}

// Matches on the menu tag, not the title. It returns nullptr when no item has the tag, and choose
// dereferences the result, so the tag must exist.
QAction* menuItem(QMenu* menu, int tag)
{
    for (QAction* item : menu->actions())
        if (OQTaggedMenu::tag(item) == tag)
            return item;
    return nullptr;
}

// The restore window of plan "P" over the recording service; every alert is answered by the test.
class OQRestoreBackupPlanPanelControllerTest : public testing::Test {
protected:
    void SetUp() override { open(planWithFolders(QStringLiteral("P"), { QStringLiteral("/srv/data") })); }
    void TearDown() override
    {
        // Closing the window makes the controller delete itself, which nulls the QPointer that the
        // wait checks.
        if (_window)
            _window->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return _window.isNull(); }, 5000));
    }

    void open(const OQBackupPlanInfo& plan)
    {
        // The dispatcher listens for a service name nobody owns, so no real notification can reach
        // the window during a test.
        _window = OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(plan, &_service, &_dispatcher);
        ASSERT_TRUE(_window);
    }
    // The dates of the whole plan arrive and the newest is chosen; the tree lists its root.
    void datesArrive()
    {
        ASSERT_FALSE(_service.snapshots.isEmpty());
        // Answers the latest snapshots request with two dates. The window then picks the newer one
        // and lists the tree's root.
        _window->datesList()->fetchSnapshotsResultsNotification(_service.snapshots.constLast(),
            { QDateTime(QDate(2024, 1, 2), QTime(10, 0)), QDateTime(QDate(2024, 1, 3), QTime(10, 0)) }, true);
    }
    QWidget* restoreButton() const { return _window->window()->findChild<QWidget*>(QStringLiteral("restoreButton")); }
    void choose(int tag) { menuItem(_window->restoreToMenu(), tag)->trigger(); }
    // Joined with '|' so a whole sequence of alerts can be compared as one string.
    QString alertsShown() const
    {
        QStringList messages;
        for (const OQAlertRecord& alert : _responder.alerts())
            messages.append(alert.messageText);
        return messages.join(QLatin1Char('|'));
    }

    OQRestoreService _service;
    OQDaemonNotificationsDispatcher _dispatcher { QDBusConnection::sessionBus(), QStringLiteral("org.ostrel.nobody") };
    OQAlertResponder _responder;
    QPointer<OQRestoreBackupPlanPanelController> _window;
};

TEST_F(OQRestoreBackupPlanPanelControllerTest, OneWindowShowsTheFirstPlanWithItsScopes)
{
    // A second plan does not open a second window. The existing one comes back, still showing plan
    // P.
    EXPECT_EQ(OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(
                  planWithFolders(QStringLiteral("Q"), {}), &_service, &_dispatcher),
        _window.data());
    EXPECT_EQ(_window->backupPlanInfo().id(), QStringLiteral("P"));
    EXPECT_EQ(_window->window()->windowTitle(), QStringLiteral("Restore Plan P"));
    const QAbstractItemModel* grid = _window->groupsListView()->model();
    ASSERT_EQ(grid->rowCount(), 2);
    // The first scope is the whole plan, followed by one scope per included folder, named by the
    // folder's last path component.
    EXPECT_EQ(grid->index(0, 0).data().toString(), QStringLiteral("All Backups"));
    EXPECT_EQ(grid->index(1, 0).data().toString(), QStringLiteral("data"));
    // The whole plan's dates are asked for at once; the restore waits for a date.
    EXPECT_EQ(_service.snapshots.size(), 1);
    EXPECT_FALSE(restoreButton()->isEnabled());
    datesArrive();
    EXPECT_TRUE(restoreButton()->isEnabled());
    EXPECT_EQ(_window->filesTree()->rootItems().size(), 1);
    EXPECT_TRUE(_window->filesTree()->rootItems().constFirst()->isSelected());

    // Another scope asks for its own dates.
    _window->groupsListView()->setCurrentIndex(grid->index(1, 0));
    // Changing the scope sends a new snapshots request, so the count goes from 1 to 2.
    EXPECT_EQ(_service.snapshots.size(), 2);
}

// The destination going and coming back: the button follows, and comes back only if it was on.
TEST_F(OQRestoreBackupPlanPanelControllerTest, TheRestoreButtonFollowsTheDestination)
{
    // A disconnect and reconnect before any date arrives still leave the button off, since there
    // is no date to restore from. Notifications for other plan ids are ignored. Once a date
    // exists, reconnecting turns the button back on.
    const QVariantMap disconnected { { QStringLiteral("connected"), false } };
    const QVariantMap connected { { QStringLiteral("connected"), true } };
    _window->backupPlanPropertiesChangedNotification(QStringLiteral("P"), disconnected);
    _window->backupPlanPropertiesChangedNotification(QStringLiteral("P"), connected);
    EXPECT_FALSE(restoreButton()->isEnabled());
    datesArrive();
    EXPECT_TRUE(restoreButton()->isEnabled());
    _window->backupPlanPropertiesChangedNotification(QStringLiteral("other"), disconnected);
    EXPECT_TRUE(restoreButton()->isEnabled());
    _window->backupPlanPropertiesChangedNotification(QStringLiteral("P"), disconnected);
    EXPECT_FALSE(restoreButton()->isEnabled());
    _window->backupPlanPropertiesChangedNotification(QStringLiteral("P"), connected);
    EXPECT_TRUE(restoreButton()->isEnabled());
}

// Enter with a keyword searches; an empty field after a search only forgets the keyword, the next
// empty Enter or the field's cancel button brings the tree back.
TEST_F(OQRestoreBackupPlanPanelControllerTest, SearchingAndComingBackToTheTree)
{
    auto* field = _window->window()->findChild<QLineEdit*>(QStringLiteral("restoreItemsSearchField"));
    auto* tabs = _window->window()->findChild<QStackedWidget*>(QStringLiteral("backedUpFilesTabView"));
    field->setText(QStringLiteral("report"));
    // Emitting returnPressed stands in for the user pressing Enter in the field.
    emit field->returnPressed();
    EXPECT_FALSE(_window->isTreeMode());
    EXPECT_EQ(tabs->currentIndex(), OQRestoreBackupPlanPanelController::SearchResultsTab);
    ASSERT_EQ(_service.searches.size(), 1);
    EXPECT_EQ(_service.searches[0].keyword, QStringLiteral("report"));
    EXPECT_EQ(_service.searches[0].options, OQSearchViewController::searchOptions);
    // Search mode enables the button even though no date has arrived in this test.
    EXPECT_TRUE(restoreButton()->isEnabled());

    field->clear();
    // The first Enter on an empty field only forgets the keyword; the second one leaves search
    // mode.
    emit field->returnPressed();
    EXPECT_FALSE(_window->isTreeMode());
    emit field->returnPressed();
    EXPECT_TRUE(_window->isTreeMode());

    field->setText(QStringLiteral("report"));
    emit field->returnPressed();
    // The cancel action is a child of the field. Triggering it clears the text and returns to the
    // tree, where the button is off again for lack of a date.
    field->findChild<QAction*>(QStringLiteral("searchFieldCancel"))->trigger();
    EXPECT_TRUE(_window->isTreeMode());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(restoreButton()->isEnabled());
}

// Three destinations ask first; only "Continue" goes on. Nothing checked: nothing starts.
TEST_F(OQRestoreBackupPlanPanelControllerTest, ARestoreStartsOnlyAfterTheConfirmation)
{
    datesArrive();
    // Queues a click on the second button for the next alert, so the first attempt is turned down
    // and nothing starts.
    _responder.answerNext(OQAlert::NSAlertSecondButtonReturn);
    choose(OQRestoreMenu::ToOriginalLocation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _responder.alerts().size() == 1; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(_window->restoreProgress());
    EXPECT_EQ(alertsShown(), QStringLiteral("Quiting all open applications before restoring is recommended"));

    // This time the confirmation gets the responder's default answer, and the restore goes on.
    choose(OQRestoreMenu::ToOriginalLocation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window->restoreProgress() != nullptr; }, 2000));
    ASSERT_EQ(_service.commands.size(), 1);
    EXPECT_EQ(_service.commands[0].kind, OQRestoreService::Recursive);
    // The checked root is "/", which datesArrive's tree selects. An empty destination path means
    // the original location.
    EXPECT_EQ(_service.commands[0].paths, QStringList { QStringLiteral("/") });
    EXPECT_EQ(_service.commands[0].toPath, QString());
    _window->restoreProgress()->restoreCompletedNotification(
        _service.commands[0].requestId, QStringLiteral("P"), QString(), {});
    // Three alerts: the two confirmations and the completion.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _responder.alerts().size() == 3; }, 2000));
    const OQAlertRecord& done = _responder.alerts().constLast();
    EXPECT_EQ(done.messageText, QStringLiteral("Restore completed"));
    EXPECT_EQ(done.informativeText, QStringLiteral("Your files have been restored to their initial location"));
    EXPECT_EQ(done.buttonTitles, QStringList { QStringLiteral("OK") });

    // With nothing checked, two more alerts follow, the last one "No Items Selected", and no
    // second command is sent.
    _window->onSelectNone();
    choose(OQRestoreMenu::ToOriginalLocation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _responder.alerts().size() == 5; }, 2000));
    EXPECT_EQ(_responder.alerts().constLast().messageText, QStringLiteral("No Items Selected"));
    EXPECT_EQ(_service.commands.size(), 1);
}

// A restore to the desktop goes to a new numbered folder; its failures open the error log.
TEST_F(OQRestoreBackupPlanPanelControllerTest, ARestoreToTheDesktopGoesToANewFolderAndReportsFailures)
{
    QTemporaryDir home;
    // Points HOME at a throwaway folder for the desktop restore that follows.
    qputenv("HOME", QFile::encodeName(home.path()));
    datesArrive();
    choose(OQRestoreMenu::ToDesktop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window->restoreProgress() != nullptr; }, 2000));
    const QString folder = _window->destinationPath();
    EXPECT_TRUE(folder.startsWith(OQRestoreBackupPlanPanelController::desktopRestoreBaseFolder()));
    // No restore folder existed for the day yet, so the number is 1.
    EXPECT_TRUE(folder.endsWith(QStringLiteral("-1")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_EQ(_service.commands.size(), 1);
    EXPECT_EQ(_service.commands[0].toPath, folder);

    OQErrorInfo failed;
    failed.setFilePath(QStringLiteral("/srv/data/a.txt"));
    failed.setFileName(QStringLiteral("a.txt"));
    failed.setExpandedMessage(QStringLiteral("No space left on device"));
    // A completion carrying a failed file opens the error log panel instead of a completion alert,
    // so the only alert shown is the confirmation.
    _window->restoreProgress()->restoreCompletedNotification(
        _service.commands[0].requestId, QStringLiteral("P"), QString(), { failed.dictionary() });
    QTableWidget* table = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Finds the error log among the top-level windows by its object name and checks that
            // it is visible.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == QStringLiteral("restoreErrorLogPanel") && widget->isVisible())
                    table = widget->findChild<QTableWidget*>(QStringLiteral("failedFilesTableView"));
            return table != nullptr;
        },
        2000));
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(
        table->item(0, OQRestoreErrorLogPanelController::FilePathColumn)->text(), QStringLiteral("/srv/data/a.txt"));
    table->window()->close();
    EXPECT_EQ(alertsShown(), QStringLiteral("Quiting all open applications before restoring is recommended"));
}

// A new folder that cannot be written to is refused before anything is asked or sent; one that can
// is left as it was.
TEST_F(OQRestoreBackupPlanPanelControllerTest, ANewFolderMustBeWritable)
{
    datesArrive();
    QTemporaryDir folder;
    // A path that does not exist counts as not writable. It is refused with one alert, and no
    // confirmation or command follows.
    _window->newFolderChosen(folder.filePath(QStringLiteral("missing")));
    ASSERT_EQ(_responder.alerts().size(), 1);
    EXPECT_EQ(_responder.alerts()[0].messageText, QStringLiteral("The selected destination is read only."));
    _window->newFolderChosen(folder.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window->restoreProgress() != nullptr; }, 2000));
    // The second alert is the confirmation for the accepted folder.
    EXPECT_EQ(_responder.alerts().size(), 2);
    EXPECT_EQ(_service.commands.constFirst().toPath, folder.path());
    // Choosing the folder leaves it empty; nothing is created inside it.
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Closing while the restore runs asks first; "Continue" keeps the window and the restore.
    _window->window()->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(_window);
    EXPECT_EQ(_responder.alerts().constLast().messageText,
        QStringLiteral("Are you sure you want to stop restore in progress?"));
    ASSERT_TRUE(_window->restoreProgress());
    EXPECT_TRUE(_service.aborted.isEmpty());
    // Completing the running request is what ends the progress.
    _window->restoreProgress()->restoreCompletedNotification(
        _service.commands.constFirst().requestId, QStringLiteral("P"), QString(), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !_window->restoreProgress(); }, 2000));
}

// Restores to the desktop on one day are numbered on from the greatest number used that day.
TEST(OQDesktopRestoreFolderTest, NumbersFollowTheGreatestOfTheDay)
{
    // Folder names are "Restore ", then the day's short form, then "-" and a number.
    const QDate day(2009, 1, 15);
    const struct {
        QStringList existing;
        const char* next;
    } cases[] = {
        { {}, "Restore 090115-1" },
        { { QStringLiteral("Restore 090115-1") }, "Restore 090115-2" },
        { { QStringLiteral("Restore 090115-1"), QStringLiteral("Restore 090115-7") }, "Restore 090115-8" },
        { { QStringLiteral("Restore 090115-x3"), QStringLiteral("Restore 090115-3b"),
              QStringLiteral("Restore 090114-5") },
            "Restore 090115-1" },
    };
    // The next folder is one past the greatest number found, not one past the count: with 1 and 7
    // taken, it is 8. Names whose number is not all digits, or that belong to another day, are
    // ignored, so those cases start again at 1.
    for (const auto& example : cases) {
        SCOPED_TRACE(example.next);
        QTemporaryDir base;
        for (const QString& name : example.existing)
            QDir(base.path()).mkdir(name);
        EXPECT_EQ(OQRestoreBackupPlanPanelController::nextDesktopRestoreFolder(base.path(), day),
            QDir(base.path()).filePath(QLatin1String(example.next)));
    }
}

// Whose home folder the checked items come from: the names below the homes folder that are checked,
// or the service's listing when the tree cannot tell.
TEST(OQSourceHomeFoldersTest, CandidatesComeFromTheCheckedRoots)
{
    // Root items belong to plan "P". Children are linked to their parent both ways, so the lookup
    // can walk down from a root.
    const auto root = [](const QString& path, bool checked) {
        auto item = std::make_shared<OQRestoreFolderItem>(path, nullptr, QStringLiteral("P"), true, nullptr);
        item->setIsSelected(checked);
        return item;
    };
    const auto child = [](const OQRestoreFolderItemPtr& parent, const QString& name, bool checked) {
        auto item = std::make_shared<OQRestoreFolderItem>(name, parent.get());
        item->setIsSelected(checked);
        parent->addChild(item);
        return item;
    };
    const auto homes = root(QStringLiteral("/home"), true);
    child(homes, QStringLiteral("ann"), true);
    child(homes, QStringLiteral("bob"), false);
    child(homes, QStringLiteral("cy"), true);
    const auto slash = root(QStringLiteral("/"), true);
    child(child(slash, QStringLiteral("home"), true), QStringLiteral("dee"), true);
    // A root "/" with no listed children, for which the tree cannot tell the names.
    const auto unlisted = root(QStringLiteral("/"), true);

    // A root inside a home gives that home's name. An unchecked root, or one outside the homes
    // folder, gives nothing and needs no question. Under "/home" or "/", only the checked children
    // below the homes folder count ("bob" is skipped). A homes folder or "/" root with no listed
    // children needs the service's question instead.
    const struct {
        const char* name;
        QList<OQRestoreFolderItemPtr> roots;
        QStringList names;
        bool askService;
    } cases[] = {
        { "inside a home", { root(QStringLiteral("/home/ann/Documents"), true) }, { QStringLiteral("ann") }, false },
        { "unchecked root", { root(QStringLiteral("/home/ann/Documents"), false) }, {}, false },
        { "outside the homes", { root(QStringLiteral("/srv/data"), true) }, {}, false },
        { "the homes folder", { homes }, { QStringLiteral("ann"), QStringLiteral("cy") }, false },
        { "the whole disk", { slash }, { QStringLiteral("dee") }, false },
        { "nothing listed", { unlisted }, {}, true },
        { "homes unlisted", { root(QStringLiteral("/home"), true) }, {}, true },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const OQSourceHomeFolders candidates(example.roots, QStringLiteral("/home"));
        EXPECT_EQ(candidates.names(), example.names);
        EXPECT_EQ(candidates.needsServiceQuestion(), example.askService);
    }
    const QStringList two { QStringLiteral("ann"), QStringLiteral("bob") };
    // The second name is picked when it is among the candidates. Among several candidates without
    // it, nothing is picked, while a single candidate is picked whatever the second name is.
    EXPECT_EQ(OQSourceHomeFolders::obviousChoice(two, QStringLiteral("bob")), QStringLiteral("bob"));
    EXPECT_EQ(OQSourceHomeFolders::obviousChoice(two, QStringLiteral("cy")), QString());
    EXPECT_EQ(
        OQSourceHomeFolders::obviousChoice({ QStringLiteral("ann") }, QStringLiteral("cy")), QStringLiteral("ann"));
}

// Losing the service closes the window, whatever runs in it.
TEST_F(OQRestoreBackupPlanPanelControllerTest, TheWindowClosesWhenTheServiceGoes)
{
    _window->showWindow();
    // Posting the notification that the service died closes the window with no alert asked first.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
    EXPECT_TRUE(QTest::qWaitFor([&] { return _window.isNull(); }, 5000));
    EXPECT_TRUE(_responder.alerts().isEmpty());
}

} // namespace
