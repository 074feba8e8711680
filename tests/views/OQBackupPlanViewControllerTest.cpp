/*
 * Tests the row controller that shows one backup plan. Its widgets are looked up by object name
 * inside the row's view. Plan info and properties are fed in directly, and notices go through the
 * same handlers the service would call. The fixture builds a row on an online-disk plan, with a
 * RecordingTarget that logs each connection change the row reports. Tests that send plans or
 * answer host keys start the fake service over the session bus and skip without one. The fake
 * records each modify call as a plan plus a flag that tells a settings change from a files change,
 * and OQAlertResponder answers the sheets.
 */
#include "views/OQBackupPlanViewController.h"

#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQTransferInfo.h"
#include "platform/OQAlert.h"
#include "platform/OQAlertResponder.h"
#include "support/OQFakeService.h"
#include "views/OQProgressIndicator.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
using Properties = OQBackupPlanProperties;

// Keeps the reported flags in order, so a test can check that the row reports only changes and not
// every update.
class RecordingTarget final : public OQBackupPlanViewControllerTarget {
public:
    void deviceConnectionStateChangedForBackupPlanViewController(OQBackupPlanViewController*, bool isConnected) override
    {
        changes.append(isConnected);
    }
    QList<bool> changes;
};

// The id and name are fixed and only the device class varies; the class picks the destination
// picture and the wording of some lines.
OQBackupPlanInfo planOn(const QString& classId, const QString& id = QStringLiteral("PLAN-1"))
{
    OQBackupPlanInfo plan;
    plan.setId(id);
    plan.setName(QStringLiteral("Documents"));
    plan.setDeviceInfo({ { OQDeviceClassId, classId } });
    return plan;
}

// A connected plan with a backup running, the state in which transfer notices show their controls.
Properties inProgress()
{
    Properties properties = OQFakeDaemonCommands::connectedState();
    properties.setBackupState(Properties::BackupInProgress);
    return properties;
}

// Stored and pending values are fixed: 1536 bytes prints as 1.5 KB and 2048 as 2.0 KB in the item
// lines.
OQTransferInfo transfer(quint64 done, quint64 total, double rate)
{
    OQTransferInfo info;
    info.setFilePath(QStringLiteral("/home/ann/report.odt"));
    info.setTransferredBytes(done);
    info.setTotalBytes(total);
    info.setTransferSpeedBps(rate);
    info.setStoredFilesCount(3);
    info.setStoredFilesBytes(1536);
    info.setPendingFilesCount(2);
    info.setPendingFilesBytes(2048);
    return info;
}

class OQBackupPlanViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service is not started here, so every row begins on a proxy with no live connection;
        // the tests that need one start it themselves.
        row = OQBackupPlanViewController::backupPlanViewControllerWithTarget(&target, link.proxy.get());
        row->updateBackupPlanInfo(planOn(OQDevicesFactory::OnlineDiskDeviceClassId));
    }

    // EXPECT_NE does not stop the test, so a missing name is reported by name before the null
    // pointer is returned to the caller.
    template <typename Widget = QLabel> Widget* field(const char* name) const
    {
        auto* widget = row->backupPlanView()->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return field(name)->text(); }
    bool hidden(const char* name) const { return field<QWidget>(name)->isHidden(); }
    OQProgressIndicator* indicator() const { return field<OQProgressIndicator>("scanProgressIndicator"); }
    // Compared as images, so the normal and badged destination pictures can be told apart by their
    // pixels.
    QImage picture() const { return field("destinationPicture")->pixmap().toImage(); }

    void sendTransfer(const OQTransferInfo& info)
    {
        // Always uses the row's own plan id; tests call the handler directly with another id to
        // check that it is ignored.
        row->fileTransferNotification(row->backupPlanId(), info.dictionary());
    }

    OQFakeServiceLink link;
    RecordingTarget target;
    std::unique_ptr<OQBackupPlanViewController> row;
};
}

TEST_F(OQBackupPlanViewControllerTest, AtLoadTheTransferControlsAreHiddenAndTheDayIsCheckedEveryFiveSeconds)
{
    // Before any properties arrive, the three transfer controls are hidden and the status line is
    // empty, yet both pictures are already set.
    EXPECT_TRUE(hidden("timeSizeStatus"));
    EXPECT_TRUE(hidden("tranferProgressBar"));
    EXPECT_TRUE(hidden("transferring"));
    EXPECT_TRUE(text("backupStatus").isEmpty());
    EXPECT_FALSE(field("localComputerIcon")->pixmap().isNull());
    EXPECT_FALSE(picture().isNull()) << "the destination is shown before its first state";
    // Five seconds is how often the row checks whether the day has changed, so a "today" line can
    // turn into "yesterday". Telling the row its plan will be removed stops this timer.
    ASSERT_NE(row->lastUpdateRefreshTimer(), nullptr);
    EXPECT_TRUE(row->lastUpdateRefreshTimer()->isActive());
    EXPECT_EQ(row->lastUpdateRefreshTimer()->interval(), 5000);

    row->backupPlanWillBeRemoved();
    EXPECT_FALSE(row->lastUpdateRefreshTimer()->isActive());
}

TEST_F(OQBackupPlanViewControllerTest, ControlSetsShowHideAndSpinAsTheStateSays)
{
    // A scan shows the spinner and animates it; the next state without a scan hides it and stops
    // it.
    Properties scanning = inProgress();
    scanning.setScanState(Properties::Scanning);
    row->updateBackupPlanProperties(scanning);
    EXPECT_FALSE(hidden("scanProgressIndicator"));
    EXPECT_TRUE(indicator()->isAnimating());

    row->updateBackupPlanProperties(inProgress());
    EXPECT_TRUE(hidden("scanProgressIndicator"));
    EXPECT_FALSE(indicator()->isAnimating());
    // A transfer notice shows the bar. A repeated in-progress update then leaves the bar, the time
    // line and the file line shown, because the transfer is still running.
    sendTransfer(transfer(10, 100, 5));
    EXPECT_FALSE(hidden("tranferProgressBar"));
    row->updateBackupPlanProperties(inProgress());
    EXPECT_FALSE(hidden("tranferProgressBar")) << "a transfer in progress keeps its controls";
    EXPECT_FALSE(hidden("timeSizeStatus"));
    EXPECT_FALSE(hidden("transferring"));

    // Scan, then transfer, then pause. The pause replaces the line and stops the spinner, but
    // hides none of the controls that were shown.
    row->updateBackupPlanProperties(scanning);
    Properties paused = scanning;
    paused.setPauseState(Properties::Paused);
    sendTransfer(transfer(10, 100, 5));
    row->updateBackupPlanProperties(paused);
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Paused"));
    EXPECT_FALSE(indicator()->isAnimating()) << "pausing stops the spinner";
    EXPECT_FALSE(hidden("scanProgressIndicator")) << "but leaves it where it was";
    EXPECT_FALSE(hidden("tranferProgressBar")) << "and leaves the transfer controls as they were";

    // A completed state hides the spinner and all three transfer controls together.
    row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Backup completed"));
    for (const char* name : { "scanProgressIndicator", "tranferProgressBar", "timeSizeStatus", "transferring" })
        EXPECT_TRUE(hidden(name)) << name;
}

TEST_F(OQBackupPlanViewControllerTest, TransferProgressIsByBytesOrByFiles)
{
    struct Case {
        const char* name;
        OQTransferInfo info;
        int bar;
        QString status;
    };
    // Byte counts say 90%, but 3 of 4 files and a negative rate switch the bar to files: 3/4 gives
    // 75.
    OQTransferInfo byFiles = transfer(900, 1000, -0.5);
    byFiles.setTransferredFilesCount(3);
    byFiles.setTransferFilesCount(4);
    // Bytes: 250 of 1000 gives 25, and 750 bytes left at 100 bytes a second is 7.5 seconds, shown
    // as 7. A zero rate still moves the bar to 40, yet the text shows 0% and no time. A zero total
    // gives 0 with no division. 1500 of 1000 is held at 100.
    const Case cases[] = {
        { "bytes at 100 bytes a second", transfer(250, 1000, 100), 25,
            QStringLiteral("25% Completed (7 seconds remaining)") },
        { "a negative rate counts files, the time left uses its size", byFiles, 75,
            QStringLiteral("75% Completed (2 seconds remaining)") },
        { "no rate yet: the bar still moves", transfer(400, 1000, 0), 40,
            QStringLiteral("0% Completed (Computing time remaining)") },
        { "no total: nothing done yet", transfer(400, 0, 10), 0, QStringLiteral("0% Completed (0 seconds remaining)") },
        { "more done than the total stays at 100", transfer(1500, 1000, 10), 100,
            QStringLiteral("100% Completed (0 seconds remaining)") },
    };
    // Each notice replaces the last on the same row. The path and item lines are checked once
    // after the loop, from the values transfer() always sets.
    for (const Case& c : cases) {
        sendTransfer(c.info);
        EXPECT_EQ(field<QProgressBar>("tranferProgressBar")->value(), c.bar) << c.name;
        EXPECT_EQ(text("timeSizeStatus"), c.status) << c.name;
    }
    EXPECT_EQ(text("transferring"), QStringLiteral("Transferring \"/home/ann/report.odt\""));
    EXPECT_EQ(text("itemsStored"), QStringLiteral("3 stored (1.5 KB)"));
    EXPECT_EQ(text("itemsPending"), QStringLiteral("2 left (2.0 KB)"));
    EXPECT_EQ(field<QProgressBar>("tranferProgressBar")->maximum(), 100);
}

TEST_F(OQBackupPlanViewControllerTest, ItemLinesAndFreeSpace)
{
    // Sizes use powers of 1024 with one decimal, so 3 × 1024 × 1024 shows as 3.0 MB. A pending
    // count of 0 and an unknown free space leave their lines empty rather than printing a zero.
    Properties properties = OQFakeDaemonCommands::connectedState();
    properties.setStoredFilesCount(12);
    properties.setStoredFilesBytes(3 * 1024 * 1024);
    properties.setPendingFilesCount(0);
    properties.setDeviceFreeSpace(Properties::UnknownFreeSpace);
    row->updateBackupPlanProperties(properties);
    EXPECT_EQ(text("itemsStored"), QStringLiteral("12 stored (3.0 MB)"));
    EXPECT_TRUE(text("itemsPending").isEmpty());
    EXPECT_TRUE(text("destinationDiskFree").isEmpty());

    properties.setPendingFilesCount(1);
    properties.setPendingFilesBytes(100);
    // 5 × 1024³ prints as 5.0 GB, and 100 bytes keeps its decimal as 100.0 bytes.
    properties.setDeviceFreeSpace(quint64(1024) * 1024 * 1024 * 5);
    row->updateBackupPlanProperties(properties);
    EXPECT_EQ(text("itemsPending"), QStringLiteral("1 left (100.0 bytes)"));
    EXPECT_EQ(text("destinationDiskFree"), QStringLiteral("5.0 GB Free"));

    // The free-space notice maps plan ids to bytes. An entry for another plan leaves the line
    // alone; the row's own entry of 2048 × 1024 bytes gives 2.0 MB.
    row->deviceFreeSpaceNotification({ { QStringLiteral("OTHER"), quint64(1) } });
    EXPECT_EQ(text("destinationDiskFree"), QStringLiteral("5.0 GB Free"));
    row->deviceFreeSpaceNotification({ { row->backupPlanId(), quint64(2048) * 1024 } });
    EXPECT_EQ(text("destinationDiskFree"), QStringLiteral("2.0 MB Free"));
}

TEST_F(OQBackupPlanViewControllerTest, ScanNoticesCountOnlyWhileABackupRuns)
{
    // A scan count for the row is ignored once its backup has completed, and one for another plan
    // is ignored even during a run. Only the row's own count during a run replaces the line,
    // padded like the state line's scan text.
    row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
    row->scanNotification({ { row->backupPlanId(), quint64(17) } });
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Backup completed"));

    row->updateBackupPlanProperties(inProgress());
    row->scanNotification({ { QStringLiteral("OTHER"), quint64(5) } });
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Backup in progress..."));
    row->scanNotification({ { row->backupPlanId(), quint64(17) } });
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Scanning...     17 files"));
}

TEST_F(OQBackupPlanViewControllerTest, NoticesForOtherPlansAreIgnored)
{
    row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
    // A default-built Properties with only the pause set. Sent under another id it must not reach
    // the line. The transfer under the row's own id leaves the status line alone, and the one
    // under another id is dropped.
    Properties paused;
    paused.setPauseState(Properties::Paused);
    row->backupPlanPropertiesChangedNotification(QStringLiteral("OTHER"), paused.dictionary());
    sendTransfer(transfer(1, 2, 1));
    row->fileTransferNotification(QStringLiteral("OTHER"), transfer(1, 2, 1).dictionary());
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Backup completed"));

    row->backupPlanPropertiesChangedNotification(row->backupPlanId(), paused.dictionary());
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Paused"));
}

TEST_F(OQBackupPlanViewControllerTest, ABurstOfNoticesShowsTheFirstAtOnceAndTheLatestSoonAfter)
{
    // Each notice starts from the connected state and changes only the backup state, so the line
    // shows which notice was applied.
    const auto notice = [&](int backupState) {
        Properties properties = OQFakeDaemonCommands::connectedState();
        properties.setBackupState(backupState);
        row->backupPlanPropertiesChangedNotification(row->backupPlanId(), properties.dictionary());
    };
    notice(Properties::BackupPending);
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Pending"));
    // Two more notices arrive at once and are held back, so the line still shows the first. The
    // last of them must show within a second.
    notice(Properties::BackupInProgress);
    notice(Properties::BackupCompleted);
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Pending")) << "shown a moment ago";
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("backupStatus") == QLatin1String("Backup completed"); }, 1000));

    // Once the row has been quiet, the next notice shows at once again.
    QTest::qWait(3 * 1000 / OQBackupPlanViewController::propertiesPerSecond);
    // The wait above is three times the row's shortest gap between shown states, taken from
    // propertiesPerSecond so that it tracks that rate.
    notice(Properties::BackupPending);
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Pending"));
}

TEST_F(OQBackupPlanViewControllerTest, PictureFollowsConnectionAndTellsTheTargetOfChangesOnly)
{
    // Taken before any state arrives. The row already counts as connected, so the first connected
    // state reports nothing to the target.
    const QImage normal = picture();
    row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
    EXPECT_TRUE(target.changes.isEmpty()) << "already shown as connected";
    EXPECT_TRUE(row->deviceIsConnected());

    // Bit 0x40 on a connected plan. The state line keeps showing the backup state, but
    // deviceIsConnected turns false and the picture is badged.
    Properties unlistedError = OQFakeDaemonCommands::connectedState();
    unlistedError.setBackupPlanErrors(0x40);
    row->updateBackupPlanProperties(unlistedError);
    EXPECT_EQ(text("backupStatus"), QStringLiteral("Backup completed")) << "the state line ignores unlisted errors";
    EXPECT_FALSE(row->deviceIsConnected()) << "the picture does not";
    const QImage badged = picture();
    EXPECT_NE(badged, normal);
    // The repeated error state reports nothing new. Only the flips to false and back to true reach
    // the target, and the picture returns to the normal one.
    row->updateBackupPlanProperties(unlistedError);
    row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
    EXPECT_EQ(target.changes, (QList<bool> { false, true }));
    EXPECT_EQ(picture(), normal);

    // The pictures are made once, from the first image: a later plan change keeps them.
    row->updateBackupPlanInfo(planOn(OQDevicesFactory::FlickrDeviceClassId));
    EXPECT_EQ(picture(), normal);
}

TEST_F(OQBackupPlanViewControllerTest, LastUpdateTodayBecomesYesterdayAfterMidnight)
{
    // The last update is ten minutes before midnight. refreshLastUpdateTimer is handed the current
    // time directly, two seconds before and three seconds after midnight, so the wording changes
    // without waiting for the timer.
    const QDateTime lastUpdate(QDate(2024, 3, 9), QTime(23, 50));
    Properties properties = OQFakeDaemonCommands::connectedState();
    properties.setLastUpdateTime(lastUpdate);
    row->updateBackupPlanProperties(properties);

    row->refreshLastUpdateTimer(QDateTime(QDate(2024, 3, 9), QTime(23, 59, 58)));
    EXPECT_TRUE(text("lastUpdateTime").startsWith(QStringLiteral("Last update today at ")))
        << text("lastUpdateTime").toStdString();
    row->refreshLastUpdateTimer(QDateTime(QDate(2024, 3, 10), QTime(0, 0, 3)));
    EXPECT_TRUE(text("lastUpdateTime").startsWith(QStringLiteral("Last update yesterday at ")))
        << text("lastUpdateTime").toStdString();
}

TEST_F(OQBackupPlanViewControllerTest, ChangedFilesAreSentOnceOrForFlickrTwice)
{
    if (!OQFakeServiceLink::isAvailable())
        GTEST_SKIP() << "no session bus";
    link.start();
    ASSERT_TRUE(link.proxy->connectToDaemon());
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(QStringLiteral("~/Documents"));
    const QVariantMap newDeviceInfo { { OQDeviceClassId, OQDevicesFactory::OnlineDiskDeviceClassId },
        { QStringLiteral("k"), 1 } };

    // A false close sends nothing. A true close sends one modify with the settings flag false and
    // expands the leading ~ of the filter's folder to the home path in the shared filter itself.
    // Afterwards the row holds the new filters and device info.
    row->changeFilesWillCloseWithChanges(false, { folder }, {}, newDeviceInfo);
    EXPECT_TRUE(link.service->modified.isEmpty());

    row->changeFilesWillCloseWithChanges(true, { folder }, {}, newDeviceInfo);
    ASSERT_EQ(link.service->modified.size(), 1);
    EXPECT_FALSE(link.service->modified[0].second);
    EXPECT_EQ(folder->directory(), QDir::homePath() + QStringLiteral("/Documents"));
    EXPECT_EQ(row->backupPlanInclusionFilters().size(), 1);
    EXPECT_EQ(row->backupPlanDeviceInfo(), newDeviceInfo);

    link.service->modified.clear();
    // On a plan of the flickr class, a files change is sent twice: first with the settings flag
    // true, then as a files change.
    row->updateBackupPlanInfo(planOn(OQDevicesFactory::FlickrDeviceClassId));
    row->changeFilesWillCloseWithChanges(
        true, { folder }, {}, planOn(OQDevicesFactory::FlickrDeviceClassId).deviceInfo());
    ASSERT_EQ(link.service->modified.size(), 2);
    EXPECT_TRUE(link.service->modified[0].second);
    EXPECT_FALSE(link.service->modified[1].second);

    link.service->modified.clear();
    // A false close sends nothing. A true close sends once, with the settings flag, the new device
    // info and the plan's own id.
    row->changeSettingsWillCloseWithChanges(false, newDeviceInfo);
    row->changeSettingsWillCloseWithChanges(true, newDeviceInfo);
    ASSERT_EQ(link.service->modified.size(), 1);
    EXPECT_TRUE(link.service->modified[0].second);
    EXPECT_EQ(link.service->modified[0].first.deviceInfo(), newDeviceInfo);
    EXPECT_EQ(link.service->modified[0].first.id(), QStringLiteral("PLAN-1"));

    // With the fake failing, the call catches the error and logs its name instead of throwing, and
    // the row keeps the device info the service last accepted.
    OQLogCapture log;
    link.service->failing = true;
    const QVariantMap refusedDeviceInfo { { OQDeviceClassId, OQDevicesFactory::OnlineDiskDeviceClassId },
        { QStringLiteral("k"), 2 } };
    EXPECT_NO_THROW(row->changeSettingsWillCloseWithChanges(true, refusedDeviceInfo));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception caught. Exception name:NSPortTimeoutException")));
    EXPECT_EQ(row->backupPlanDeviceInfo(), newDeviceInfo) << "the row shows what the service has";
}

// The panels a row opens, driven as a user would, send the service the plan with what changed in it and
// nothing else: never the account's password it already has, and nothing at all when nothing changed.
TEST_F(OQBackupPlanViewControllerTest, PanelsOpenedFromTheRowSendOnlyWhatChanged)
{
    if (!OQFakeServiceLink::isAvailable())
        GTEST_SKIP() << "no session bus";
    link.start();
    ASSERT_TRUE(link.proxy->connectToDaemon());
    OQAlertResponder alerts;
    // The stored plan carries a password, while both expected device infos are built without one.
    // Any sent plan that passes the checks therefore carried no password.
    const QVariantMap server { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationHost, QStringLiteral("ftp.example.org") },
        { OQDeviceDestinationProtocol, QStringLiteral("ftp") }, { OQDeviceDestinationUserName, QStringLiteral("ann") },
        { OQDeviceDestinationPassword, QStringLiteral("st0red") },
        { OQDeviceDestinationFolder, QStringLiteral("backups") }, { OQDeviceIsSecure, false } };
    QVariantMap serverWithoutPassword = server;
    serverWithoutPassword.remove(OQDeviceDestinationPassword);
    QVariantMap otherFolder = serverWithoutPassword;
    otherFolder.insert(OQDeviceDestinationFolder, QStringLiteral("elsewhere"));
    // Builds an inclusion filter whose directory and name are both the given path.
    const auto folderFilter = [](const QString& path) {
        auto filter = std::make_shared<OQDirectoryFilter>();
        filter->setDirectory(path);
        filter->setName(path);
        return filter;
    };

    enum class Panel { Settings, Files };
    // Each case opens one panel, makes its change, then presses Done or closes the window. sent is
    // the number of modify calls the fake should record, and the last two fields say what that
    // call must carry.
    const struct {
        const char* what;
        Panel panel;
        std::function<void(OQBackupPlanViewController*)> change;
        bool done;
        int sent;
        QVariantMap sentDeviceInfo;
        int sentInclusions;
    } cases[] = {
        { "another folder on the server", Panel::Settings,
            [](OQBackupPlanViewController* row) {
                row->changeSettingsPanel()
                    ->window()
                    ->findChild<QLineEdit*>(QStringLiteral("remoteFolderField"))
                    ->setText(QStringLiteral("elsewhere"));
            },
            true, 1, otherFolder, 1 },
        { "settings left as they were", Panel::Settings, [](OQBackupPlanViewController*) {}, true, 0, {}, 0 },
        { "settings changed, then Cancel", Panel::Settings,
            [](OQBackupPlanViewController* row) {
                row->changeSettingsPanel()
                    ->window()
                    ->findChild<QLineEdit*>(QStringLiteral("remoteFolderField"))
                    ->setText(QStringLiteral("elsewhere"));
            },
            false, 0, {}, 0 },
        { "one more folder", Panel::Files,
            [&](OQBackupPlanViewController* row) {
                OQItemsSelectionController* selection = row->changeFilesPanel()->itemsSelection();
                selection->setInclusions(
                    selection->inclusions() << folderFilter(QDir::homePath() + QStringLiteral("/Pictures")));
            },
            true, 1, serverWithoutPassword, 2 },
        { "items left as they were", Panel::Files, [](OQBackupPlanViewController*) {}, true, 0, {}, 0 },
        { "items changed, then Cancel", Panel::Files,
            [](OQBackupPlanViewController* row) { row->changeFilesPanel()->itemsSelection()->setInclusions({}); },
            false, 0, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case resets the row to the same plan, with full server info and one folder, and
        // clears the record, so one case never sees another's sends.
        OQBackupPlanInfo plan = planOn(OQDevicesFactory::FTPDeviceClassId);
        plan.setDeviceInfo(server);
        plan.setInclusionFilters({ folderFilter(QDir::homePath() + QStringLiteral("/Documents")) });
        row->updateBackupPlanInfo(plan);
        link.service->modified.clear();

        // Held as a QPointer so the wait below can see the panel delete itself after Done or a
        // close.
        QPointer<OQWindowController> panel;
        if (c.panel == Panel::Settings) {
            row->handleChangeSettings();
            panel = row->changeSettingsPanel();
        } else {
            row->handleChangeFiles();
            panel = row->changeFilesPanel();
        }
        ASSERT_FALSE(panel.isNull());
        c.change(row.get());
        if (c.done) {
            c.panel == Panel::Settings ? row->changeSettingsPanel()->onDone() : row->changeFilesPanel()->onDone();
        } else {
            panel->closeWindow();
        }
        // Both Done and closing end with the panel deleted. The empty alert list shows that
        // neither path asked the user anything.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }, 5000));
        EXPECT_TRUE(alerts.alerts().isEmpty());

        ASSERT_EQ(link.service->modified.size(), c.sent);
        // When nothing is sent, the row must still show the server info with its password and the
        // single folder.
        if (c.sent == 0) {
            EXPECT_EQ(row->backupPlanDeviceInfo(), server) << "the row keeps its plan";
            EXPECT_EQ(row->backupPlanInclusionFilters().size(), 1);
            continue;
        }
        // The row takes on the plan it sent: its filter count equals the sent one, which is 2
        // after adding a folder.
        const auto& [sentPlan, changeSettings] = link.service->modified[0];
        EXPECT_EQ(changeSettings, c.panel == Panel::Settings);
        EXPECT_EQ(sentPlan.id(), QStringLiteral("PLAN-1"));
        EXPECT_EQ(sentPlan.deviceInfo(), c.sentDeviceInfo);
        EXPECT_EQ(sentPlan.inclusionFilters().size(), c.sentInclusions);
        EXPECT_EQ(row->backupPlanInclusionFilters().size(), c.sentInclusions) << "the row shows the plan sent";
    }
}

TEST_F(OQBackupPlanViewControllerTest, OpenPanelsCloseWhenTheServiceGoesOrTheRowDoes)
{
    if (!OQFakeServiceLink::isAvailable())
        GTEST_SKIP() << "no session bus";
    link.start();
    ASSERT_TRUE(link.proxy->connectToDaemon());
    OQBackupPlanInfo plan = planOn(OQDevicesFactory::FolderDeviceClassId);
    // A folder plan whose mount path is the temp folder, so both panels have a device to show.
    plan.setDeviceInfo(
        { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, QDir::tempPath() } });
    row->updateBackupPlanInfo(plan);
    const auto openBoth = [&] {
        row->handleChangeSettings();
        row->handleChangeFiles();
        return std::pair { QPointer(row->changeSettingsPanel()), QPointer(row->changeFilesPanel()) };
    };

    auto [settings, files] = openBoth();
    ASSERT_FALSE(settings.isNull());
    ASSERT_FALSE(files.isNull());
    row->handleChangeFiles();
    EXPECT_EQ(row->changeFilesPanel(), files.data()) << "the open panel is brought to the front, not opened twice";
    // Stopping the service closes both open panels without sending anything; the ten-second wait
    // leaves time for the loss to be seen over the bus.
    link.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.isNull() && files.isNull(); }, 10000));
    EXPECT_TRUE(link.service->modified.isEmpty());

    std::tie(settings, files) = openBoth();
    ASSERT_FALSE(settings.isNull());
    // Destroying the row closes its panels at once: the pointers are null with no waiting.
    row.reset();
    EXPECT_TRUE(settings.isNull());
    EXPECT_TRUE(files.isNull());
}

TEST_F(OQBackupPlanViewControllerTest, SettingsMenuItemsOfARowAreEnabledButVerify)
{
    QMenu menu;
    // Six items tagged 0 to 5 through their data, all disabled first. menuNeedsUpdate enables tags
    // 1, 2, 3 and 5 and leaves 0 and 4 disabled.
    for (int tag = 0; tag <= 5; ++tag) {
        QAction* item = menu.addAction(QString::number(tag));
        item->setData(tag);
        item->setEnabled(false);
    }
    row->menuNeedsUpdate(&menu);
    QList<bool> enabled;
    for (QAction* item : menu.actions())
        enabled.append(item->isEnabled());
    EXPECT_EQ(enabled, (QList<bool> { false, true, true, true, false, true }));
}

TEST_F(OQBackupPlanViewControllerTest, TextColoursChangeForEverySevenFields)
{
    // Checks only the WindowText role of each label's palette.
    row->changeTextFieldColors(Qt::white);
    for (const char* name : { "backupStatus", "lastUpdateTime", "itemsStored", "itemsPending", "destinationDiskFree",
             "timeSizeStatus", "transferring" })
        EXPECT_EQ(field(name)->palette().color(QPalette::WindowText), QColor(Qt::white)) << name;
}

TEST(OQBackupPlanViewController, TargetIsRequiredAndANilImageIsLogged)
{
    // Building a row with no target throws an OQException, and its reason is compared word for
    // word.
    try {
        OQBackupPlanViewController row(nullptr);
        FAIL() << "a row needs a target";
    } catch (const OQException& e) {
        EXPECT_EQ(e.reason(),
            QStringLiteral(
                "Invalid parameter not satisfying: target && [target "
                "respondsToSelector:@selector(deviceConnectionStateChangedForBackupPlanViewController:isConnected:)]"));
    }
    RecordingTarget target;
    OQBackupPlanViewController row(&target);
    OQLogCapture log;
    // An unknown device class has no picture: the row logs the message and goes on.
    row.updateBackupPlanInfo(planOn(QStringLiteral("UNKNOWN-DEVICE")));
    EXPECT_TRUE(log.contains(QStringLiteral("Trying to set a nil image for the device")));
}

// A plan on an SSH server whose runs the service refuses for a changed host key: when the row sees the
// destination go, it offers the new key's fingerprint in a sheet. Approve trusts exactly that key and runs
// the plan again; Cancel leaves the plan stopped and the same key is not offered again.
TEST_F(OQBackupPlanViewControllerTest, AChangedHostKeyIsOfferedForApprovalOnce)
{
    if (!OQFakeServiceLink::isAvailable())
        GTEST_SKIP() << "no session bus";
    link.start();
    ASSERT_TRUE(link.proxy->connectToDaemon());
    const QString fingerprint = QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    // Only connected is set, to false; seeing it leads the row to ask the fake service whether a
    // key is waiting.
    Properties disconnected;
    disconnected.setConnected(false);
    // An alert is expected only for an sftp plan with a fingerprint waiting. The first button
    // records one approval of exactly that key and one verify of the plan; the second records
    // neither.
    const struct {
        const char* what;
        QString protocol;
        QString pending;
        int answer;
        int alerts;
        bool approved;
    } cases[] = {
        { "approved", QStringLiteral("sftp"), fingerprint, OQAlert::NSAlertFirstButtonReturn, 1, true },
        { "cancelled", QStringLiteral("sftp"), fingerprint, OQAlert::NSAlertSecondButtonReturn, 1, false },
        { "no key waits", QStringLiteral("sftp"), QString(), OQAlert::NSAlertFirstButtonReturn, 0, false },
        { "not an SSH server", QStringLiteral("ftps"), fingerprint, OQAlert::NSAlertFirstButtonReturn, 0, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        OQAlertResponder alerts;
        link.service->approvedHostKeys.clear();
        link.service->verified.clear();
        // A fresh row for each case, so a fingerprint already offered does not carry over from the
        // case before.
        row = OQBackupPlanViewController::backupPlanViewControllerWithTarget(&target, link.proxy.get());
        OQBackupPlanInfo plan = planOn(OQDevicesFactory::FTPDeviceClassId);
        plan.setDeviceInfo(
            { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId }, { OQDeviceDestinationProtocol, test.protocol },
                { OQDeviceDestinationHost, QStringLiteral("backup.example.org:2222") } });
        row->updateBackupPlanInfo(plan);
        // The no-key case puts an empty QString here, so the fake reports nothing for the plan.
        link.service->pendingHostKeys = { { plan.id(), test.pending } };
        // The answer is queued first because the sheet comes up and is answered inside the update
        // call.
        alerts.answerNext(test.answer);

        row->updateBackupPlanProperties(disconnected);
        ASSERT_EQ(alerts.alerts().size(), test.alerts);
        if (test.alerts) {
            // The sheet must name the fingerprint and the host and offer exactly Approve and
            // Cancel.
            EXPECT_TRUE(alerts.alerts().constFirst().informativeText.contains(fingerprint));
            EXPECT_TRUE(alerts.alerts().constFirst().informativeText.contains(QStringLiteral("backup.example.org")));
            EXPECT_EQ(alerts.alerts().constFirst().buttonTitles,
                QStringList({ QStringLiteral("Approve"), QStringLiteral("Cancel") }));
        }
        using Approvals = QList<std::pair<QString, QString>>;
        const Approvals approved { { plan.id(), fingerprint } };
        EXPECT_EQ(link.service->approvedHostKeys, test.approved ? approved : Approvals());
        EXPECT_EQ(link.service->verified, test.approved ? QStringList { plan.id() } : QStringList());

        // The destination comes and goes again with the same key waiting: not offered twice.
        row->updateBackupPlanProperties(OQFakeDaemonCommands::connectedState());
        row->updateBackupPlanProperties(disconnected);
        EXPECT_EQ(alerts.alerts().size(), test.alerts);
    }
}

// A plan already away when its row is made, or whose server changed its key while it was away, is
// offered the key too: the service is asked when the row first sees the plan away and after each run
// that ended, never on every refresh, and a fingerprint is offered once.
TEST_F(OQBackupPlanViewControllerTest, AHostKeyWaitingWhileThePlanIsAwayIsOfferedOnce)
{
    if (!OQFakeServiceLink::isAvailable())
        GTEST_SKIP() << "no session bus";
    link.start();
    ASSERT_TRUE(link.proxy->connectToDaemon());
    const QString fingerprint = QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    // The two differ only in a running backup, so going from awayRunning to away counts as a run
    // that ended.
    Properties away;
    away.setConnected(false);
    Properties awayRunning = away;
    awayRunning.setBackupState(Properties::BackupInProgress);
    OQBackupPlanInfo plan = planOn(OQDevicesFactory::FTPDeviceClassId);
    plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationProtocol, QStringLiteral("sftp") },
        { OQDeviceDestinationHost, QStringLiteral("backup.example.org:2222") } });
    OQAlertResponder alerts;
    alerts.answerNext(OQAlert::NSAlertSecondButtonReturn);

    // The row is told the plan is away before it is told the plan: asked once it knows the server.
    link.service->pendingHostKeys = { { plan.id(), fingerprint } };
    row = OQBackupPlanViewController::backupPlanViewControllerWithTarget(&target, link.proxy.get());
    row->updateBackupPlanProperties(away);
    row->updateBackupPlanInfo(plan);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().constFirst().informativeText.contains(fingerprint));

    // Away from the start with no key waiting; the key comes with a later run, the row still away.
    link.service->pendingHostKeys.clear();
    // Counter reset so the question counts below belong to this row alone.
    link.service->pendingHostKeyQuestions = 0;
    row = OQBackupPlanViewController::backupPlanViewControllerWithTarget(&target, link.proxy.get());
    row->updateBackupPlanInfo(plan);
    row->updateBackupPlanProperties(away);
    // The first away state asks once, even with nothing waiting.
    EXPECT_EQ(link.service->pendingHostKeyQuestions, 1);
    link.service->pendingHostKeys = { { plan.id(), fingerprint } };
    // A key now waits, yet five more away refreshes and a repeat of the plan info ask nothing
    // more.
    for (int refresh = 0; refresh < 5; ++refresh)
        row->updateBackupPlanProperties(away);
    row->updateBackupPlanInfo(plan);
    EXPECT_EQ(link.service->pendingHostKeyQuestions, 1) << "asked on a refresh";
    EXPECT_EQ(alerts.alerts().size(), 1);
    // Each loop is a run that ends away, and each asks: 1 + 3 = 4 questions. The key was offered
    // by the earlier row but never by this one, so the first run offers it once, giving 2 alerts,
    // and later runs don't offer it again.
    for (int run = 0; run < 3; ++run) {
        alerts.answerNext(OQAlert::NSAlertSecondButtonReturn);
        row->updateBackupPlanProperties(awayRunning);
        row->updateBackupPlanProperties(away);
    }
    EXPECT_EQ(link.service->pendingHostKeyQuestions, 4);
    EXPECT_EQ(alerts.alerts().size(), 2) << "the same fingerprint offered again";
}
