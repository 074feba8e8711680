/*
 * Tests the tray status item. A table checks how the static summarize folds a list of plan states
 * into one status. Two fixture tests drive a real controller against a fake service over the
 * session bus, and the fixture skips them when no bus is available. The fixture owns the link and
 * the controller, and stateLine reads the text of the first menu action, where the controller puts
 * its summary line. The menu test starts and stops the service to watch that line follow. The icon
 * test writes the hide preference into the global defaults and then posts the change notice.
 */
#include "tray/OQStatusItemController.h"

#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "support/OQFakeService.h"
#include "views/OQPreferencesPanelController.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts from the fake daemon's connected state, so cases differ only in the three fields set
// here; scan state and errors default to idle and none.
OQBackupPlanProperties planState(int backupState, int scanState = OQBackupPlanProperties::ScanIdle, quint32 errors = 0)
{
    OQBackupPlanProperties state = OQFakeDaemonCommands::connectedState();
    state.setBackupState(backupState);
    state.setScanState(scanState);
    state.setBackupPlanErrors(errors);
    return state;
}

TEST(OQStatusItemController, AnErrorComesFirstThenAnyPlanAtWork)
{
    using State = OQStatusItemController::State;
    const OQBackupPlanProperties done = planState(OQBackupPlanProperties::BackupCompleted);
    const OQBackupPlanProperties copying = planState(OQBackupPlanProperties::BackupInProgress);
    const OQBackupPlanProperties scanning
        = planState(OQBackupPlanProperties::BackupPending, OQBackupPlanProperties::Scanning);
    const OQBackupPlanProperties full = planState(OQBackupPlanProperties::BackupCompleted,
        OQBackupPlanProperties::ScanIdle, OQBackupPlanProperties::NotEnoughFreeSpace);
    struct Case {
        QList<OQBackupPlanProperties> plans;
        State state;
    };
    // No plans and all-completed plans are idle. One copying or one scanning plan makes the whole
    // backingUp. An error in any plan wins even beside a copying one. The plan count is streamed
    // so a failure shows which case it was.
    for (const Case& test :
        { Case { {}, State::idle }, Case { { done, done }, State::idle }, Case { { done, copying }, State::backingUp },
            Case { { scanning }, State::backingUp }, Case { { copying, full, done }, State::error } })
        EXPECT_EQ(OQStatusItemController::summarize(test.plans), test.state) << test.plans.size();
}

class OQStatusItemControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
    }
    QString stateLine() const { return statusItem->menu()->actions().constFirst()->text(); }

    OQFakeServiceLink link;
    std::unique_ptr<OQStatusItemController> statusItem;
};

TEST_F(OQStatusItemControllerTest, TheMenuSaysWhatThePlansAreDoing)
{
    // The plan exists before the controller and the service is not yet started, so the first line
    // is the not-running text; the up-to-date line is awaited only after tryConnect.
    const QString planId = link.service->addPlan(QStringLiteral("Documents"), {});
    statusItem = std::make_unique<OQStatusItemController>(link.proxy.get());
    EXPECT_EQ(stateLine(), QStringLiteral("Ostrel Background Service is not running"));

    link.start();
    link.proxy->tryConnect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stateLine() == QStringLiteral("Backups are up to date"); }));
    // The notice is handed to the controller directly, so its line is checked at once without
    // waiting.
    statusItem->backupPlanPropertiesChangedNotification(
        planId, planState(OQBackupPlanProperties::BackupInProgress).dictionary());
    EXPECT_EQ(stateLine(), QStringLiteral("Backing up..."));

    link.stop();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return stateLine() == QStringLiteral("Ostrel Background Service is not running"); }));
}

TEST_F(OQStatusItemControllerTest, HidesItsIconWhileTheUserAsksSoAndFollowsTheNotice)
{
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    // Each write is synchronized, so the stored value is in place before the controller is built
    // and before the notice is posted.
    defaults->setObjectInGlobalDomain(true, OQPreferencesPanelController::hideQuorvaneStatusItemKey);
    defaults->synchronize();
    statusItem = std::make_unique<OQStatusItemController>(link.proxy.get());
    EXPECT_FALSE(statusItem->isIconShown());

    defaults->setObjectInGlobalDomain(false, OQPreferencesPanelController::hideQuorvaneStatusItemKey);
    defaults->synchronize();
    // The icon is expected back only after the notice is posted; the wait lets it arrive through
    // the event loop.
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
        OQPreferencesPanelController::clientHideStatusItemChangedNotification,
        OQPreferencesPanelController::ostrelQuorvaneObject);
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusItem->isIconShown(); }));
}

}
