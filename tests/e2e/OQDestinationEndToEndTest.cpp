#include "e2e/OQClientOfRealService.h"
#include "e2e/OQServiceClientFixture.h"
#include "e2e/OQTestBus.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQDestinationSelectionController.h"
#include "plans/OQReattachBackupController.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "support/OQTestPrinters.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = OQDestinationSelectionTarget::Step;
constexpr uid_t nobody = 65534;

struct StepRecorder final : OQDestinationSelectionTarget {
    QList<OQBackupDestinationInfo> confirmed;
    std::vector<Step> steps;
    void destinationWasConfirmed(OQDestinationSelectionController*, const OQBackupDestinationInfo& info) override
    {
        confirmed.append(info);
    }
    void destinationSelectionGoesTo(OQDestinationSelectionController*, Step next) override { steps.push_back(next); }
};

// Runs a task when a wizard asks the main controller about its device, before the main controller answers
// (it must be made before the main controller): what happens to a destination between the wizard's own
// check and the service's.
class BeforeTheAnswer final : public QObject {
public:
    BeforeTheAnswer()
    {
        OQNotificationCenter::defaultCenter()->addObserver(
            this, OQBackupPlanDeviceSelectedNotification, nullptr, [this](const OQNotification&) {
                ++asked;
                if (task)
                    std::exchange(task, {})();
            });
    }
    std::function<void()> task;
    int asked = 0;
};

// The destination step in a window, with the folder device chosen.
class DestinationStep final {
public:
    DestinationStep(OQDaemonProxy* proxy)
        : step(&target, proxy)
    {
        window.setLayout(new QVBoxLayout);
        window.layout()->addWidget(step.view());
        window.show();
        for (std::size_t index = 0; index < step.pluginInstances().size(); ++index) {
            if (step.pluginInstances()[index]->device()->classId() == OQDevicesFactory::FolderDeviceClassId)
                step.selectDevice(int(index));
        }
    }

    // Types the folder and goes on; the alerts shown meanwhile.
    QList<OQAlertRecord> continueTo(const QString& folder)
    {
        QWidget* settings = step.selectedDevice()->newDeviceController()->settingsView();
        settings->findChild<QLineEdit*>(QStringLiteral("folderField"))->setText(folder);
        OQAlertResponder alerts;
        target.steps.clear();
        target.confirmed.clear();
        step.onContinue();
        return alerts.alerts();
    }

    StepRecorder target;
    QWidget window;
    OQDestinationSelectionController step;
};

class PlanRecorder final : public OQDaemonNotificationsTarget {
public:
    QHash<QString, bool> added;
    void addBackupPlanNotification(const QString& id, bool succeeded) override { added.insert(id, succeeded); }
};

// The destination step of a client whose service is the real ostreld on a private bus, with the real main
// controller answering the step's question.
class OQDestinationEndToEndTest : public ::testing::Test, protected OQClientOfRealService {
protected:
    void SetUp() override
    {
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(startClient([&] {
            _registration = OQDaemonNotificationsRegistration(&_plans);
            _beforeTheAnswer = std::make_unique<BeforeTheAnswer>();
        }));
        _step = std::make_unique<DestinationStep>(_proxy.get());
    }

    void TearDown() override
    {
        _step.reset();
        stopClient();
        _registration.reset();
    }

    QString folder(const QString& name) const { return _folders.filePath(name); }

    QTemporaryDir _folders;
    PlanRecorder _plans;
    OQDaemonNotificationsRegistration _registration;
    std::unique_ptr<BeforeTheAnswer> _beforeTheAnswer;
    std::unique_ptr<DestinationStep> _step;
};

} // namespace

TEST_F(OQDestinationEndToEndTest, AFolderThatExistsLeadsToTheChoiceOfFiles)
{
    ASSERT_TRUE(QDir().mkdir(folder(QStringLiteral("Backups"))));
    const QList<OQAlertRecord> alerts = _step->continueTo(folder(QStringLiteral("Backups")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(_beforeTheAnswer->asked, 1);
    EXPECT_EQ(_step->target.steps, std::vector<Step> { Step::FilesSelection });
    ASSERT_EQ(_step->target.confirmed.size(), 1);
    EXPECT_TRUE(_step->target.confirmed[0].diskSpaceInfoIsAvail());
    EXPECT_GT(_step->target.confirmed[0].freeDiskSpace(), 0);
    EXPECT_TRUE(_step->target.confirmed[0].backupPlans().isEmpty());
}

TEST_F(OQDestinationEndToEndTest, AFolderThatIsMissingIsRefusedWhereverItIsFound)
{
    // Missing when the user goes on: the folder device says so, and nobody else is asked.
    QList<OQAlertRecord> alerts = _step->continueTo(folder(QStringLiteral("Missing")));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("The folder does not exist"));
    EXPECT_EQ(_beforeTheAnswer->asked, 0);

    // Gone before the service looks (a disk unplugged meanwhile): the service finds it not connected.
    const QString unplugged = folder(QStringLiteral("Unplugged"));
    ASSERT_TRUE(QDir().mkdir(unplugged));
    _beforeTheAnswer->task = [&] { QDir(unplugged).removeRecursively(); };
    alerts = _step->continueTo(unplugged);
    EXPECT_EQ(_beforeTheAnswer->asked, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Unable to connect to device"));
    EXPECT_TRUE(_step->target.steps.empty());
    ASSERT_TRUE(_step->step.backupDestinationInfo());
    EXPECT_FALSE(_step->step.backupDestinationInfo()->deviceIsConnected());
}

TEST_F(OQDestinationEndToEndTest, AFolderHoldingAPlanOffersItForReattachWithItsPassword)
{
    const QString destination = folder(QStringLiteral("Disk"));
    const QString source = folder(QStringLiteral("Source"));
    ASSERT_TRUE(QDir().mkdir(destination) && QDir().mkdir(source));
    OQDBusDaemonCommands commands(_bus.connection());
    const OQBackupPlanInfo plan
        = OQServiceClientFixture::folderPlan(QStringLiteral("Laptop"), destination, source, QStringLiteral("sesame"));
    commands.addBackupPlan(plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _plans.added.value(plan.id()); }, 15000));
    // Stored on the destination, and no more a plan of this installation.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = commands.queryBackupDestination(plan.deviceInfo());
            return found && found->backupPlans().size() == 1;
        },
        15000));
    commands.removeBackupPlan(plan.id());
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.registeredBackupPlans().isEmpty(); }, 15000));
    _plans.added.clear();

    QWidget* settings = _step->step.selectedDevice()->newDeviceController()->settingsView();
    settings->findChild<QCheckBox*>(QStringLiteral("encryptCheckBox"))->setChecked(true);
    const QList<OQAlertRecord> alerts = _step->continueTo(destination);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(_step->target.steps, std::vector<Step> { Step::ReattachBackup }) << "no password panel";
    ASSERT_EQ(_step->target.confirmed.size(), 1);

    OQReattachBackupController reattach;
    QWidget page;
    page.setLayout(new QVBoxLayout);
    page.layout()->addWidget(reattach.view());
    page.show();
    reattach.setBackupPlans(_step->target.confirmed[0].backupPlans());
    ASSERT_EQ(reattach.backupPlans().size(), 1);
    EXPECT_EQ(reattach.backupPlans()[0].name(), QStringLiteral("Laptop"));
    ASSERT_TRUE(reattach.passwordIsShown());
    auto* password = reattach.view()->findChild<QLineEdit*>(QStringLiteral("passwordTextField"));
    {
        password->setText(QStringLiteral("sesame!"));
        OQAlertResponder wrong;
        EXPECT_FALSE(reattach.isValid());
        ASSERT_EQ(wrong.alerts().size(), 1);
        EXPECT_EQ(wrong.alerts()[0].messageText, QStringLiteral("You typed an invalid password"));
    }
    password->setText(QStringLiteral("sesame"));
    OQAlertResponder right;
    ASSERT_TRUE(reattach.isValid());
    std::optional<OQBackupPlanInfo> reattached = reattach.selectedBackupPlan();
    ASSERT_TRUE(reattached);
    EXPECT_EQ(reattached->password(), OQServiceClientFixture::hashedOnce(QStringLiteral("sesame")));

    // The service takes the plan the list hands on: its password is the one the store was made with.
    reattached->setNeedsReattach(true);
    commands.addBackupPlan(*reattached);
    EXPECT_TRUE(QTest::qWaitFor([&] { return _plans.added.contains(plan.id()); }, 15000));
    EXPECT_TRUE(_plans.added.value(plan.id()));
}

// Run as root, the test has the service run system-wide and its client (this program, in a second process)
// run as another user, who may not write in every folder.
TEST(OQDestinationAsAnotherUserEndToEndTest, AFolderTheUserCannotWriteInIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    QTemporaryDir state;
    QTemporaryDir folders;
    OQTestBus bus(OQTestBus::Kind::System);
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    OQServiceProcess service(bus, state.path(), true);
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    ASSERT_EQ(chmod(QFile::encodeName(folders.path()).constData(), 0755), 0);
    const QString roots = folders.filePath(QStringLiteral("Root's"));
    const QString theirs = folders.filePath(QStringLiteral("Theirs"));
    ASSERT_TRUE(QDir().mkdir(roots) && QDir().mkdir(theirs));
    ASSERT_EQ(chmod(QFile::encodeName(roots).constData(), 0755), 0);
    ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);

    QProcess client;
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("OQ_E2E_NOT_WRITABLE"), roots);
    environment.insert(QStringLiteral("OQ_E2E_WRITABLE"), theirs);
    client.setProcessEnvironment(environment);
    client.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(127);
    });
    client.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=OQDestinationAsAnotherUserEndToEndTest.Client") });
    ASSERT_TRUE(client.waitForFinished(60000));
    const QString output = QString::fromUtf8(client.readAllStandardOutput() + client.readAllStandardError());
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// The client's part of the test above, in the process that runs as the other user.
TEST(OQDestinationAsAnotherUserEndToEndTest, Client)
{
    const QString notWritable = qEnvironmentVariable("OQ_E2E_NOT_WRITABLE");
    const QString writable = qEnvironmentVariable("OQ_E2E_WRITABLE");
    if (notWritable.isEmpty() || writable.isEmpty())
        GTEST_SKIP() << "run by AFolderTheUserCannotWriteInIsRefused";
    ASSERT_NE(geteuid(), 0u);
    BeforeTheAnswer mainController;
    OQNotificationCenter::defaultCenter()->addObserver(
        &mainController, OQBackupPlanDeviceSelectedNotification, nullptr, [](const OQNotification& notification) {
            OQNotificationCenter::defaultCenter()->postNotificationName(
                OQConfirmBackupPlanDeviceNotification, notification.object);
        });
    OQDaemonProxy proxy(QDBusConnection::sessionBus(), OQKitStrings::daemonDO());
    ASSERT_TRUE(proxy.connectToDaemon());
    DestinationStep step(&proxy);

    // A folder of someone else: the folder device refuses it before anyone is asked.
    QList<OQAlertRecord> alerts = step.continueTo(notWritable);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("You cannot write in this folder"));
    EXPECT_EQ(mainController.asked, 0);

    // A folder of the user's own that loses its write permission before the service looks at it: the
    // service answers with the user's permissions, and the wizard refuses them.
    mainController.task = [&] { chmod(QFile::encodeName(writable).constData(), 0555); };
    alerts = step.continueTo(writable);
    EXPECT_EQ(mainController.asked, 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].messageText, QStringLiteral("Not enough permissions to do the Backup Plan"));
    EXPECT_TRUE(step.target.steps.empty());
    ASSERT_TRUE(step.step.backupDestinationInfo());
    EXPECT_EQ(step.step.backupDestinationInfo()->permissions(),
        OQBackupDestinationInfo::ReadPermission | OQBackupDestinationInfo::ExecutePermission);
}
