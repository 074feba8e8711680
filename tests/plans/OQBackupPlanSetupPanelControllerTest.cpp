/*
 * Drives the backup plan setup wizard from start to finish against a service registered on the
 * D-Bus session bus, and checks which step it reaches, which alerts it raises and which plan, if
 * any, it sends. The fixture registers a per-process name and connects a proxy whose factory
 * returns the shared WizardService. It then writes one 4096-byte file into a temporary folder
 * under home, sets the seen flag and opens the wizard. Helpers walk the steps with onContinue:
 * they pick the folder device, fill its settings, answer the password sheet and select the source
 * folder. TearDown closes the wizard and waits for the shared panel to go before it releases the
 * name and the flag.
 */
#include "plans/OQBackupPlanSetupPanelController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQReattachBackupController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"
#include "support/OQMainControllerStandIn.h"
#include "support/OQTestTree.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Step = OQBackupPlanSetupPanelController::Step;

// The size of the one file the selection counts.
constexpr qint64 fileSize = 4096;

// The service as the wizard uses it: its answer about any destination, and the plans it was given.
class WizardService final : public OQNullDaemonCommands {
public:
    // Returned for every destination query, whatever its arguments; SetUp gives 1,000,000 free
    // bytes, and tests replace it to change what the next query sees.
    std::optional<OQBackupDestinationInfo> answer;
    QList<OQBackupPlanInfo> added;
    // When set, addBackupPlan throws before appending, so added stays unchanged.
    bool failingAdd = false;

    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap&) override { return answer; }
    void addBackupPlan(const OQBackupPlanInfo& plan) override
    {
        if (failingAdd)
            throw OQException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("the service is gone"));
        added.append(plan);
    }
};

// Records the flag passed at each close, so a second entry would mean the wizard reported closing
// twice.
struct Closings final : OQBackupPlanSetupPanelTarget {
    QList<bool> firstTimeSeen;
    void backupPlanSetupPanel(OQBackupPlanSetupPanelController*, bool seen) override { firstTimeSeen.append(seen); }
};

class SetupWizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a session bus the proxy cannot connect, so the test is skipped rather than
        // failed.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // Registration fails if the name is already owned; the pid in serviceName gives each test
        // process its own name.
        ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
        // The factory ignores its arguments and always returns the same WizardService, so tests
        // can change answer, added and failingAdd directly.
        proxy = std::make_unique<OQDaemonProxy>(QDBusConnection::sessionBus(), serviceName,
            [this](const QDBusConnection&, const QString&) { return service; });
        ASSERT_TRUE(proxy->connectToDaemon());
        service->answer = destination(1000000);
        // One file of fileSize bytes makes the selection total exactly 4096, which FreeSpaceCheck
        // compares with the destination's free space.
        oqWriteFile(source.filePath(QStringLiteral("file.bin")), QByteArray(fileSize, 'x'));
        // Set to true before opening; the main path expects the target to receive true and the
        // flag to be cleared after Done.
        OQUserDefaults::standardUserDefaults()->setBool(true, OQBackupPlanSetupPanelController::SetupPanelWasSeen);
        // The QPointer member goes null once the controller is destroyed, which tests wait for to
        // see the wizard closed.
        wizard
            = OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(nullptr, &target, proxy.get());
        ASSERT_NE(wizard, nullptr);
    }
    void TearDown() override
    {
        if (wizard)
            wizard->closeWindow();
        // Waiting until the shared panel is gone makes the next test's open create a new wizard
        // rather than bring this one forward.
        QTest::qWaitFor([&] { return OQBackupPlanSetupPanelController::sharedPanel() == nullptr; });
        QDBusConnection::sessionBus().unregisterService(serviceName);
        // Removed so the flag does not carry into later tests.
        OQUserDefaults::standardUserDefaults()->removeObjectForKey(OQBackupPlanSetupPanelController::SetupPanelWasSeen);
    }

    // available false marks free space as unknown; the Unknown space case pairs it with 0 bytes
    // and expects no alert.
    static OQBackupDestinationInfo destination(qint64 freeSpace, bool available = true)
    {
        OQBackupDestinationInfo info;
        info.setDeviceIsConnected(true);
        info.setPermissions(OQBackupDestinationInfo::AllPermissions);
        info.setFreeDiskSpace(freeSpace);
        info.setDiskSpaceInfoIsAvail(available);
        return info;
    }

    // From the welcome step to the destination's answer, with the folder device on the test's folder.
    void continueFromDestination(bool encrypted = false)
    {
        // The first continue leaves the welcome step.
        wizard->onContinue();
        OQDestinationSelectionController* step = wizard->destinationSelection();
        // Picks the folder device by class id, not by position; the loop does not stop, so if
        // several match, the last one is selected.
        for (std::size_t index = 0; index < step->pluginInstances().size(); ++index) {
            if (step->pluginInstances()[index]->device()->classId() == OQDevicesFactory::FolderDeviceClassId)
                step->selectDevice(int(index));
        }
        // The field and checkbox are found by object name, so renaming them in the settings view
        // makes findChild return null here.
        QWidget* settings = step->selectedDevice()->newDeviceController()->settingsView();
        settings->findChild<QLineEdit*>(QStringLiteral("folderField"))->setText(backups.path());
        settings->findChild<QCheckBox*>(QStringLiteral("encryptCheckBox"))->setChecked(encrypted);
        // This continue queries the destination; with encryption, toFilesSelection must answer the
        // password panel before the step changes.
        wizard->onContinue();
    }

    // On to the files step, choosing the folder in the items sheet, until its counts are in.
    void toFilesSelection(bool encrypted = false)
    {
        continueFromDestination(encrypted);
        if (encrypted) {
            // Both fields get the same text so the confirmation matches and Ok can go on.
            QDialog* panel = wizard->window()->findChild<QDialog*>(QStringLiteral("passwordPanel"));
            ASSERT_NE(panel, nullptr);
            panel->findChild<QLineEdit*>(QStringLiteral("enterPasswordField"))->setText(QStringLiteral("secret"));
            panel->findChild<QLineEdit*>(QStringLiteral("confirmPasswordField"))->setText(QStringLiteral("secret"));
            panel->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
        }
        ASSERT_EQ(wizard->currentStep(), Step::FilesSelection);
        ASSERT_NE(wizard->itemsToBackupPanel(), nullptr);
        // The folder is given as ~/ plus its path relative to home, which is why source lives
        // under home; the main test checks that the sent plan has it expanded.
        auto folder = std::make_shared<OQDirectoryFilter>();
        folder->setDirectory(QStringLiteral("~/") + QDir::home().relativeFilePath(source.path()));
        folder->setName(QStringLiteral("source"));
        wizard->itemsToBackupPanel()->foldersToBackupController()->setSelectedFolders({ folder });
        // Counting finishes later than onDone returns, so the wait polls until the single
        // inclusion reports fileSize bytes.
        wizard->itemsToBackupPanel()->onDone();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const OQFilterList inclusions = wizard->itemsSelection()->inclusions();
            return inclusions.size() == 1 && inclusions[0]->fileTallyTotalSize() == quint64(fileSize);
        }));
    }

    // Leaves the wizard on Congratulations with a plain destination and the given name, ready for
    // a test of Done.
    void toCongratulations(const QString& name = QStringLiteral("Documents"))
    {
        toFilesSelection();
        wizard->onContinue();
        nameField()->setText(name);
        wizard->onContinue();
        ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    }

    // Lets sheet answers, which come through the event loop, arrive.
    static void settle() { QTest::qWait(0); }

    QLineEdit* nameField() const
    {
        return wizard->window()->findChild<QLineEdit*>(QStringLiteral("backupPlanNameField"));
    }
    QString congratulations() const
    {
        return wizard->window()->findChild<QLabel*>(QStringLiteral("congratulationsText"))->text();
    }

    // Includes the process id, so parallel test processes register different names.
    const QString serviceName = QStringLiteral("org.ostrel.test.p%1.wizard").arg(QCoreApplication::applicationPid());
    std::shared_ptr<WizardService> service = std::make_shared<WizardService>();
    std::unique_ptr<OQDaemonProxy> proxy;
    OQMainControllerStandIn mainController;
    Closings target;
    OQAlertResponder alerts;
    // Created under home so the ~/ path built in toFilesSelection resolves to it.
    QTemporaryDir source { QDir::home().filePath(QStringLiteral("sourceXXXXXX")) };
    // The folder the folder device is pointed at; the sent plan's mount path must equal it.
    QTemporaryDir backups;
    QPointer<OQBackupPlanSetupPanelController> wizard;
};

} // namespace

// The parameter chooses encryption on the destination step.
class SetupWizardMainPath : public SetupWizardFixture, public ::testing::WithParamInterface<bool> { };

TEST_P(SetupWizardMainPath, DoneSendsOneWholePlanAndCloses)
{
    const bool encrypted = GetParam();
    EXPECT_EQ(wizard->currentStep(), Step::Welcome);
    // There is nowhere to go back to from Welcome, so Back starts disabled.
    EXPECT_FALSE(wizard->window()->findChild<QPushButton*>(QStringLiteral("backButton"))->isEnabled());
    EXPECT_TRUE(wizard->sendsConfiguration());
    toFilesSelection(encrypted);
    EXPECT_TRUE(wizard->itemsSelection()->isAdvancedOptionsHidden()) << "hidden when the items sheet first opens";
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::BackupPlanName);
    nameField()->setText(QStringLiteral("Documents"));
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    EXPECT_EQ(congratulations(),
        QStringLiteral("You have set up your \"Documents\" backup job. Ostrel will take care of the rest."));
    EXPECT_EQ(
        wizard->window()->findChild<QPushButton*>(QStringLiteral("continueButton"))->text(), QStringLiteral("Done"));
    // The plan is sent only when Done is pressed on Congratulations.
    EXPECT_TRUE(service->added.isEmpty()) << "nothing before Done";
    const QByteArray password = wizard->destinationSelection()->password();
    // A password exists exactly when encryption was chosen.
    EXPECT_EQ(password.isEmpty(), !encrypted);

    // On Congratulations, continue is the Done button, so this call sends the plan.
    wizard->onContinue();
    ASSERT_EQ(service->added.size(), 1);
    const OQBackupPlanInfo& plan = service->added[0];
    EXPECT_EQ(plan.name(), QStringLiteral("Documents"));
    EXPECT_FALSE(plan.id().isEmpty());
    EXPECT_FALSE(plan.needsReattach());
    ASSERT_EQ(plan.inclusionFilters().size(), 1);
    // The ~/ form chosen in the sheet must arrive as the full source path.
    EXPECT_EQ(plan.inclusionFilters()[0]->directory(), source.path()) << "the tilde expanded";
    EXPECT_EQ(plan.exclusionFilters().size(), wizard->itemsSelection()->exclusions().size());
    EXPECT_EQ(plan.deviceInfo().value(OQDeviceMountPath).toString(), backups.path());
    EXPECT_EQ(plan.password(), password);
    // The plan carries the uid and gid of the running process.
    EXPECT_EQ(plan.uid(), ::getuid());
    EXPECT_EQ(plan.gid(), ::getgid());
    EXPECT_TRUE(alerts.alerts().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    // Closing reports true once and clears the seen flag.
    EXPECT_EQ(target.firstTimeSeen, QList<bool> { true });
    EXPECT_FALSE(
        OQUserDefaults::standardUserDefaults()->boolForKey(OQBackupPlanSetupPanelController::SetupPanelWasSeen));
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, SetupWizardMainPath, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("Encrypted") : std::string("Plain"); });

TEST_F(SetupWizardFixture, BackSkipsTheReattachStepUnlessAPlanWasChosenThere)
{
    toFilesSelection();
    // With no plan chosen on a reattach step, Back from FilesSelection goes straight to
    // DestinationSelection.
    wizard->onBack();
    EXPECT_EQ(wizard->currentStep(), Step::DestinationSelection);

    OQBackupDestinationInfo withPlans = destination(1000000);
    OQBackupPlanInfo stored;
    stored.generateId();
    stored.setName(QStringLiteral("Stored elsewhere"));
    stored.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId } });
    withPlans.setBackupPlans({ stored });
    // A destination that reports a stored plan makes the next continue stop on ReattachBackup.
    service->answer = withPlans;
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::ReattachBackup);
    // Continuing from ReattachBackup adopts the stored plan and skips the files and name steps.
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::Congratulations);
    EXPECT_TRUE(congratulations().contains(QStringLiteral("\"Stored elsewhere\"")));
    wizard->onBack();
    EXPECT_EQ(wizard->currentStep(), Step::ReattachBackup);
    // Leaving the reattach step by Back drops the adopted plan.
    wizard->onBack();
    EXPECT_EQ(wizard->currentStep(), Step::DestinationSelection);
    EXPECT_FALSE(wizard->reattachedBackupPlan());

    // Destination to ReattachBackup, ReattachBackup to Congratulations, then Done sends.
    wizard->onContinue();
    wizard->onContinue();
    wizard->onContinue();
    ASSERT_EQ(service->added.size(), 1);
    EXPECT_EQ(service->added[0].id(), stored.id());
    EXPECT_EQ(service->added[0].name(), stored.name());
    // The adopted plan keeps its stored id and name and is marked for reattaching rather than sent
    // as new.
    EXPECT_TRUE(service->added[0].needsReattach());
}

// A free-space case: answer is the alert button pressed, empty when no alert is expected, and
// after is the step the wizard is on afterwards.
struct SpaceCase {
    const char* what;
    qint64 freeSpace;
    bool available;
    std::optional<int> answer; // the sheet's answer, when one is expected
    Step after;
};

class FreeSpaceCheck : public SetupWizardFixture, public ::testing::WithParamInterface<SpaceCase> { };

TEST_P(FreeSpaceCheck, AsksOnlyWhenTheSelectionIsLargerThanTheKnownFreeSpace)
{
    const SpaceCase& c = GetParam();
    service->answer = destination(c.freeSpace, c.available);
    toFilesSelection();
    // Queued before continuing, because the alert is raised during that call.
    if (c.answer)
        alerts.answerNext(*c.answer);
    wizard->onContinue();
    // The alert's answer reaches the wizard through the event loop.
    settle();
    ASSERT_EQ(alerts.alerts().size(), c.answer ? 1 : 0);
    if (c.answer) {
        EXPECT_EQ(alerts.alerts()[0].messageText,
            QStringLiteral(
                "There is not enough space on the backup destination to store all the files you have selected."));
        EXPECT_EQ(alerts.alerts()[0].buttonTitles, (QStringList { QStringLiteral("OK"), QStringLiteral("Cancel") }));
    }
    EXPECT_EQ(wizard->currentStep(), c.after);
}

// Equal has 4096 free for 4096 selected, so no alert; the OneByteShort cases have 4095 free, and
// OK goes on to the name while Cancel stays on files; Unknown gives 0 bytes but marks them
// unavailable, so no comparison is made.
INSTANTIATE_TEST_SUITE_P(Sizes, FreeSpaceCheck,
    ::testing::Values(SpaceCase { "Equal", fileSize, true, std::nullopt, Step::BackupPlanName },
        SpaceCase { "OneByteShortOk", fileSize - 1, true, OQAlert::NSAlertFirstButtonReturn, Step::BackupPlanName },
        SpaceCase {
            "OneByteShortCancel", fileSize - 1, true, OQAlert::NSAlertSecondButtonReturn, Step::FilesSelection },
        SpaceCase { "Unknown", 0, false, std::nullopt, Step::BackupPlanName }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SetupWizardFixture, NamesAreCheckedAndTheLongestNonLatinNameIsKeptWhole)
{
    toFilesSelection();
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), Step::BackupPlanName);

    // An empty name raises an alert, and the step stays on BackupPlanName.
    nameField()->clear();
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("You must provide a name for your Backup Plan."));

    // With Taken listed, the wizard's name check reports that name as existing.
    mainController.taken = QStringList { QStringLiteral("Taken") };
    nameField()->setText(QStringLiteral("Taken"));
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[1].messageText, QStringLiteral("A backup plan with this name already exists."));
    // The informative text quotes the name in curly quotes.
    EXPECT_TRUE(alerts.alerts()[1].informativeText.contains(QStringLiteral("“Taken”")));
    EXPECT_EQ(wizard->currentStep(), Step::BackupPlanName);

    // An answer about a name typed over since is stale.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQConfirmBackupPlanNameNotification, wizard,
        { { OQBackupPlanName, QStringLiteral("Other") }, { OQBackupPlanNameExists, false } });
    // This answer names Other while the field holds Taken, so it is ignored and the step stays.
    EXPECT_EQ(wizard->currentStep(), Step::BackupPlanName);

    // Typing stops at 50 characters, a letter outside Latin being one.
    const QString fifty = QString(50, QChar(0x0416));
    nameField()->clear();
    nameField()->insert(fifty);
    // The 51st character is refused, leaving the field at exactly fifty.
    nameField()->insert(QString(QChar(0x0416)));
    EXPECT_EQ(nameField()->text(), fifty);
    // The first continue accepts the name and moves to Congratulations, and the second sends the
    // plan.
    wizard->onContinue();
    wizard->onContinue();
    ASSERT_EQ(service->added.size(), 1);
    EXPECT_EQ(service->added[0].name(), fifty);
}

TEST_F(SetupWizardFixture, NothingIsSentWithoutItemsOrWhenTheServiceDies)
{
    continueFromDestination();
    ASSERT_NE(wizard->itemsToBackupPanel(), nullptr);
    // Cancelling the items sheet leaves no inclusions, so the next continue alerts and stays on
    // FilesSelection.
    wizard->itemsToBackupPanel()->onCancel();
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("No Items Selected"));
    EXPECT_EQ(wizard->currentStep(), Step::FilesSelection);

    // When the service dies, the wizard closes without sending; the target still gets its single
    // true.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_TRUE(service->added.isEmpty());
    EXPECT_EQ(target.firstTimeSeen, QList<bool> { true });
}

TEST_F(SetupWizardFixture, ADestinationGoneBeforeDoneKeepsTheWizardOpenWithItsEntries)
{
    toCongratulations();
    // Zero free bytes, then marked disconnected, so the check at Done fails on the connection.
    OQBackupDestinationInfo gone = destination(0);
    gone.setDeviceIsConnected(false);
    service->answer = gone;
    wizard->onContinue();
    settle();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Unable to connect to device"));
    EXPECT_TRUE(service->added.isEmpty());
    // The wizard stays open on Congratulations with its entries, so a later Done can still send.
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(wizard->currentStep(), Step::Congratulations);

    service->answer = destination(1000000);
    // Once connected again, Done sends the plan with the name typed earlier.
    wizard->onContinue();
    ASSERT_EQ(service->added.size(), 1);
    EXPECT_EQ(service->added[0].name(), QStringLiteral("Documents"));
}

TEST_F(SetupWizardFixture, AFailedSendIsLoggedAndTheWizardStillCloses)
{
    toCongratulations();
    service->failingAdd = true;
    // Capturing starts before Done so the logged exception is caught.
    OQLogCapture log;
    wizard->onContinue();
    // The wizard closes even though the send threw.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception caught while adding the backup plan to Ostreld. Exception "
                                            "name:NSPortTimeoutException reason:the service is gone")));
}

TEST_F(SetupWizardFixture, OpeningAgainBringsTheOpenWizardForwardAndKeepsItsTarget)
{
    Closings other;
    // A second open returns the wizard already shown rather than a new one.
    EXPECT_EQ(OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(nullptr, &other, proxy.get()),
        wizard.data());
    wizard->closeWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }));
    EXPECT_EQ(target.firstTimeSeen.size(), 1);
    // The original target gets the only close callback; the target passed to the second open is
    // never called.
    EXPECT_TRUE(other.firstTimeSeen.isEmpty());
}
