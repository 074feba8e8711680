/*
 * Drives the real main window and controller of a client connected to the test build of ostreld
 * over a private bus, and checks how the window reacts to changes made outside it. Each test adds
 * plans with the control program or calls controller methods. It then polls with waitFor until
 * rows, tabs, labels or the button image reach the expected state, because the service's notices
 * reach the client asynchronously. The fixture connects the client in SetUp and disconnects it in
 * TearDown. The play helper makes the service emit a chosen notice, so row updates can be checked
 * against fixed numbers.
 */
#include "app/OQBackupsTableView.h"
#include "app/OQMainController.h"
#include "app/OQMainWindow.h"
#include "e2e/OQClientOfRealService.h"
#include "e2e/OQTestBus.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQServiceContract.h"
#include "kit/core/OQTransferInfo.h"
#include "platform/OQAlertResponder.h"
#include "service/OQOstreldStateController.h"
#include "views/OQSettingsMenu.h"

#include <QDBusMessage>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The main window of a client whose service is the real ostreld (its test build, which can also play
// notices) on a private bus.
class OQMainWindowEndToEndTest : public ::testing::Test, protected OQClientOfRealService {
protected:
    // The testing build is the one that serves the /testing object that play calls; the ordinary
    // build would answer play with an error.
    OQMainWindowEndToEndTest()
        : OQClientOfRealService(QStringLiteral(OQ_OSTRELD_TESTING_PATH))
    {
    }

    void SetUp() override
    {
        // A missing dbus-daemon skips the test instead of failing it, while a client that cannot
        // start aborts the test.
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(startClient());
    }

    void TearDown() override { stopClient(); }

    // QTest::qWaitFor keeps processing events while it polls, so bus signals are delivered to the
    // controller during the wait; it returns false after 15 seconds.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 15000); }

    // Adds a plan with the control program; its id.
    QString add(const QString& name)
    {
        // Every plan in a test backs up the same _source folder into the same _destination folder.
        // A nonzero exit is only an EXPECT failure, so the trimmed output is still returned as the
        // id.
        const OQControlRun added = oqRunControl(_bus,
            { QStringLiteral("add"), QStringLiteral("--name"), name, QStringLiteral("--destination"),
                _destination.path(), _source.path() });
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
        return added.out.trimmed();
    }

    bool play(const QString& notification, const QVariantList& arguments)
    {
        // Sends emitNotification to the Testing interface, with the notice's name and its argument
        // list packed into one variant. The call blocks for up to 10 seconds, and only a normal
        // reply counts as success, so an error reply or a timeout gives false.
        QDBusMessage message = QDBusMessage::createMethodCall(OQKitStrings::daemonDO(),
            oqServiceObjectPath() + QStringLiteral("/testing"), QStringLiteral("org.ostrel.ostreld1.Testing"),
            QStringLiteral("emitNotification"));
        message.setArguments({ notification, QVariant::fromValue(arguments) });
        return _bus.connection().call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    }

    // The cast assumes the controller's main window is always an OQMainWindow.
    OQMainWindow* window() const { return static_cast<OQMainWindow*>(_controller->mainWindow()); }
    QStringList rowNames() const
    {
        QStringList names;
        for (const OQBackupPlanViewController* row : _controller->backupPlanViewControllers())
            names.append(row->backupPlanName());
        return names;
    }
    QString selectedName() const
    {
        const OQBackupPlanViewController* selected = _controller->selectedBackupPlanView();
        return selected ? selected->backupPlanName() : QString();
    }
    OQBackupPlanViewController* row(const QString& name) const
    {
        // Relies on rowNames listing names in the same order as backupPlanViewControllers. An
        // unknown name gives index -1, and value() returns a null pointer for it.
        return _controller->backupPlanViewControllers().value(rowNames().indexOf(name));
    }

    QTemporaryDir _source;
    QTemporaryDir _destination;
    // answerNext sets the answer for the next alert, and alerts() lists the alerts that were
    // shown, so a test can both steer a confirmation sheet and count the sheets.
    OQAlertResponder _responder;
};
}

TEST_F(OQMainWindowEndToEndTest, PlansAddedWithTheControlProgramAppearInNameOrderAndKeepTheSelection)
{
    // With no plans the window shows the NoBackupPlans tab, and it switches to BackupPlans once
    // rows arrive.
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::NoBackupPlans);
    add(QStringLiteral("gamma"));
    add(QStringLiteral("alpha"));
    ASSERT_TRUE(waitFor([&] { return rowNames().size() == 2; }));
    // Rows are ordered by name, not by order of addition: gamma was added first but is listed
    // second.
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("gamma") }));
    EXPECT_EQ(window()->selectedSecondaryTab(), OQMainWindow::SecondaryTab::BackupPlans);

    // Row 1 is gamma. "Beta" sorts between alpha and gamma regardless of case, which pushes gamma
    // to row 2, and the selection follows the plan, not the index.
    window()->backupsTableView()->selectRow(1);
    add(QStringLiteral("Beta"));
    ASSERT_TRUE(waitFor([&] { return rowNames().size() == 3; }));
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma") }));
    EXPECT_EQ(selectedName(), QStringLiteral("gamma"));
    EXPECT_EQ(window()->backupsTableView()->selectedRow(), 2);
}

TEST_F(OQMainWindowEndToEndTest, RemovingAPlanThroughTheMenuAndTheSheetRemovesItsRow)
{
    add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"));
    ASSERT_TRUE(waitFor([&] { return rowNames().size() == 2; }));
    // Selects beta, the plan to be removed.
    window()->backupsTableView()->selectRow(1);

    // The answer is queued before the menu action so the confirmation sheet gets the first button,
    // which the test expects to confirm the removal.
    _responder.answerNext(OQAlert::NSAlertFirstButtonReturn);
    _controller->handleSettings(OQSettingsMenu::RemoveBackup);
    ASSERT_TRUE(waitFor([&] { return rowNames() == QStringList { QStringLiteral("alpha") }; }));
    EXPECT_EQ(_responder.alerts().size(), 1);
    // Once the selected row is gone, the selection falls to the remaining plan.
    EXPECT_EQ(selectedName(), QStringLiteral("alpha"));
    const OQControlRun listed = oqRunControl(_bus, { QStringLiteral("list") });
    // The tabs around the name match only a name field of the list output, where each line is id,
    // name and destination separated by tabs.
    EXPECT_FALSE(listed.out.contains(QStringLiteral("\tbeta\t")));
}

TEST_F(OQMainWindowEndToEndTest, PauseAndResumeFlipTheButtonImage)
{
    EXPECT_EQ(window()->pauseButtonImage(), QStringLiteral("Pause.png"));
    // Each onPause call toggles the state: the first pauses, the second resumes, and the button
    // image follows the service's answer.
    _controller->onPause();
    ASSERT_TRUE(waitFor([&] { return window()->pauseButtonImage() == QLatin1String("Resume.png"); }));
    EXPECT_TRUE(_controller->isPaused());
    _controller->onPause();
    ASSERT_TRUE(waitFor([&] { return window()->pauseButtonImage() == QLatin1String("Pause.png"); }));
    EXPECT_FALSE(_controller->isPaused());
}

TEST_F(OQMainWindowEndToEndTest, KillingTheServiceDropsEveryRowAndItsRestartListsThemAgain)
{
    add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"));
    ASSERT_TRUE(waitFor([&] { return rowNames().size() == 2; }));
    window()->backupsTableView()->selectRow(0);

    // Stopping the service must clear every row and the selection and switch to the NoOstreld tab
    // with its message.
    _service.stop();
    ASSERT_TRUE(waitFor([&] { return _controller->serviceState() == OQMainController::ServiceState::NotRunning; }));
    EXPECT_TRUE(rowNames().isEmpty());
    EXPECT_EQ(_controller->selectedBackupPlanView(), nullptr);
    EXPECT_EQ(window()->selectedMainTab(), OQMainWindow::MainTab::NoOstreld);
    EXPECT_EQ(
        window()->ostreldStateController()->message(), QStringLiteral("Ostrel Background Service is not running"));

    // The plans live in the service's state folder, so the restarted service lists both again.
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    // The service's own initializing/initialized notices travel on another connection than the client's
    // calls, so the window may pass through "initializing" once more before it settles.
    ASSERT_TRUE(
        waitFor([&] { return rowNames().size() == 2 && window()->selectedMainTab() == OQMainWindow::MainTab::Main; }));
    EXPECT_EQ(rowNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("beta") }));
}

TEST_F(OQMainWindowEndToEndTest, PropertyAndTransferNoticesReachTheirRow)
{
    const QString alpha = add(QStringLiteral("alpha"));
    add(QStringLiteral("beta"));
    ASSERT_TRUE(waitFor([&] { return rowNames().size() == 2; }));
    // Reads the label with the given object name inside a plan's row view.
    const auto text = [&](const QString& name, const char* field) {
        return row(name)->backupPlanView()->findChild<QLabel*>(QLatin1String(field))->text();
    };

    // Pausing makes the service tell the new state of every plan; it also keeps its engine from
    // sending notices of its own while the test plays some.
    _controller->onPause();
    ASSERT_TRUE(waitFor([&] {
        return text(QStringLiteral("alpha"), "backupStatus") == QLatin1String("Paused")
            && text(QStringLiteral("beta"), "backupStatus") == QLatin1String("Paused");
    })) << text(QStringLiteral("alpha"), "backupStatus").toStdString();

    // 512 of 1024 bytes is 50%, and the remaining 512 bytes at 256 bytes per second take 2
    // seconds, which gives the expected status text and progress value.
    OQTransferInfo transfer;
    transfer.setFilePath(QStringLiteral("/data/file.bin"));
    transfer.setTransferredBytes(512);
    transfer.setTotalBytes(1024);
    transfer.setTransferSpeedBps(256);
    // The notice carries alpha's id, so only alpha's row should change.
    ASSERT_TRUE(play(QStringLiteral("fileTransferNotification"), { alpha, transfer.dictionary() }));
    ASSERT_TRUE(waitFor([&] {
        return text(QStringLiteral("alpha"), "timeSizeStatus") == QLatin1String("50% Completed (2 seconds remaining)");
    }));
    // The progress bar is looked up by its object name exactly as spelled.
    EXPECT_EQ(row(QStringLiteral("alpha"))
                  ->backupPlanView()
                  ->findChild<QProgressBar*>(QStringLiteral("tranferProgressBar"))
                  ->value(),
        50);
    EXPECT_EQ(text(QStringLiteral("alpha"), "transferring"), QStringLiteral("Transferring \"/data/file.bin\""));
    EXPECT_TRUE(text(QStringLiteral("beta"), "transferring").isEmpty()) << "the other plan's row is left alone";

    // The second onPause resumes the service, and alpha's status must leave "Paused".
    _controller->onPause();
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("alpha"), "backupStatus") != QLatin1String("Paused"); }));
}
