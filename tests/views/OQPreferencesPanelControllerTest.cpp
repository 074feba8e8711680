/*
 * Tests the preferences panel controller against a fake background service reached over the
 * session bus. The routine that starts or stops the service is replaced by a lambda that records
 * each request and returns a status chosen by the test. The fixture skips when there is no session
 * bus, connects and opens the panel on demand, finds widgets by object name, and on teardown
 * closes the window and destroys deferred deletions. The tests check that controls follow the
 * service's availability, that changes reach the service, how stop failures are reported, and how
 * the status-item switch posts and follows notifications.
 */
#include "views/OQPreferencesPanelController.h"

#include "helper/OQHelperStatus.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQUserDefaults.h"
#include "support/OQFakeService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The panel over the fake service, with the service control recorded instead of run.
class OQPreferencesPanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake service needs a session bus; without one the test is skipped instead of
        // failing.
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
    }
    void TearDown() override
    {
        // panel is a QPointer and is null if the panel has already been deleted.
        if (panel)
            panel->closeWindow();
        // Pending events are processed first. Objects queued with deleteLater are then destroyed
        // here so they do not outlive the test.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Must run before open() for the panel to find the service running.
    void connect()
    {
        link.start();
        ASSERT_TRUE(link.proxy->connectToDaemon());
    }
    void open()
    {
        // The lambda gets true for a start request and false for a stop request. It records the
        // request and returns whatever status the test set beforehand.
        panel = OQPreferencesPanelController::preferencesPanelController(link.proxy.get(), [this](bool start) {
            requests.append(start);
            return status;
        });
        ASSERT_NE(panel, nullptr);
    }
    // EXPECT rather than ASSERT because this helper returns a value. A missing widget is recorded
    // as a failure, and null is returned.
    template <typename Widget> Widget* widget(const char* name) const
    {
        auto* found = panel->window()->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox* autoDelete() const { return widget<QCheckBox>("autoDeleteSwitch"); }
    QComboBox* logLevel() const { return widget<QComboBox>("ostreldLogLevelButton"); }
    QPushButton* startStop() const { return widget<QPushButton>("startStopOstreldButton"); }
    QCheckBox* hideStatusItem() const { return widget<QCheckBox>("hideQuorvaneSwitch"); }

    static OQGlobalSettingsInfo settings(uint uid, bool autodelete)
    {
        OQGlobalSettingsInfo info;
        info.setUid(uid);
        info.setAutodelete(autodelete);
        return info;
    }

    OQFakeServiceLink link;
    OQAlertResponder alerts;
    QPointer<OQPreferencesPanelController> panel;
    QList<bool> requests;
    int status = 0;
};

// Without connect() the service is down, so the settings are disabled and the button offers a
// restart. Clicking it requests a start.
TEST_F(OQPreferencesPanelControllerTest, WhileTheServiceIsDownOnlyItsRestartIsOffered)
{
    open();
    EXPECT_FALSE(logLevel()->isEnabled());
    EXPECT_FALSE(autoDelete()->isEnabled());
    EXPECT_EQ(startStop()->text(), QStringLiteral("Restart Background Service"));
    // The user's own service needs no administrator: nothing to unlock.
    EXPECT_TRUE(startStop()->isEnabled());
    startStop()->click();
    EXPECT_EQ(requests, QList<bool>({ true }));
}

TEST_F(OQPreferencesPanelControllerTest, FollowsTheServiceAsItComesAndGoes)
{
    // The service state is set before connecting so the panel reads it when opened. Log level 30
    // is expected to show as "Warning".
    link.service->globalSettings.insert(::getuid(), settings(::getuid(), true));
    link.service->serviceLogLevel = 30;
    connect();
    open();
    EXPECT_TRUE(autoDelete()->isEnabled());
    EXPECT_TRUE(autoDelete()->isChecked());
    EXPECT_TRUE(logLevel()->isEnabled());
    EXPECT_EQ(logLevel()->currentText(), QStringLiteral("Warning"));
    EXPECT_EQ(startStop()->text(), QStringLiteral("Stop Background Service"));

    link.stop();
    // The panel learns of the disconnect asynchronously, so the test waits for the button text to
    // change.
    EXPECT_TRUE(QTest::qWaitFor([&] { return startStop()->text() == QStringLiteral("Restart Background Service"); }));
    EXPECT_FALSE(autoDelete()->isEnabled());
    EXPECT_FALSE(logLevel()->isEnabled());
}

TEST_F(OQPreferencesPanelControllerTest, AutoDeleteIsTheServicesSettingOfThisUserOnly)
{
    connect();
    open();
    ASSERT_FALSE(autoDelete()->isChecked());
    autoDelete()->click();
    EXPECT_TRUE(link.service->globalSettings.value(::getuid()).autodelete());

    // Settings for another uid must be ignored. Only those for the current user update the switch.
    panel->globalSettingsUpdatedNotification(settings(::getuid() + 1, false).dictionary());
    EXPECT_TRUE(autoDelete()->isChecked());
    panel->globalSettingsUpdatedNotification(settings(::getuid(), false).dictionary());
    EXPECT_FALSE(autoDelete()->isChecked());
}

TEST_F(OQPreferencesPanelControllerTest, TheLogLevelChosenIsSetOnTheService)
{
    connect();
    open();
    // setCurrentIndex does not emit activated, which fires only on a user's choice, so it is
    // emitted by hand. "Debug" is expected to map to 10.
    logLevel()->setCurrentIndex(logLevel()->findText(QStringLiteral("Debug")));
    emit logLevel()->activated(logLevel()->currentIndex());
    EXPECT_EQ(link.service->serviceLogLevel, 10);
}

TEST_F(OQPreferencesPanelControllerTest, AFailedStopIsShownAndADismissedPasswordRequestIsNot)
{
    connect();
    open();
    // A canceled password request shows no alert. A status past exitBase shows one failure alert.
    // Both clicks request a stop because the service is running.
    status = OQHelperStatus::userCanceled;
    startStop()->click();
    EXPECT_TRUE(alerts.alerts().isEmpty());

    status = OQHelperStatus::exitBase + 1;
    startStop()->click();
    EXPECT_EQ(requests, QList<bool>({ false, false }));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().constFirst().messageText, QStringLiteral("Unable to stop Ostrel Background Service"));
    EXPECT_EQ(alerts.alerts().constFirst().informativeText,
        QStringLiteral("Ostrel Quorvane is unable to stop Ostrel Background Service. Please contact Ostrel Support."));
}

TEST_F(OQPreferencesPanelControllerTest, TheStatusItemSwitchPostsOnceAndFollowsOtherProgramsOnly)
{
    QStringList posts;
    QObject observer;
    // Records the object of every post of the status-item notification, including the panel's own.
    OQDistributedNotificationCenter::defaultCenter()->addObserver(&observer,
        OQPreferencesPanelController::clientHideStatusItemChangedNotification,
        [&](const QString&, const QString& object, const QVariantMap&) { posts.append(object); });
    open();
    ASSERT_FALSE(hideStatusItem()->isChecked());

    hideStatusItem()->click();
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->globalObjectForKey(OQPreferencesPanelController::hideQuorvaneStatusItemKey).toBool());
    // Were the panel to follow its own post, it would now read the value changed behind its back.
    defaults->setObjectInGlobalDomain(false, OQPreferencesPanelController::hideQuorvaneStatusItemKey);
    defaults->synchronize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posts.isEmpty(); }));
    // Lets any further delivery arrive before the posts are counted.
    QTest::qWait(0);
    EXPECT_EQ(posts, QStringList({ QStringLiteral("OstrelQuorvane") }));
    EXPECT_TRUE(hideStatusItem()->isChecked());

    // Another program of the user's says that the value changed.
    OQDistributedNotificationCenter::defaultCenter()->postNotificationName(
        OQPreferencesPanelController::clientHideStatusItemChangedNotification, QStringLiteral("OstrelQuorvaneTray"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hideStatusItem()->isChecked(); }));
    EXPECT_EQ(posts.size(), 2);
}

}
