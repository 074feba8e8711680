/*
 * Exercises the device settings UI. It covers the server controller's protocol choice, SSH key
 * row, field checks and fixed online-disk host, and the folder controller's checks, settings round
 * trip and folder panel. It also checks that OQDeviceUI gives every known device type its
 * controllers and pictures at the requested size. Widgets are found by object name under each
 * controller's settings view. Alerts raised during validation are caught by an OQAlertResponder
 * living at that moment. Where the test runs as root, the folder write check runs in a forked
 * child that has switched to an unprivileged user.
 */
#include "kit/ui/OQDeviceUI.h"

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "kit/ui/OQDeviceController.h"
#include "kit/ui/OQFolderDeviceController.h"
#include "kit/ui/OQServerDeviceController.h"
#include "platform/OQAlertResponder.h"
#include "support/OQTestPrinters.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// problemAsUser uses this number as both the user id and the group id.
constexpr uid_t nobody = 65534;

// Looks up a widget of the given type by object name anywhere under the controller's settings
// view. It returns null when no such widget exists, which lets tests show that a control is
// absent.
template <typename Widget> Widget* child(const OQDeviceController* controller, const char* name)
{
    return controller->settingsView()->findChild<Widget*>(QString::fromLatin1(name));
}

// The problem the controller finds, as the user `uid` would: in a child process running as that user.
// Needed where the test runs as root, for whom every folder is writable.
std::optional<QString> problemAsUser(const OQDeviceController& controller, uid_t uid)
{
    // The privilege drop happens in a forked child, so the test process keeps its own identity.
    // Groups and group id are dropped before the user id, because after setuid the child could no
    // longer change them. Any failure exits with 2.
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(2);
        const std::optional<OQDeviceController::Problem> problem = controller.settingsProblem();
        // Exit codes: 0 means no problem, 1 means the write problem, 3 means any other message.
        _exit(!problem ? 0 : problem->message == QStringLiteral("You cannot write in this folder") ? 1 : 3);
    }
    int status = 0;
    // A failed fork, a failed wait or a child that ended by signal all give "no child", which
    // matches no value the tests expect.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return QStringLiteral("no child");
    // Codes 2 and 3 both fall to the default and read as "another problem".
    switch (WEXITSTATUS(status)) {
    case 0:
        return std::nullopt;
    case 1:
        return QStringLiteral("You cannot write in this folder");
    default:
        return QStringLiteral("another problem");
    }
}

// A typed server is reached by the protocol chosen, FTP unless the settings say otherwise; the online
// disk offers no choice.
TEST(OQServerDeviceController, ATypedServerCarriesItsProtocol)
{
    // An absent protocol and an unknown one ("gopher") both fall back to "ftp". "ftps" and "sftp"
    // are kept.
    const struct {
        const char* given;
        const char* chosen;
    } cases[] = {
        { nullptr, "ftp" },
        { "ftps", "ftps" },
        { "sftp", "sftp" },
        { "gopher", "ftp" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "none");
        // A fresh controller for each case, so a protocol set in an earlier case cannot carry
        // over.
        OQServerDeviceController controller(OQServerDeviceController::Host::Typed);
        QVariantMap given;
        if (c.given)
            given.insert(OQDeviceDestinationProtocol, QString::fromLatin1(c.given));
        controller.setDeviceSettings(given);
        EXPECT_EQ(
            controller.deviceSettings().value(OQDeviceDestinationProtocol).toString(), QString::fromLatin1(c.chosen));
    }
    OQServerDeviceController typed(OQServerDeviceController::Host::Typed);
    auto* protocols = child<QComboBox>(&typed, "protocolChoice");
    // Choosing in the combo box changes the settings read back right away, without another
    // setDeviceSettings.
    protocols->setCurrentIndex(protocols->findData(QStringLiteral("sftp")));
    EXPECT_EQ(typed.deviceSettings().value(OQDeviceDestinationProtocol).toString(), QStringLiteral("sftp"));

    // The Fixed host has no protocol combo box at all, and its settings carry no protocol key.
    OQServerDeviceController onlineDisk(OQServerDeviceController::Host::Fixed);
    EXPECT_EQ(child<QComboBox>(&onlineDisk, "protocolChoice"), nullptr);
    EXPECT_FALSE(onlineDisk.deviceSettings().contains(OQDeviceDestinationProtocol));
}

} // namespace

// With SFTP the view shows the key the service logs in with, asked of the service once, and copies it;
// with the other protocols the row is hidden and the service is not asked.
TEST(OQServerDeviceController, AnSshServerShowsTheServicesLoginKeyToCopy)
{
    class KeyService final : public OQNullDaemonCommands {
    public:
        // The comma operator counts the call first and then returns the key.
        QString serviceSshPublicKey() override { return ++asked, QStringLiteral("ssh-ed25519 AAAAkey ostreld"); }
        int asked = 0;
    } service;
    // The controller reaches the service only through this provider, so the counter sees every
    // request.
    OQServerDeviceController controller(
        OQServerDeviceController::Host::Typed, [&service]() -> OQDaemonCommands* { return &service; });
    // With "ftp" the key row is hidden, and the service has not been asked yet.
    controller.setDeviceSettings({ { OQDeviceDestinationProtocol, QStringLiteral("ftp") } });
    auto* key = child<QLineEdit>(&controller, "serviceKeyField");
    EXPECT_FALSE(key->isVisibleTo(controller.settingsView()));
    EXPECT_EQ(service.asked, 0);

    auto* protocols = child<QComboBox>(&controller, "protocolChoice");
    // Switching to sftp, away to ftps and back to sftp shows the row again. The count stays at 1,
    // so the key is fetched once and kept.
    for (const char* protocol : { "sftp", "ftps", "sftp" })
        protocols->setCurrentIndex(protocols->findData(QString::fromLatin1(protocol)));
    EXPECT_TRUE(key->isVisibleTo(controller.settingsView()));
    EXPECT_TRUE(key->isReadOnly());
    EXPECT_EQ(key->text(), QStringLiteral("ssh-ed25519 AAAAkey ostreld"));
    EXPECT_EQ(service.asked, 1);
    // The copy button puts the field's text, unchanged, on the system clipboard.
    child<QPushButton>(&controller, "copyServiceKeyButton")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key->text());

    // With no service provider, choosing sftp leaves the key field empty.
    OQServerDeviceController withoutService(OQServerDeviceController::Host::Typed);
    withoutService.setDeviceSettings({ { OQDeviceDestinationProtocol, QStringLiteral("sftp") } });
    EXPECT_TRUE(child<QLineEdit>(&withoutService, "serviceKeyField")->text().isEmpty());
}

TEST(OQDeviceUI, EveryKnownDeviceTypeHasOneWithItsOwnTwoControllers)
{
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    // Every class id the factory knows is checked, so a new device type without its UI fails here.
    for (const QString& classId : factory->knownDeviceClassIds()) {
        OQDeviceUI ui(factory->instanceForDeviceClassId(classId));
        SCOPED_TRACE(classId.toStdString());
        EXPECT_FALSE(ui.name().isEmpty());
        EXPECT_FALSE(ui.deviceDescription().isEmpty());
        EXPECT_FALSE(ui.deviceImage().isNull());
        EXPECT_EQ(ui.deviceRank(), ui.device()->deviceRank());
        OQDeviceController* creating = ui.newDeviceController();
        ASSERT_NE(creating, nullptr);
        // newDeviceController must hand back the same object on every call. changeDeviceController
        // must be a different object that is also stable across calls.
        EXPECT_EQ(ui.newDeviceController(), creating) << "the same object on every call";
        ASSERT_NE(ui.changeDeviceController(), nullptr);
        EXPECT_NE(ui.changeDeviceController(), creating);
        EXPECT_EQ(ui.changeDeviceController(), ui.changeDeviceController());
        EXPECT_NE(creating->settingsView(), nullptr);
    }
}

// Each test gets a fresh temporary folder and a fresh folder controller.
class FolderDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before any case runs if the temporary folder could not
        // be made.
        ASSERT_TRUE(folder.isValid());
        // The seeded key belongs to no control. It lets a test see that deviceSettings keeps
        // entries it was given.
        controller.setDeviceSettings({ { QStringLiteral("Seeded"), 7 } });
    }

    // Sets the text of the folder field, as typing into it would.
    void type(const QString& text) { child<QLineEdit>(&controller, "folderField")->setText(text); }

    QTemporaryDir folder;
    OQFolderDeviceController controller;
};

TEST_F(FolderDeviceFixture, RefusesEachUnusableFolderWithItsOwnMessage)
{
    QFile file(folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Blank input counts as no folder because it is trimmed first. A padded path with "/./" is
    // accepted, so the text is trimmed and cleaned before the checks.
    const struct {
        QString typed;
        const char* message;
    } cases[] = {
        { QString(), "No folder chosen" },
        { QStringLiteral("   "), "No folder chosen" },
        { QStringLiteral("relative/folder"), "The folder is not a full path" },
        { folder.filePath(QStringLiteral("missing")), "The folder does not exist" },
        { folder.filePath(QStringLiteral("file")), "This is not a folder" },
        { folder.path(), nullptr },
        { QStringLiteral("  %1/./  ").arg(folder.path()), nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        // A new responder for each case, so the alert list holds only this validation's alerts.
        OQAlertResponder alerts;
        const bool valid = controller.validateSettings();
        EXPECT_EQ(valid, c.message == nullptr);
        if (c.message) {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts()[0].messageText, QString::fromLatin1(c.message));
            EXPECT_EQ(alerts.alerts()[0].buttonTitles, QStringList { QStringLiteral("OK") });
            // The explanation must name the trimmed path the user typed. Blank input has no path
            // to name.
            if (!c.typed.trimmed().isEmpty()) {
                EXPECT_TRUE(alerts.alerts()[0].informativeText.contains(c.typed.trimmed()));
            }
        } else {
            EXPECT_TRUE(alerts.alerts().isEmpty());
        }
    }
}

TEST_F(FolderDeviceFixture, RefusesAFolderTheUserCannotWriteIn)
{
    const QString readOnly = folder.filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkdir(readOnly));
    // The inner folder is made read-only (0555). Its parent is opened to 0755 so another user can
    // reach it.
    ASSERT_EQ(chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    type(readOnly);
    // Root may write anywhere, so the check runs as the unprivileged user instead. Then the folder
    // is opened to everyone (0777) to show the problem goes away.
    if (geteuid() == 0) {
        EXPECT_EQ(problemAsUser(controller, nobody), QStringLiteral("You cannot write in this folder"));
        ASSERT_EQ(chmod(QFile::encodeName(readOnly).constData(), 0777), 0);
        EXPECT_EQ(problemAsUser(controller, nobody), std::nullopt) << "a folder anyone may write in";
    } else {
        // Not running as root, the test's own user already faces the 0555 folder.
        OQAlertResponder alerts;
        EXPECT_FALSE(controller.validateSettings());
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("You cannot write in this folder"));
    }
}

TEST_F(FolderDeviceFixture, SettingsCarryTheCleanFolderTheEncryptionAndWhatTheyWereGiven)
{
    // Expected to become the home path plus "/Backups": the tilde is expanded, ".." is resolved
    // and the trailing slash is dropped.
    type(QStringLiteral("~/Backups/../Backups/"));
    child<QCheckBox>(&controller, "encryptCheckBox")->setChecked(true);
    const QVariantMap settings = controller.deviceSettings();
    EXPECT_EQ(settings.value(OQDeviceMountPath).toString(), QDir::homePath() + QStringLiteral("/Backups"));
    EXPECT_TRUE(settings.value(OQDeviceIsSecure).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("Seeded")).toInt(), 7);

    // Given back, the settings show again as they were.
    OQFolderDeviceController other;
    // Settings given back to a second controller must restore both the field and the check box.
    other.setDeviceSettings(settings);
    EXPECT_EQ(child<QLineEdit>(&other, "folderField")->text(), QDir::homePath() + QStringLiteral("/Backups"));
    EXPECT_TRUE(child<QCheckBox>(&other, "encryptCheckBox")->isChecked());
    child<QCheckBox>(&other, "encryptCheckBox")->setChecked(false);
    // Unchecking the box must reach the settings read back afterwards.
    EXPECT_FALSE(other.deviceSettings().value(OQDeviceIsSecure).toBool());
}

TEST_F(FolderDeviceFixture, TheChooseButtonPutsTheChosenFolderIntoTheField)
{
    QWidget window;
    window.setLayout(new QVBoxLayout);
    // The settings view sits in a shown window before the button is clicked. The panel it opens is
    // expected to be window-modal.
    window.layout()->addWidget(controller.settingsView());
    window.show();
    const QString chosen = folder.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkdir(chosen));

    child<QPushButton>(&controller, "chooseButton")->click();
    QFileDialog* panel = controller.chooseFolderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("chooseFolderPanel"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->setDirectory(folder.path());
    panel->selectFile(chosen);
    // accept is called through QDialog, where it is public, and still reaches the file dialog's
    // own override.
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(child<QLineEdit>(&controller, "folderField")->text(), chosen);
    // The controller drops its panel after it closes. Waiting in the event loop for that ensures
    // the next click opens a fresh panel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.chooseFolderPanel() == nullptr; }));

    // Cancelled, the panel leaves the field as it was.
    child<QPushButton>(&controller, "chooseButton")->click();
    ASSERT_NE(controller.chooseFolderPanel(), nullptr);
    // Rejecting the panel must leave the field showing the earlier choice.
    static_cast<QDialog*>(controller.chooseFolderPanel())->reject();
    EXPECT_EQ(child<QLineEdit>(&controller, "folderField")->text(), chosen);
}

TEST(OQServerDeviceController, NeedsAServerNameOrAddressAndAUserName)
{
    // The host is refused when it has a space, a path, a user part or a port above 65535 (99999).
    // A blank user name is refused too. A name with a port, an IPv4 address and a bracketed IPv6
    // address with a port are all accepted.
    const struct {
        const char* host;
        const char* user;
        const char* message;
    } cases[] = {
        { "", "ann", "No server given" },
        { "ftp example.org", "ann", "The server name is not valid" },
        { "ftp.example.org/backups", "ann", "The server name is not valid" },
        { "ann@ftp.example.org", "ann", "The server name is not valid" },
        { "ftp.example.org:99999", "ann", "The server name is not valid" },
        { "ftp.example.org", " ", "No user name given" },
        { "ftp.example.org", "ann", nullptr },
        { "ftp.example.org:2121", "ann", nullptr },
        { "192.0.2.7", "ann", nullptr },
        { "[2001:db8::7]:21", "ann", nullptr },
    };
    // One controller is reused for every case, with both fields rewritten each time.
    OQServerDeviceController controller(OQServerDeviceController::Host::Typed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        child<QLineEdit>(&controller, "hostField")->setText(QString::fromLatin1(c.host));
        child<QLineEdit>(&controller, "userField")->setText(QString::fromLatin1(c.user));
        const std::optional<OQDeviceController::Problem> problem = controller.settingsProblem();
        // ASSERT rather than EXPECT, so the problem is only read when it exists.
        ASSERT_EQ(problem.has_value(), c.message != nullptr);
        if (problem) {
            EXPECT_EQ(problem->message, QString::fromLatin1(c.message));
        }
    }
}

TEST(OQServerDeviceController, TheOnlineDiskShowsItsOwnHostAndThePasswordStaysOutOfDescriptions)
{
    OQServerDeviceController controller(OQServerDeviceController::Host::Fixed);
    // The online-disk user domain in the settings makes the Fixed controller show that service's
    // host, and the host field is read-only.
    controller.setDeviceSettings({ { OQDeviceDestinationUserDomain, OQKitStrings::internetDiskUserDomain() } });
    QLineEdit* host = child<QLineEdit>(&controller, "hostField");
    EXPECT_EQ(host->text(), OQKitStrings::internetDiskHost());
    EXPECT_TRUE(host->isReadOnly());
    // The user name comes back trimmed ("ann"). The password must come back exactly as typed,
    // spaces included.
    child<QLineEdit>(&controller, "userField")->setText(QStringLiteral(" ann "));
    child<QLineEdit>(&controller, "passwordField")->setText(QStringLiteral(" s3cret word "));
    child<QLineEdit>(&controller, "remoteFolderField")->setText(QStringLiteral("Backups"));
    EXPECT_EQ(child<QLineEdit>(&controller, "passwordField")->echoMode(), QLineEdit::Password);

    const QVariantMap settings = controller.deviceSettings();
    EXPECT_EQ(settings.value(OQDeviceDestinationHost).toString(), OQKitStrings::internetDiskHost());
    EXPECT_EQ(settings.value(OQDeviceDestinationUserName).toString(), QStringLiteral("ann"));
    EXPECT_EQ(settings.value(OQDeviceDestinationPassword).toString(), QStringLiteral(" s3cret word "));
    EXPECT_EQ(settings.value(OQDeviceDestinationFolder).toString(), QStringLiteral("Backups"));
    EXPECT_EQ(settings.value(OQDeviceDestinationUserDomain).toString(), OQKitStrings::internetDiskUserDomain());
    EXPECT_FALSE(controller.settingsProblem().has_value());

    OQBackupPlanInfo plan;
    plan.setDeviceInfo(settings);
    // A plan built from these settings must not reveal the password in its description.
    EXPECT_FALSE(plan.description().contains(QStringLiteral("s3cret")));
}

// Every device's picture comes at the size asked for, on ordinary and double-density screens alike: an
// icon whose largest source is smaller would otherwise draw small in a grid of large icons.
TEST(OQDeviceUI, PicturesComeAtTheSizeAskedFor)
{
    const OQDevicesFactory* factory = OQDevicesFactory::sharedInstance();
    for (const QString& classId : factory->knownDeviceClassIds()) {
        const OQGenericDevicePtr device = factory->instanceForDeviceClassId(classId);
        // Each side is tried at both ratios. For example, 48 at ratio 2.0 must be 96 by 96 pixels,
        // yet still report 48 by 48 device-independent.
        for (const int side : { 16, 48, 64, 128 }) {
            for (const qreal ratio : { 1.0, 2.0 }) {
                SCOPED_TRACE(QStringLiteral("%1 at %2 x%3").arg(classId).arg(side).arg(ratio).toStdString());
                const QPixmap pixmap = OQDeviceUI::pixmapForDevice(*device, side, ratio);
                EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(side, side));
                EXPECT_EQ(pixmap.size(), QSize(int(side * ratio), int(side * ratio)));
            }
        }
        // The plain image of every device is 64 by 64 pixels.
        EXPECT_EQ(OQDeviceUI::imageForDevice(*device).size(), QSize(64, 64));
    }
}
