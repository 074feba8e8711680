/*
 * Tests the panel that edits a backup plan's device settings. Each test opens the panel as a sheet
 * on a shown widget for a plan on a given device. Some tests pass a device controller whose tab,
 * token readiness and account field the test sets. The panel is then closed by Done, Cancel,
 * Escape or the service's death notification. A target records each close report, and alerts are
 * read back from an OQAlertResponder. Only Done hands back new device info; refused settings, an
 * encryption switch or an unusable device keep the panel open, and an authorisation in progress
 * holds Done behind a timer and a Next step.
 */
#include "plans/OQChangeSettingsController.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/ui/OQAuthorizationSteps.h"
#include "kit/ui/OQDeviceController.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Keeps each close report as a pair of the changed flag and the device info, in arrival order.
struct Recorder final : OQChangeSettingsTarget {
    QList<std::pair<bool, QVariantMap>> answers;
    void changeSettingsWillCloseWithChanges(bool changed, const QVariantMap& newDeviceInfo) override
    {
        answers.append({ changed, newDeviceInfo });
    }
};

// A device controller with the authorisation steps of a photo service: its tab, whether a token can be
// requested, and whether its settings (an account name) are usable are the test's to set.
class FakeAuthorizingController final : public OQDeviceController, public OQAuthorizationSteps {
public:
    // The panel learns which tab is current only through the tab queries below, which all read the
    // tab field.
    enum class Tab { First, Authorization, CompleteAuthorization, Users, Properties };

    // The account line edit is the controller's whole view, so the panel's window can find it by
    // its object name, accountField.
    FakeAuthorizingController()
    {
        _accountField = new QLineEdit;
        _accountField->setObjectName(QStringLiteral("accountField"));
        setView(_accountField);
    }

    Tab tab = Tab::Properties;
    // Where leaving the users tab goes: an account authorised before, or a new one.
    Tab afterUsers = Tab::Properties;
    bool tokenReady = false;
    // Counters that show how many times the panel called disableWaitingProgress and
    // saveExistingUsersList.
    int waitingProgressDisabled = 0;
    int usersListsSaved = 0;
    // Set by the panel through setDelegate. Tests call authorizeClicked and newAccountClicked on
    // it, and expect it to be null once the panel is gone.
    OQAuthorizationStepsDelegate* delegate = nullptr;

    // An empty account field is the only problem this controller reports; the tests expect its
    // first string, "No account", as the alert text.
    std::optional<Problem> settingsProblem() const override
    {
        if (_accountField->text().isEmpty())
            return Problem { QStringLiteral("No account"), QStringLiteral("Authorise an account first.") };
        return std::nullopt;
    }

    void setDelegate(OQAuthorizationStepsDelegate* newDelegate) override { delegate = newDelegate; }
    bool firstTabSelected() const override { return tab == Tab::First; }
    void selectFirstTab() override { tab = Tab::First; }
    bool authorizationTabSelected() const override { return tab == Tab::Authorization; }
    bool completeAuthorizationTabSelected() const override { return tab == Tab::CompleteAuthorization; }
    // Leaving the completion step lands on properties, which is how the first Done after
    // authorisation turns into a plain Done step.
    void leaveCompleteAuthorizationTab() override { tab = Tab::Properties; }
    bool usersTabSelected() const override { return tab == Tab::Users; }
    // Goes wherever afterUsers says, so a test can make leaving the users tab lead into
    // authorisation.
    void leaveUsersTab() override { tab = afterUsers; }
    bool propertiesTabSelected() const override { return tab == Tab::Properties; }
    bool canRequestToken() override { return tokenReady; }
    void disableWaitingProgress() override { ++waitingProgressDisabled; }
    void saveExistingUsersList() override { ++usersListsSaved; }

protected:
    // Shows and reads only the "account" key, so a round trip of flickrDevice gives back an equal
    // map.
    void showSettings(const QVariantMap& settings) override
    {
        _accountField->setText(settings.value(QStringLiteral("account")).toString());
    }
    void readSettings(QVariantMap& settings) const override
    {
        settings.insert(QStringLiteral("account"), _accountField->text());
    }

private:
    QLineEdit* _accountField;
};

using Tab = FakeAuthorizingController::Tab;

class OQChangeSettingsControllerTest : public ::testing::Test {
protected:
    void SetUp() override { parent.show(); }

    // A plan with a fixed id and name; the name is what the panel shows in backupNameTextField.
    OQBackupPlanInfo planOn(const QVariantMap& deviceInfo) const
    {
        OQBackupPlanInfo plan;
        plan.setId(QStringLiteral("PLAN-1"));
        plan.setName(QStringLiteral("Family photos"));
        plan.setDeviceInfo(deviceInfo);
        return plan;
    }
    // Folder device info with encryption off; the tests pass temporary directories as the folder,
    // so the folder exists.
    QVariantMap folderDevice(const QString& folder) const
    {
        return { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, folder },
            { OQDeviceIsSecure, false } };
    }
    QVariantMap flickrDevice() const
    {
        return { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId },
            { QStringLiteral("account"), QStringLiteral("ann") },
            { OQDeviceFlickrPhotosetName, QStringLiteral("Family photos") } };
    }

    // Opens the panel for a plan on this device info, using the given device controller when one
    // is passed; the asserts stop the test if no sheet panel came back.
    void open(const QVariantMap& deviceInfo, OQDeviceController* controller = nullptr)
    {
        panel = OQChangeSettingsController::changeSettingsForBackupPlan(
            planOn(deviceInfo), &parent, &target, {}, controller);
        ASSERT_TRUE(panel);
        ASSERT_TRUE(panel->isSheet());
    }
    // Finds a widget by object name anywhere in the panel's window. A missing widget is flagged as
    // a failure without aborting, so the caller still gets null back.
    template <typename Widget = QWidget> Widget* child(const char* name) const
    {
        auto* widget = panel->window()->findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QPushButton* doneButton() const { return child<QPushButton>("doneButton"); }
    bool closed()
    {
        // Processes events for up to 5000 ms until the panel object is destroyed and the QPointer
        // turns null.
        return QTest::qWaitFor([&] { return panel.isNull(); }, 5000);
    }

    QWidget parent;
    Recorder target;
    // Every alert raised during a test is read back from here.
    OQAlertResponder alerts;
    // A real directory for the folder device, so a missing folder is never what stops Done.
    QTemporaryDir destination;
    QPointer<OQChangeSettingsController> panel;
};

} // namespace

TEST_F(OQChangeSettingsControllerTest, DoneHandsBackTheNewSettingsAndEveryOtherWayOfClosingNothing)
{
    const struct {
        const char* how;
        std::function<void(OQChangeSettingsController*)> close;
        bool changed;
    } cases[] = {
        { "Done", [](OQChangeSettingsController* panel) { panel->onDone(); }, true },
        { "Cancel", [](OQChangeSettingsController* panel) { panel->onCancel(); }, false },
        { "Escape", [](OQChangeSettingsController* panel) { panel->window()->reject(); }, false },
        { "the service going away",
            [](OQChangeSettingsController*) {
                // The death notification closes the panel without any call being made on it.
                OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
            },
            false },
    };
    // A second existing folder, typed in before closing; only Done carries it back.
    QTemporaryDir otherFolder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        target.answers.clear();
        open(folderDevice(destination.path()));
        EXPECT_EQ(child<QLabel>("backupNameTextField")->text(), QStringLiteral("Family photos"));
        EXPECT_FALSE(child<QLabel>("deviceImageView")->pixmap().isNull());
        EXPECT_EQ(doneButton()->text(), QStringLiteral("Done"));
        // Changes the folder before closing, so the expected info tells a Done result apart from
        // one that kept the plan's settings.
        child<QLineEdit>("folderField")->setText(otherFolder.path());

        c.close(panel);
        ASSERT_TRUE(closed());
        ASSERT_EQ(target.answers.size(), 1);
        EXPECT_EQ(target.answers[0].first, c.changed);
        // Done expects the folder device on the new path; every other way of closing expects an
        // empty map.
        const QVariantMap expected = c.changed ? folderDevice(otherFolder.path()) : QVariantMap();
        EXPECT_EQ(target.answers[0].second, expected);
    }
    // None of these ways of closing raised an alert.
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(OQChangeSettingsControllerTest, SettingsTheDeviceRefusesKeepThePanelOpenWithItsAlert)
{
    // The third case empties this controller's account field, which makes settingsProblem report
    // "No account".
    FakeAuthorizingController unauthorised;
    const struct {
        const char* what;
        QVariantMap deviceInfo;
        OQDeviceController* controller;
        // Emptied before Done.
        const char* field;
        const char* alert;
    } cases[] = {
        { "no folder", folderDevice(destination.path()), nullptr, "folderField", "No folder chosen" },
        { "no server",
            { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
                { OQDeviceDestinationHost, QStringLiteral("ftp.example.org") },
                { OQDeviceDestinationUserName, QStringLiteral("ann") } },
            nullptr, "hostField", "No server given" },
        { "no account", flickrDevice(), &unauthorised, "accountField", "No account" },
    };
    // Each case empties one required field and presses Done. It expects one more alert, shown as a
    // sheet, the panel still open and no report; Cancel then closes the panel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.deviceInfo, c.controller);
        child<QLineEdit>(c.field)->clear();
        // Counted before Done, since alerts build up across cases in the fixture's responder.
        const qsizetype alertsBefore = alerts.alerts().size();
        panel->onDone();
        ASSERT_EQ(alerts.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(alerts.alerts().constLast().messageText, QString::fromUtf8(c.alert));
        EXPECT_TRUE(alerts.alerts().constLast().isSheet);
        EXPECT_FALSE(panel.isNull());
        EXPECT_TRUE(target.answers.isEmpty());
        panel->onCancel();
        ASSERT_TRUE(closed());
        // Clears Cancel's report so the next case starts with no answers.
        target.answers.clear();
    }
}

TEST_F(OQChangeSettingsControllerTest, TheEncryptionOfAStoredBackupCannotBeSwitched)
{
    // Runs once for a plain folder and once for an encrypted one. Flipping the check box makes
    // Done refuse; flipping it back lets Done close with the stored setting.
    for (const bool secure : { false, true }) {
        SCOPED_TRACE(secure ? "encrypted" : "plain");
        QVariantMap deviceInfo = folderDevice(destination.path());
        deviceInfo.insert(OQDeviceIsSecure, secure);
        open(deviceInfo);
        auto* encrypt = child<QCheckBox>("encryptCheckBox");
        EXPECT_EQ(encrypt->isChecked(), secure);
        // Sets the box against the stored value, e.g. checks encryption on a plain backup.
        encrypt->setChecked(!secure);
        panel->onDone();
        ASSERT_FALSE(alerts.alerts().isEmpty());
        EXPECT_EQ(
            alerts.alerts().constLast().messageText, QStringLiteral("The encryption of a backup cannot be changed"));
        EXPECT_FALSE(panel.isNull());
        // Restoring the stored value lets the next Done succeed with no other change.
        encrypt->setChecked(secure);
        panel->onDone();
        ASSERT_TRUE(closed());
        ASSERT_EQ(target.answers.size(), 1);
        // The reported secure flag equals the stored one in both runs.
        EXPECT_EQ(target.answers[0].second.value(OQDeviceIsSecure).toBool(), secure);
        target.answers.clear();
    }
}

TEST_F(OQChangeSettingsControllerTest, TheAccountPasswordIsNeverShownAndGoesBackOnlyWhenRetyped)
{
    // A password that must never appear in the field or in the log.
    const QString stored = QStringLiteral("st0red-s3cret");
    const QVariantMap server { { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
        { OQDeviceDestinationHost, QStringLiteral("ftp.example.org:2121") },
        { OQDeviceDestinationProtocol, QStringLiteral("ftp") }, { OQDeviceDestinationUserName, QStringLiteral("ann") },
        { OQDeviceDestinationPassword, stored }, { OQDeviceDestinationFolder, QStringLiteral("backups") },
        { OQDeviceIsSecure, false } };
    // One run leaves the field empty and one types a new password; in both, the field starts empty
    // and masked.
    for (const char* typed : { "", "n3w pass" }) {
        SCOPED_TRACE(typed);
        OQLogCapture log;
        open(server);
        auto* password = child<QLineEdit>("passwordField");
        EXPECT_TRUE(password->text().isEmpty());
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        password->setText(QString::fromUtf8(typed));
        panel->onDone();
        ASSERT_TRUE(closed());
        ASSERT_EQ(target.answers.size(), 1);
        // With nothing typed, the reported info has no password key at all; with a new password
        // typed, it carries that password.
        QVariantMap expected = server;
        if (*typed)
            expected.insert(OQDeviceDestinationPassword, QString::fromUtf8(typed));
        else
            expected.remove(OQDeviceDestinationPassword);
        EXPECT_EQ(target.answers[0].second, expected);
        // The log is captured per case from before opening, so neither password appeared at any
        // point.
        EXPECT_FALSE(log.contains(stored));
        EXPECT_FALSE(log.contains(QStringLiteral("n3w pass")));
        target.answers.clear();
    }
}

TEST_F(OQChangeSettingsControllerTest, DoneWaitsForTheAuthorisationAndLeadsThroughItsSteps)
{
    FakeAuthorizingController flickr;
    // Starts on the authorisation tab, so the panel opens already waiting.
    flickr.tab = Tab::Authorization;
    open(flickrDevice(), &flickr);
    // The panel registered itself as the controller's delegate while opening.
    ASSERT_NE(flickr.delegate, nullptr);
    EXPECT_EQ(doneButton()->text(), QStringLiteral("Next"));
    EXPECT_FALSE(doneButton()->isEnabled());
    // While waiting, the button reads Next and is disabled, and a 3000 ms timer polls the
    // controller.
    ASSERT_NE(panel->flickrAuthorizationTimer(), nullptr);
    EXPECT_TRUE(panel->flickrAuthorizationTimer()->isActive());
    EXPECT_EQ(panel->flickrAuthorizationTimer()->interval(), 3000);

    // The timer finds the authorisation done only on the completion step with a token to be had.
    const struct {
        Tab tab;
        bool tokenReady;
    } notYet[] = { { Tab::Authorization, true }, { Tab::CompleteAuthorization, false } };
    // Neither the authorisation tab with a token ready nor the completion tab without one ends the
    // wait, so the timer stays.
    for (const auto& c : notYet) {
        flickr.tab = c.tab;
        flickr.tokenReady = c.tokenReady;
        // Calls the timer's handler directly instead of waiting 3000 ms.
        panel->authorizationTimer();
        EXPECT_FALSE(doneButton()->isEnabled());
        EXPECT_NE(panel->flickrAuthorizationTimer(), nullptr);
    }
    // On the completion tab with a token ready, the handler enables the button, drops the timer
    // and turns off the waiting progress exactly once.
    flickr.tokenReady = true;
    panel->authorizationTimer();
    EXPECT_TRUE(doneButton()->isEnabled());
    EXPECT_EQ(panel->flickrAuthorizationTimer(), nullptr);
    EXPECT_EQ(flickr.waitingProgressDisabled, 1);

    // The first Done only leaves the completion step for properties and relabels the button;
    // nothing is reported.
    panel->onDone();
    EXPECT_EQ(flickr.tab, Tab::Properties);
    EXPECT_EQ(doneButton()->text(), QStringLiteral("Done"));
    EXPECT_TRUE(doneButton()->isEnabled());
    EXPECT_TRUE(target.answers.isEmpty()) << "the panel stays open on the step";

    // The second Done closes with the settings read back from the controller, after the users list
    // was saved once.
    panel->onDone();
    ASSERT_TRUE(closed());
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_TRUE(target.answers[0].first);
    EXPECT_EQ(target.answers[0].second, flickrDevice());
    EXPECT_EQ(flickr.usersListsSaved, 1);
    EXPECT_EQ(flickr.delegate, nullptr) << "the panel is gone";
}

// A plan whose account was revoked is authorised again from the panel.
TEST_F(OQChangeSettingsControllerTest, AnAuthorisationStartedInThePanelIsWaitedForToo)
{
    // Each case starts on a tab where Done is enabled and no timer runs. It then enters
    // authorisation in one of three ways: the authorise button, a new account, or Done on the
    // users tab when leaving that tab leads to authorisation.
    const struct {
        const char* how;
        Tab start;
        std::function<void(OQChangeSettingsController*, FakeAuthorizingController&)> act;
    } cases[] = {
        { "authorise", Tab::First,
            [](OQChangeSettingsController*, FakeAuthorizingController& flickr) {
                flickr.tab = Tab::Authorization;
                flickr.delegate->authorizeClicked();
            } },
        { "a new account", Tab::Users,
            [](OQChangeSettingsController*, FakeAuthorizingController& flickr) {
                flickr.tab = Tab::Authorization;
                flickr.delegate->newAccountClicked();
            } },
        { "Done on the accounts without one", Tab::Users,
            [](OQChangeSettingsController* panel, FakeAuthorizingController& flickr) {
                flickr.afterUsers = Tab::Authorization;
                panel->onDone();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        FakeAuthorizingController flickr;
        flickr.tab = c.start;
        open(flickrDevice(), &flickr);
        EXPECT_TRUE(doneButton()->isEnabled());
        EXPECT_EQ(panel->flickrAuthorizationTimer(), nullptr);
        // Each action puts the controller on the authorisation tab before notifying the panel or
        // pressing Done, so the panel finds a wait to start.
        c.act(panel, flickr);
        EXPECT_EQ(doneButton()->text(), QStringLiteral("Next"));
        EXPECT_FALSE(doneButton()->isEnabled());
        ASSERT_NE(panel->flickrAuthorizationTimer(), nullptr);
        EXPECT_TRUE(panel->flickrAuthorizationTimer()->isActive());
        // Cancel during the wait still closes the panel and reports no change.
        panel->onCancel();
        ASSERT_TRUE(closed());
        ASSERT_EQ(target.answers.size(), 1);
        EXPECT_FALSE(target.answers[0].first);
        target.answers.clear();
    }
}

TEST_F(OQChangeSettingsControllerTest, AnUnusableDeviceInfoLeavesOnlyCancel)
{
    OQLogCapture log;
    // A class id no factory knows, plus a password to check that the log hides it.
    open({ { OQDeviceClassId, QStringLiteral("NO-SUCH-DEVICE") },
        { OQDeviceDestinationPassword, QStringLiteral("pw1") } });
    // No device controller is made and Done is disabled, leaving Cancel as the only way out.
    EXPECT_EQ(panel->changeDeviceController(), nullptr);
    EXPECT_FALSE(doneButton()->isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to create a device for info")));
    EXPECT_TRUE(log.contains(QStringLiteral("OQDeviceDestinationPassword = <hidden>")));
    EXPECT_FALSE(log.contains(QStringLiteral("pw1")));
    // Done does nothing here: the panel stays open and no report is made.
    panel->onDone();
    EXPECT_FALSE(panel.isNull());
    panel->onCancel();
    ASSERT_TRUE(closed());
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_FALSE(target.answers[0].first);
}

TEST_F(OQChangeSettingsControllerTest, ATargetIsRequired)
{
    try {
        // A null target throws an OQException whose reason holds the failed assertion's text; the
        // test fails if nothing is thrown.
        OQChangeSettingsController::changeSettingsForBackupPlan(planOn(flickrDevice()), nullptr, nullptr);
        FAIL() << "no assertion";
    } catch (const OQException& exception) {
        EXPECT_TRUE(exception.reason().contains(QStringLiteral(
            "inTarget && [inTarget respondsToSelector:@selector(changeSettingsWillCloseWithChanges:newDeviceInfo:)]")));
    }
}
