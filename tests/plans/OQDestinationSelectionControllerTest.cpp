/*
 * Tests the wizard step where the user picks a backup destination. The fixture registers a service
 * name that includes the process id on the session bus. It connects an OQDaemonProxy whose
 * commands come from a DestinationService object the test programs, and shows the step's view in a
 * window. Continue posts a device-selected notification, which an observer object answers with a
 * confirm notification. That confirm leads to a destination query on the service, and the answer
 * decides the next step reported to a recording target, an alert, or a password dialog. Other
 * tests cover which device types are offered and how a choice shows its settings.
 */
#include "plans/OQDestinationSelectionController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQPasswordUtils.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQDeviceGrid.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Step = OQDestinationSelectionTarget::Step;

// The service as far as the destination step uses it: the answer it gives for any destination, or a
// failure as a vanished service's.
class DestinationService final : public OQNullDaemonCommands {
public:
    // The answer queryBackupDestination returns; nullopt is the case of a destination the service
    // cannot reach.
    std::optional<OQBackupDestinationInfo> answer;
    bool failing = false;
    // Every device info the step queried with, in order, so a test can see whether the service was
    // asked and with what.
    QList<QVariantMap> queried;

    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap& deviceInfo) override
    {
        queried.append(deviceInfo);
        // When failing is set, throws an OQException with the timeout name that the step is
        // expected to log.
        if (failing)
            throw OQException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("the service is gone"));
        return answer;
    }
};

// Records confirmed destinations and the steps the wizard moves to; an empty steps list means the
// wizard stayed where it was.
struct Recorder final : OQDestinationSelectionTarget {
    QList<OQBackupDestinationInfo> confirmed;
    // A std::vector: comparing two empty QLists of enums trips the sanitizer inside Qt.
    std::vector<Step> steps;
    void destinationWasConfirmed(OQDestinationSelectionController*, const OQBackupDestinationInfo& info) override
    {
        confirmed.append(info);
    }
    void destinationSelectionGoesTo(OQDestinationSelectionController*, Step next) override { steps.push_back(next); }
};

// Stands for the main controller: answers every device question of a wizard at once.
class MainControllerStandIn final : public QObject {
public:
    // Answers each device-selected notification at once: it notes the device info asked about,
    // then posts the confirm notification with the same object and user info.
    MainControllerStandIn()
    {
        OQNotificationCenter::defaultCenter()->addObserver(
            this, OQBackupPlanDeviceSelectedNotification, nullptr, [this](const OQNotification& notification) {
                asked.append(notification.userInfo.value(OQBackupPlanDeviceInfo).toMap());
                OQNotificationCenter::defaultCenter()->postNotificationName(
                    OQConfirmBackupPlanDeviceNotification, notification.object, notification.userInfo);
            });
    }
    QList<QVariantMap> asked;
};

class DestinationStepFixture : public ::testing::Test {
protected:
    // Skips without a session bus. Otherwise it registers the service name and builds a proxy
    // whose factory returns the fixture's service object for any connection.
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
        proxy = std::make_unique<OQDaemonProxy>(QDBusConnection::sessionBus(), serviceName,
            [this](const QDBusConnection&, const QString&) { return service; });
        ASSERT_TRUE(proxy->connectToDaemon());
        makeStep();
    }
    // Destroys the step before releasing the service name, and removes the FTP setting a test may
    // have turned on, so later tests start without it.
    void TearDown() override
    {
        step.reset();
        QDBusConnection::sessionBus().unregisterService(serviceName);
        OQUserDefaults::standardUserDefaults()->removeObjectForKey(OQDestinationSelectionController::ShowFTPDevice);
    }

    // Builds a new step, which reads the FTP setting when it is made, and shows its view in a 640
    // by 480 window; the alerts are expected as sheets on this window.
    void makeStep()
    {
        // The old step is released before the new one is made.
        step.reset();
        step = std::make_unique<OQDestinationSelectionController>(&target, proxy.get());
        window = std::make_unique<QWidget>();
        window->setLayout(new QVBoxLayout);
        window->layout()->addWidget(step->view());
        window->resize(640, 480);
        window->show();
    }

    QStringList offeredNames() const
    {
        QStringList names;
        for (const auto& device : step->pluginInstances())
            names.append(device->name());
        return names;
    }

    // Returns the position of the offered device with this class id, or -1 if no such device is
    // offered.
    int indexOf(const QString& classId) const
    {
        for (std::size_t index = 0; index < step->pluginInstances().size(); ++index) {
            if (step->pluginInstances()[index]->device()->classId() == classId)
                return int(index);
        }
        return -1;
    }

    // Chooses the folder device and types the folder.
    void chooseFolder(const QString& path, bool encrypted = false)
    {
        // Selects the folder device and writes the path and encryption into its settings view,
        // which selectedDeviceInfo reads back.
        step->selectDevice(indexOf(OQDevicesFactory::FolderDeviceClassId));
        QWidget* settings = step->selectedDevice()->newDeviceController()->settingsView();
        settings->findChild<QLineEdit*>(QStringLiteral("folderField"))->setText(path);
        settings->findChild<QCheckBox*>(QStringLiteral("encryptCheckBox"))->setChecked(encrypted);
    }

    // Builds the service's answer with a fixed free space and the given number of stored plans.
    // Each plan gets a fresh id, a numbered name and a 32-byte password of 'p's that the logs must
    // not show.
    static OQBackupDestinationInfo destination(bool connected, int permissions, int plans = 0)
    {
        OQBackupDestinationInfo info;
        info.setDeviceIsConnected(connected);
        info.setPermissions(permissions);
        info.setFreeDiskSpace(123456);
        info.setDiskSpaceInfoIsAvail(true);
        QList<OQBackupPlanInfo> stored;
        for (int plan = 0; plan < plans; ++plan) {
            OQBackupPlanInfo info;
            info.generateId();
            info.setName(QStringLiteral("Stored %1").arg(plan));
            info.setPassword(QByteArray(32, 'p'));
            stored.append(info);
        }
        info.setBackupPlans(stored);
        return info;
    }

    // Includes the process id, so each test process owns its own name on the shared session bus.
    const QString serviceName
        = QStringLiteral("org.ostrel.test.p%1.destination").arg(QCoreApplication::applicationPid());
    // Shared with the proxy's factory, so changes the tests make to it reach the step.
    std::shared_ptr<DestinationService> service = std::make_shared<DestinationService>();
    std::unique_ptr<OQDaemonProxy> proxy;
    Recorder target;
    std::unique_ptr<OQDestinationSelectionController> step;
    std::unique_ptr<QWidget> window;
    QTemporaryDir folder;
};

} // namespace

TEST_F(DestinationStepFixture, OffersTheDeviceTypesInOneRowByRankAndFTPOnlyWhenAskedFor)
{
    EXPECT_EQ(offeredNames(), (QStringList { QStringLiteral("Folder or Disk"), QStringLiteral("Online Disk") }))
        << "no FTP by default, never the backup server or the photo services";
    // With the FTP setting on, a newly made step offers FTP last.
    OQUserDefaults::standardUserDefaults()->setBool(true, OQDestinationSelectionController::ShowFTPDevice);
    makeStep();
    EXPECT_EQ(offeredNames(),
        (QStringList {
            QStringLiteral("Folder or Disk"), QStringLiteral("Online Disk"), QStringLiteral("FTP Server") }));

    QListWidget* grid = step->devicesView();
    ASSERT_EQ(grid->count(), 3);
    // Lets the grid lay out, so the item rects below hold real positions.
    QApplication::processEvents();
    // Every cell shows the device's name and a 48 by 48 icon, is not editable, and sits on the
    // first row, each one OQDeviceGrid::CellWidth to the right of the one before.
    for (int row = 0; row < grid->count(); ++row) {
        EXPECT_EQ(grid->item(row)->text(), offeredNames()[row]);
        EXPECT_FALSE(grid->item(row)->icon().isNull());
        EXPECT_EQ(grid->item(row)->icon().actualSize(grid->iconSize()), QSize(48, 48)) << "the icons fill the cells";
        EXPECT_FALSE(grid->item(row)->flags() & Qt::ItemIsEditable);
        const QRect cell = grid->visualItemRect(grid->item(row));
        EXPECT_EQ(cell.top(), grid->visualItemRect(grid->item(0)).top()) << "one row";
        if (row > 0) {
            EXPECT_EQ(cell.left() - grid->visualItemRect(grid->item(row - 1)).left(), OQDeviceGrid::CellWidth);
        }
    }
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);

    // Only the online disk gets the kit's host and user domain.
    const int onlineDisk = indexOf(OQDevicesFactory::OnlineDiskDeviceClassId);
    const QVariantMap onlineSettings = step->pluginInstances()[onlineDisk]->newDeviceController()->deviceSettings();
    EXPECT_EQ(onlineSettings.value(OQDeviceDestinationHost).toString(), OQKitStrings::internetDiskHost());
    EXPECT_EQ(onlineSettings.value(OQDeviceDestinationUserDomain).toString(), OQKitStrings::internetDiskUserDomain());
    const int ftp = indexOf(OQDevicesFactory::FTPDeviceClassId);
    EXPECT_TRUE(step->pluginInstances()[ftp]
                    ->newDeviceController()
                    ->deviceSettings()
                    .value(OQDeviceDestinationHost)
                    .toString()
                    .isEmpty());
}

TEST_F(DestinationStepFixture, AChoiceShowsItsSettingsAndCanChangeButNotBeCleared)
{
    // The settings area is a stacked widget that shows an empty page until a device is chosen.
    auto* area = step->view()->findChild<QStackedWidget*>(QStringLiteral("destinationFakeView"));
    auto* protect = step->view()->findChild<QLabel*>(QStringLiteral("selectDestinationProtectImage"));
    EXPECT_EQ(area->currentWidget()->objectName(), QStringLiteral("deviceEmptyView"));
    // The protect image is visible only while nothing is chosen.
    EXPECT_TRUE(protect->isVisible());
    EXPECT_EQ(step->selectedDevice(), nullptr);
    EXPECT_TRUE(step->selectedDeviceInfo().isEmpty());

    const int folderIndex = indexOf(OQDevicesFactory::FolderDeviceClassId);
    step->selectDevice(folderIndex);
    OQDeviceUI* folderDevice = step->pluginInstances()[folderIndex].get();
    EXPECT_EQ(step->selectedDevice(), folderDevice);
    EXPECT_EQ(area->currentWidget(), folderDevice->newDeviceController()->settingsView());
    EXPECT_FALSE(protect->isVisible());
    EXPECT_EQ(step->view()->findChild<QLabel*>(QStringLiteral("deviceTitle"))->text(), folderDevice->name());
    EXPECT_EQ(step->view()->findChild<QLabel*>(QStringLiteral("detailedDeviceDescription"))->text(),
        folderDevice->deviceDescription());
    EXPECT_EQ(step->view()->findChild<QLabel*>(QStringLiteral("deviceImage"))->pixmap().deviceIndependentSize(),
        QSizeF(OQDeviceGrid::DetailImageSide, OQDeviceGrid::DetailImageSide));

    // Clearing the grid's selection does not clear the choice: the folder row is selected again
    // and stays the selected device.
    step->devicesView()->clearSelection();
    EXPECT_EQ(step->selectedDevice(), folderDevice);
    EXPECT_EQ(step->devicesView()->selectedItems().size(), 1);
    EXPECT_EQ(step->devicesView()->row(step->devicesView()->selectedItems()[0]), folderIndex);

    const int onlineIndex = indexOf(OQDevicesFactory::OnlineDiskDeviceClassId);
    // A choice can move to another device, and the area then shows that device's settings.
    step->selectDevice(onlineIndex);
    EXPECT_EQ(area->currentWidget(), step->pluginInstances()[onlineIndex]->newDeviceController()->settingsView());
    EXPECT_EQ(step->selectedDevice()->device()->classId(), OQDevicesFactory::OnlineDiskDeviceClassId);
}

TEST_F(DestinationStepFixture, TheDeviceInfoFollowsTheSettingsAsTheyAreNow)
{
    chooseFolder(folder.path());
    QVariantMap info = step->selectedDeviceInfo();
    EXPECT_EQ(info.value(OQDeviceClassId).toString(), OQDevicesFactory::FolderDeviceClassId);
    EXPECT_EQ(info.value(OQDeviceMountPath).toString(), folder.path());
    EXPECT_FALSE(info.value(OQDeviceIsSecure).toBool());
    // A path with /sub/.. is reported normalised back to the folder itself, and the checked
    // encryption box is read as set.
    chooseFolder(folder.path() + QStringLiteral("/sub/.."), true);
    info = step->selectedDeviceInfo();
    EXPECT_EQ(info.value(OQDeviceMountPath).toString(), folder.path());
    EXPECT_TRUE(info.value(OQDeviceIsSecure).toBool());
}

TEST_F(DestinationStepFixture, ContinueNeedsAChoiceAndSettingsTheDeviceAccepts)
{
    MainControllerStandIn mainController;
    OQAlertResponder alerts;
    // Continue with no device chosen raises a sheet on the step's window and goes no further.
    step->onContinue();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("No backup destination selected"));
    EXPECT_EQ(alerts.alerts()[0].informativeText,
        QStringLiteral("In order to continue you must select a backup destination"));
    EXPECT_TRUE(alerts.alerts()[0].isSheet);
    EXPECT_EQ(alerts.alerts()[0].window, window.get());

    // A folder that does not exist is refused by the device's own check, before the main
    // controller or the service is asked.
    chooseFolder(folder.filePath(QStringLiteral("missing")));
    step->onContinue();
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[1].messageText, QStringLiteral("The folder does not exist"));
    EXPECT_TRUE(mainController.asked.isEmpty()) << "nothing is asked of the main controller";
    EXPECT_TRUE(service->queried.isEmpty());

    chooseFolder(folder.path());
    // With a permission value of 7 the step accepts the destination, so the wizard moves on to
    // files selection.
    service->answer = destination(true, 7);
    step->onContinue();
    ASSERT_EQ(mainController.asked.size(), 1);
    EXPECT_EQ(mainController.asked[0].value(OQDeviceMountPath).toString(), folder.path());
    ASSERT_EQ(service->queried.size(), 1);
    // The service is queried with the same device info the main controller was asked about.
    EXPECT_EQ(service->queried[0], mainController.asked[0]);
    EXPECT_EQ(target.steps, std::vector<Step> { Step::FilesSelection });
    EXPECT_EQ(alerts.alerts().size(), 2);
}

TEST_F(DestinationStepFixture, TheServiceAnswerDecidesWhereTheWizardGoes)
{
    // Permission values 7 and 15 move on, while 0, 3, 5 and 6 raise the permissions sheet with the
    // value in the log. Stored plans send the wizard to reattach, encrypted or not, and a failing
    // service only logs the exception name.
    const struct {
        const char* name;
        std::optional<OQBackupDestinationInfo> answer;
        bool failing;
        bool encrypted;
        const char* sheet;
        const char* warning;
        // A std::vector: comparing two empty QLists of enums trips the sanitizer inside Qt.
        std::vector<Step> steps;
    } cases[] = {
        { "not connected", destination(false, 7), false, false, "Unable to connect to device",
            "Couldn't connect to destination", {} },
        { "a kind the service cannot reach", std::nullopt, false, false, "Unable to connect to device",
            "Couldn't connect to destination", {} },
        { "read and search only", destination(true, 5), false, false, "Not enough permissions to do the Backup Plan",
            "Not enough permissions on destination. The permissions are: 5", {} },
        { "no search", destination(true, 3), false, false, "Not enough permissions to do the Backup Plan",
            "The permissions are: 3", {} },
        { "no read", destination(true, 6), false, false, "Not enough permissions to do the Backup Plan",
            "The permissions are: 6", {} },
        { "nothing", destination(true, 0), false, false, "Not enough permissions to do the Backup Plan",
            "The permissions are: 0", {} },
        { "all", destination(true, 7), false, false, nullptr, nullptr, { Step::FilesSelection } },
        { "all and more", destination(true, 15), false, false, nullptr, nullptr, { Step::FilesSelection } },
        { "plans stored", destination(true, 7, 2), false, false, nullptr, nullptr, { Step::ReattachBackup } },
        { "plans stored, encrypted", destination(true, 7, 1), false, true, nullptr, nullptr, { Step::ReattachBackup } },
        { "the service fails", destination(true, 7), true, false, nullptr, "Exception name:NSPortTimeoutException",
            {} },
    };
    MainControllerStandIn mainController;
    // Each case programs the service and the folder's encryption. It then expects the next step,
    // any alert, any log line, and exactly one confirmation when the wizard moves on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.steps.clear();
        target.confirmed.clear();
        service->answer = c.answer;
        service->failing = c.failing;
        chooseFolder(folder.path(), c.encrypted);
        // The log and the alerts are captured fresh for each case.
        OQLogCapture log;
        OQAlertResponder alerts;
        step->onContinue();
        EXPECT_EQ(target.steps, c.steps);
        if (c.sheet) {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts()[0].messageText, QString::fromLatin1(c.sheet));
            EXPECT_TRUE(alerts.alerts()[0].isSheet);
        } else {
            EXPECT_TRUE(alerts.alerts().isEmpty());
        }
        if (c.warning) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << log.text().toStdString();
        }
        // A destination is confirmed only when a next step was reported.
        EXPECT_EQ(target.confirmed.size(), c.steps.empty() ? 0 : 1);
        if (!c.failing) {
            EXPECT_TRUE(log.contains(QStringLiteral("Backup destination info:")));
        }
        // None of these cases opens the password panel, not even the encrypted one with stored
        // plans.
        EXPECT_EQ(window->findChild<QDialog*>(QStringLiteral("passwordPanel")), nullptr);
        // The stored plans' passwords (hashed twice) never reach the log.
        EXPECT_FALSE(log.contains(QString::fromLatin1(QByteArray(32, 'p').toHex())));
        EXPECT_FALSE(log.contains(QStringLiteral("pppppppp")));
    }
}

TEST_F(DestinationStepFixture, AnEncryptedDestinationWithoutPlansAsksForItsPassword)
{
    MainControllerStandIn mainController;
    service->answer = destination(true, 7);
    chooseFolder(folder.path(), true);
    // An encrypted destination with no stored plans is confirmed, but the step holds until a
    // password is given.
    step->onContinue();
    EXPECT_TRUE(target.steps.empty()) << "the step waits for the password";
    ASSERT_EQ(target.confirmed.size(), 1);
    QDialog* panel = window->findChild<QDialog*>(QStringLiteral("passwordPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());

    // Cancel keeps the step where it is, without a password.
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(target.steps.empty());
    EXPECT_TRUE(step->password().isEmpty());
    // Waits, while events run, until the dialog is gone from the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<QDialog*>(QStringLiteral("passwordPanel")); }));

    // Continue asks again and opens a new password panel.
    step->onContinue();
    panel = window->findChild<QDialog*>(QStringLiteral("passwordPanel"));
    ASSERT_NE(panel, nullptr);
    // Both fields get the same password before OK is pressed.
    for (const char* field : { "enterPasswordField", "confirmPasswordField" })
        panel->findChild<QLineEdit*>(QString::fromLatin1(field))->setText(QStringLiteral("s3cret"));
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // Repeats the step's own steps: the plain text is turned into a password with OQPasswordUtils
    // and then hashed.
    QByteArray expected = OQPasswordUtils::passwordWithPlainText(QStringLiteral("s3cret"));
    OQPasswordUtils::hashPassword(expected);
    EXPECT_EQ(step->password(), expected);
    // Only after OK does the wizard move on to files selection.
    EXPECT_EQ(target.steps, std::vector<Step> { Step::FilesSelection });
}

TEST_F(DestinationStepFixture, OnlyAnAnswerToItsOwnQuestionStartsTheCheck)
{
    chooseFolder(folder.path());
    service->answer = destination(true, 7);
    // A confirm posted before Continue asked anything is ignored, even with this step as its
    // object.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanDeviceNotification, step.get());
    EXPECT_TRUE(service->queried.isEmpty()) << "not asked";
    step->onContinue();
    // After Continue, a confirm with another object, here null, is ignored too.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanDeviceNotification, nullptr);
    EXPECT_TRUE(service->queried.isEmpty()) << "an answer to another wizard";
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanDeviceNotification, step.get());
    EXPECT_EQ(service->queried.size(), 1);
    // A second matching confirm does not query the service again.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanDeviceNotification, step.get());
    EXPECT_EQ(service->queried.size(), 1) << "answered once";
}
