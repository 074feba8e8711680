/*
 * Drives the photo-service device controllers through their own widgets. FakeAccounts answers the
 * daemon's authorisation commands from public fields, Delegate counts button callbacks, and
 * Browser collects the https URLs that QDesktopServices would open. The fixture connects all three
 * before each test and removes the URL handler afterwards. The Flickr tests walk the controller
 * through its tabs: first, authorisation, complete-authorisation, users and properties. Shorter
 * tests cover Shutterfly field checks and the controllers OQDeviceUI hands out.
 */
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "kit/ui/OQDeviceUI.h"
#include "kit/ui/OQFlickrDeviceController.h"
#include "kit/ui/OQShutterflyDeviceController.h"
#include "platform/OQException.h"
#include "support/OQTestPrinters.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using Step = OQFlickrDeviceController::Step;

// The service's side of an authorisation, as the test sets it.
class FakeAccounts final : public OQNullDaemonCommands {
public:
    // beginFlickrAuthorization returns this page, and the tests expect the controller to open
    // exactly it in the browser.
    QUrl page = QUrl(QStringLiteral("https://www.flickr.com/services/oauth/authorize?oauth_token=rt&perms=write"));
    bool reachable = true;
    bool granted = false;
    QList<FlickrAccount> known;

    QUrl beginFlickrAuthorization() override
    {
        // When unreachable, it throws an OQException with a D-Bus error name, which the controller
        // must turn into a visible problem on the first tab.
        if (!reachable)
            throw OQException(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no Flickr"));
        return page;
    }
    bool isFlickrAuthorizationGranted() override { return granted; }
    // Each completed authorisation adds its account to known, so an empty known list after a test
    // shows completion was never requested.
    FlickrAccount completeFlickrAuthorization() override
    {
        const FlickrAccount account { QStringLiteral("12037949754@N01"), QStringLiteral("kelda") };
        known.append(account);
        return account;
    }
    QList<FlickrAccount> flickrAccounts() override { return known; }
};

class Delegate final : public OQAuthorizationStepsDelegate {
public:
    int authorizeClicks = 0;
    int newAccountClicks = 0;
    void authorizeClicked() override { ++authorizeClicks; }
    void newAccountClicked() override { ++newAccountClicks; }
};

// The URL handler is registered by slot name, so open must be a real slot; that needs Q_OBJECT and
// the moc include at the end of the file.
class Browser final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class OQFlickrDeviceControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered before each test and removed in TearDown, so no later test sends URLs to a
        // destroyed Browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &_browser, "open");
        _controller.setDelegate(&_delegate);
        _controller.setDeviceSettings({ { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId } });
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // Widgets are found by objectName under settingsView, so renaming a widget in the controller
    // breaks these lookups.
    template <typename Widget> Widget* child(const char* name) const
    {
        return _controller.settingsView()->findChild<Widget*>(QString::fromLatin1(name));
    }
    void click(const char* button) { child<QPushButton>(button)->click(); }

    FakeAccounts _service;
    Delegate _delegate;
    Browser _browser;
    // Declared last, so the controller is built after the service and destroyed before it; the
    // lambda returns the service pointer each time the controller asks.
    OQFlickrDeviceController _controller { [this] { return &_service; } };
};

TEST_F(OQFlickrDeviceControllerTest, AuthorisesAnAccountInTheBrowser)
{
    EXPECT_TRUE(_controller.firstTabSelected());
    EXPECT_TRUE(_controller.authorizationTabSelected());
    EXPECT_TRUE(child<QPushButton>("usersButton")->isHidden());
    // A fresh Flickr device has no account yet, so the controller reports a settings problem from
    // the start.
    EXPECT_TRUE(_controller.settingsProblem().has_value());

    click("authorizeButton");
    EXPECT_EQ(_browser.opened, QList { _service.page });
    EXPECT_EQ(_delegate.authorizeClicks, 1);
    EXPECT_TRUE(_controller.completeAuthorizationTabSelected());
    EXPECT_FALSE(_controller.authorizationTabSelected());
    // canRequestToken reads the service's grant flag each time it is asked, so setting granted
    // below flips it with no other call.
    EXPECT_FALSE(_controller.canRequestToken());

    _service.granted = true;
    EXPECT_TRUE(_controller.canRequestToken());
    _controller.disableWaitingProgress();
    // Leaving the complete-authorisation tab after a grant completes the authorisation, fills the
    // account label and moves on to the properties tab.
    _controller.leaveCompleteAuthorizationTab();
    ASSERT_TRUE(_controller.propertiesTabSelected());
    EXPECT_EQ(child<QLabel>("accountLabel")->text(), QStringLiteral("kelda"));
    EXPECT_EQ(_controller.settingsProblem()->message, QStringLiteral("No photoset name given"));

    // Surrounding spaces are trimmed before the name is stored, and a non-empty name clears the
    // problem.
    child<QLineEdit>("photosetField")->setText(QStringLiteral(" Summer 2026 "));
    EXPECT_FALSE(_controller.settingsProblem().has_value());
    const QVariantMap settings = _controller.deviceSettings();
    EXPECT_EQ(settings.value(OQDeviceFlickrUserId).toString(), QStringLiteral("12037949754@N01"));
    EXPECT_EQ(settings.value(OQDeviceFlickrUserName).toString(), QStringLiteral("kelda"));
    EXPECT_EQ(settings.value(OQDeviceFlickrPhotosetName).toString(), QStringLiteral("Summer 2026"));
    EXPECT_EQ(settings.value(OQDeviceClassId).toString(), OQDevicesFactory::FlickrDeviceClassId);
}

TEST_F(OQFlickrDeviceControllerTest, AnAuthorisationThatFailsStartsOver)
{
    _service.reachable = false;
    // The throw inside beginFlickrAuthorization leaves the controller on the first tab, shows
    // problemLabel and opens no page.
    click("authorizeButton");
    EXPECT_TRUE(_controller.firstTabSelected());
    EXPECT_FALSE(child<QLabel>("problemLabel")->isHidden());
    EXPECT_TRUE(_browser.opened.isEmpty());

    // The user comes back without having consented.
    _service.reachable = true;
    click("authorizeButton");
    // Leaving the complete tab without a grant sends the user back to the first tab, with no
    // account stored and a problem still reported.
    _controller.leaveCompleteAuthorizationTab();
    EXPECT_TRUE(_controller.firstTabSelected());
    EXPECT_TRUE(_service.known.isEmpty());
    EXPECT_TRUE(_controller.settingsProblem().has_value());
}

TEST_F(OQFlickrDeviceControllerTest, OffersTheAccountsAuthorisedBefore)
{
    _service.known
        = { { QStringLiteral("1@N01"), QStringLiteral("ann") }, { QStringLiteral("2@N01"), QStringLiteral("bob") } };
    _controller.selectFirstTab();
    // The users button appears only when the service already knows accounts; with none, it stays
    // hidden.
    ASSERT_FALSE(child<QPushButton>("usersButton")->isHidden());
    click("usersButton");
    ASSERT_TRUE(_controller.usersTabSelected());
    auto* users = child<QListWidget>("usersList");
    ASSERT_EQ(users->count(), 2);
    // Row 1 is the second account, so its id, not the first's, must end up in the settings.
    users->setCurrentRow(1);
    _controller.leaveUsersTab();
    ASSERT_TRUE(_controller.propertiesTabSelected());
    EXPECT_EQ(_controller.deviceSettings().value(OQDeviceFlickrUserId).toString(), QStringLiteral("2@N01"));

    _controller.selectFirstTab();
    click("usersButton");
    // Asking for a new account from the users tab tells the delegate and goes straight to the
    // complete-authorisation tab.
    click("newAccountButton");
    EXPECT_EQ(_delegate.newAccountClicks, 1);
    EXPECT_TRUE(_controller.completeAuthorizationTabSelected());
}

TEST_F(OQFlickrDeviceControllerTest, APlanNotAuthorizedIsAuthorisedAgain)
{
    const QVariantMap plan { { OQDeviceClassId, OQDevicesFactory::FlickrDeviceClassId },
        { OQDeviceFlickrUserId, QStringLiteral("2@N01") }, { OQDeviceFlickrUserName, QStringLiteral("bob") },
        { OQDeviceFlickrPhotosetName, QStringLiteral("Holiday") } };
    // A plan with a user and a photoset opens on the properties tab with nothing to fix.
    _controller.setDeviceSettings(plan);
    EXPECT_TRUE(_controller.propertiesTabSelected());
    EXPECT_FALSE(_controller.settingsProblem().has_value());

    QVariantMap refused = plan;
    refused.insert(OQDeviceNotAuthorized, true);
    // The same plan marked not authorised goes back to the first tab. After a new grant the flag
    // is dropped from the settings and the photoset name is kept.
    _controller.setDeviceSettings(refused);
    EXPECT_TRUE(_controller.firstTabSelected());
    click("authorizeButton");
    _service.granted = true;
    _controller.leaveCompleteAuthorizationTab();
    const QVariantMap settings = _controller.deviceSettings();
    EXPECT_FALSE(settings.contains(OQDeviceNotAuthorized));
    EXPECT_EQ(settings.value(OQDeviceFlickrPhotosetName).toString(), QStringLiteral("Holiday"));
}

// The password is stored as entered, spaces included, while a user name made only of spaces counts
// as missing.
TEST(OQShutterflyDeviceControllerTest, TakesTheAccountsNameAndPassword)
{
    OQShutterflyDeviceController controller;
    controller.setDeviceSettings({ { OQDeviceDestinationUserName, QStringLiteral("kelda@example.org") },
        { OQDeviceDestinationPassword, QStringLiteral(" pass word ") } });
    EXPECT_FALSE(controller.settingsProblem().has_value());
    EXPECT_EQ(controller.deviceSettings().value(OQDeviceDestinationPassword).toString(), QStringLiteral(" pass word "));
    controller.settingsView()->findChild<QLineEdit*>(QStringLiteral("userField"))->setText(QStringLiteral("  "));
    EXPECT_EQ(controller.settingsProblem()->message, QStringLiteral("No user name given"));
}

TEST(OQPhotoDeviceUITest, HandsOutEachPhotoServicesController)
{
    // For each photo service, OQDeviceUI must give a controller whose view has the expected
    // objectName, and a change controller different from the new one. Only Flickr's controller
    // implements OQAuthorizationSteps.
    for (const auto& [classId, objectName] :
        { std::pair { OQDevicesFactory::FlickrDeviceClassId, "flickrDeviceSettings" },
            std::pair { OQDevicesFactory::ShutterflyDeviceClassId, "shutterflyDeviceSettings" } }) {
        OQDeviceUI ui(OQDevicesFactory::sharedInstance()->instanceForDeviceClassId(classId));
        ASSERT_NE(ui.newDeviceController(), nullptr);
        EXPECT_EQ(ui.newDeviceController()->settingsView()->objectName(), QLatin1String(objectName));
        EXPECT_NE(ui.changeDeviceController(), ui.newDeviceController());
        EXPECT_EQ(dynamic_cast<OQAuthorizationSteps*>(ui.newDeviceController()) != nullptr,
            classId == OQDevicesFactory::FlickrDeviceClassId);
    }
}

} // namespace

#include "OQPhotoDeviceControllersTest.moc"
