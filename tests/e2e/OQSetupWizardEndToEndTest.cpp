/*
 * Drives a client's plan setup wizard through its widgets, once for a plain folder destination and
 * once for an encrypted one. SetUp starts the client and fills the source with a short text file
 * and a 200000-byte random file. The test goes through destination, password, items, name and
 * congratulations. It then waits for the plan's row in the main controller to report a completed
 * backup, restores the photo with the control tool, and compares the bytes. TearDown closes any
 * wizard still open before stopping the client.
 */
#include "e2e/OQClientOfRealService.h"
#include "e2e/OQTestBus.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQDeviceUI.h"
#include "plans/OQBackupPlanSetupPanelController.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "plans/OQSelectItemsToBackupController.h"
#include "platform/OQAlertResponder.h"
#include "support/OQTestTree.h"
#include "views/OQBackupPlanViewController.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Whether the destination is encrypted, and the name the plan is given.
struct WizardCase {
    // When set, the encrypt box is checked, and the wizard then asks for a password before the
    // items sheet.
    bool encrypted;
    const char* name;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const WizardCase& wizardCase, std::ostream* out)
{
    *out << (wizardCase.encrypted ? "encrypted" : "plain");
}

// The setup wizard of a client whose service is the real ostreld on a private bus, driven through its
// widgets as a user would, with the real main controller answering its questions and listing the plan.
class OQSetupWizardEndToEndTest : public ::testing::TestWithParam<WizardCase>, protected OQClientOfRealService {
protected:
    void SetUp() override
    {
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(startClient());
        oqWriteFile(_source.filePath(QStringLiteral("notes/todo.txt")), "buy milk");
        oqWriteFile(_source.filePath(QStringLiteral("photos/one.raw")), oqRandomBytes(200000, 7));
    }

    void TearDown() override
    {
        // A wizard left open by a failed assertion is closed before the client goes.
        if (OQBackupPlanSetupPanelController* wizard = OQBackupPlanSetupPanelController::sharedPanel())
            wizard->closeWindow();
        stopClient();
    }

    // Fifteen seconds is enough for widget steps; the wait for the first backup passes 60000
    // instead.
    static bool waitFor(const std::function<bool()>& condition, int timeout = 15000)
    {
        return QTest::qWaitFor(condition, timeout);
    }

    OQBackupPlanViewController* row(const QString& name) const
    {
        // The first row whose plan has this name; null while the plan is not yet listed.
        for (OQBackupPlanViewController* row : _controller->backupPlanViewControllers()) {
            if (row->backupPlanName() == name)
                return row;
        }
        return nullptr;
    }

    QString rowStatus(const QString& name) const
    {
        OQBackupPlanViewController* found = row(name);
        // An unlisted plan reads as an empty status, so the waits below keep polling instead of
        // crashing.
        return found ? found->backupPlanView()->findChild<QLabel*>(QStringLiteral("backupStatus"))->text() : QString();
    }

    static void chooseFolderDestination(OQBackupPlanSetupPanelController* wizard, const QString& folder, bool encrypted)
    {
        OQDestinationSelectionController* step = wizard->destinationSelection();
        // selectDevice is called for every instance of the folder device class, not just the
        // first.
        for (std::size_t index = 0; index < step->pluginInstances().size(); ++index) {
            if (step->pluginInstances()[index]->device()->classId() == OQDevicesFactory::FolderDeviceClassId)
                step->selectDevice(int(index));
        }
        // The folder field and the encrypt box are found in the selected device's settings view by
        // their object names.
        QWidget* settings = step->selectedDevice()->newDeviceController()->settingsView();
        settings->findChild<QLineEdit*>(QStringLiteral("folderField"))->setText(folder);
        settings->findChild<QCheckBox*>(QStringLiteral("encryptCheckBox"))->setChecked(encrypted);
    }

    static void typePassword(OQBackupPlanSetupPanelController* wizard, const QString& password)
    {
        QDialog* panel = nullptr;
        // The password panel appears only after Continue has been handled, so the test waits until
        // it is visible. Both fields get the same text so that they match.
        ASSERT_TRUE(waitFor([&] {
            panel = wizard->window()->findChild<QDialog*>(QStringLiteral("passwordPanel"));
            return panel && panel->isVisible();
        }));
        panel->findChild<QLineEdit*>(QStringLiteral("enterPasswordField"))->setText(password);
        panel->findChild<QLineEdit*>(QStringLiteral("confirmPasswordField"))->setText(password);
        panel->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Ok)->click();
    }

    QTemporaryDir _source;
    QTemporaryDir _destination;
    QTemporaryDir _restored;
    OQAlertResponder _alerts;
};

} // namespace

TEST_P(OQSetupWizardEndToEndTest, APlanMadeInTheWizardIsBackedUpAndRestoresTheSameBytes)
{
    const WizardCase& c = GetParam();
    const QString name = QString::fromUtf8(c.name);
    OQBackupPlanSetupPanelController* wizard = OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(
        nullptr, _controller.get(), _proxy.get());
    ASSERT_NE(wizard, nullptr);
    // The QPointer becomes null once the wizard object is destroyed, which is how the test tells
    // that Done closed it.
    const QPointer<OQBackupPlanSetupPanelController> open = wizard;

    // The first Continue must land on destination selection.
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), OQBackupPlanSetupPanelController::Step::DestinationSelection);
    chooseFolderDestination(wizard, _destination.path(), c.encrypted);
    wizard->onContinue();
    if (c.encrypted)
        typePassword(wizard, QStringLiteral("correct horse battery"));
    // The items sheet opens only once the destination, and for the encrypted case the password,
    // has been accepted.
    ASSERT_TRUE(waitFor([&] { return wizard->itemsToBackupPanel() != nullptr; })) << "the items sheet opens";
    EXPECT_EQ(wizard->currentStep(), OQBackupPlanSetupPanelController::Step::FilesSelection);

    // The folder is handed straight to the folders controller, with no file dialog in between.
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(_source.path());
    folder->setName(QStringLiteral("source"));
    wizard->itemsToBackupPanel()->foldersToBackupController()->setSelectedFolders({ folder });
    wizard->itemsToBackupPanel()->onDone();
    ASSERT_EQ(wizard->itemsSelection()->inclusions().size(), 1);

    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), OQBackupPlanSetupPanelController::Step::BackupPlanName);
    wizard->window()->findChild<QLineEdit*>(QStringLiteral("backupPlanNameField"))->setText(name);
    wizard->onContinue();
    ASSERT_EQ(wizard->currentStep(), OQBackupPlanSetupPanelController::Step::Congratulations);
    wizard->onContinue();
    // gtest builds this message only when the expectation fails, so the first alert exists
    // whenever it is read.
    EXPECT_TRUE(_alerts.alerts().isEmpty()) << _alerts.alerts().constFirst().messageText.toStdString();
    ASSERT_TRUE(waitFor([&] { return open.isNull(); })) << "Done closes the wizard";

    // The first backup of the new plan can take up to a minute. If it fails, the last status seen
    // is shown.
    ASSERT_TRUE(waitFor([&] { return rowStatus(name) == QLatin1String("Backup completed"); }, 60000))
        << rowStatus(name).toStdString();
    const QString planId = row(name)->backupPlanInfo().id();
    const QString file = _source.filePath(QStringLiteral("photos/one.raw"));
    // The single file is restored into the target folder under its own name, one.raw, which is
    // where it is opened below.
    const OQControlRun restored
        = oqRunControl(_bus, { QStringLiteral("restore"), planId, file, QStringLiteral("--to"), _restored.path() });
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    QFile original(file);
    QFile copy(_restored.filePath(QStringLiteral("one.raw")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
    EXPECT_EQ(copy.readAll(), original.readAll());
}

// Test names come from the lambda as Plain or Encrypted, because gtest accepts only letters,
// digits and underscores in them, and the second case's name would not qualify.
INSTANTIATE_TEST_SUITE_P(Destinations, OQSetupWizardEndToEndTest,
    ::testing::Values(WizardCase { false, "Documents" },
        // The longest name, in letters that are not Latin.
        WizardCase { true, "Резервная копия документов и фотографий семьи Иван" }),
    [](const auto& info) { return info.param.encrypted ? std::string("Encrypted") : std::string("Plain"); });
