/*
 * Tests the update checker against a local HTTP server and a fake bus service. Each test sets the
 * server's reply and runs a check through the fixture's check helper. It then inspects the
 * recorded request, the alerts caught by the alert responder, the texts the watcher read off the
 * modal update panel, the cached answer file and the lastUpdateCheck default. SetUp clears saved
 * state, gives the fake service two plans and starts its link before the manager is built on the
 * link's proxy. TearDown waits for any running check to end before the fixture members go away.
 */
#include "maintenance/OQUpdateManager.h"

#include "OQTestBundle.h"
#include "kit/core/OQKitStrings.h"
#include "maintenance/OQUpdateInfo.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQUserDefaults.h"
#include "support/OQFakeService.h"
#include "support/OQTestHttpServer.h"
#include "support/OQTestPrinters.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

// Builds a minimal update answer in which only the version number varies; the number is spliced in
// unescaped, so answer("2.1.1") yields <number>2.1.1</number>.
QByteArray answer(const QByteArray& number)
{
    return "<update><versioncurrent><number>" + number
        + "</number><description>New</description><url>https://ostrel.test/get</url><lang>en</lang>"
          "</versioncurrent></update>";
}

// Closes the update panel once it is shown and keeps its text: the panel runs modal.
class UpdatePanelWatcher final {
public:
    UpdatePanelWatcher()
    {
        // A modal panel runs its own event loop, which still delivers this timer's 10 ms ticks, so
        // the test regains control while the panel is open.
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("updatePanel") && window->isVisible()) {
                    // The text is kept before notNow is clicked, so tests can compare the offered
                    // message after the panel has closed.
                    texts.append(window->findChild<QLabel*>(QStringLiteral("updateText"))->text());
                    window->findChild<QPushButton*>(QStringLiteral("notNow"))->click();
                }
            }
        });
        _timer.start(10);
    }

    QStringList texts;

private:
    QTimer _timer;
};

class OQUpdateManagerTest : public ::testing::Test {
protected:
    // libcurl's global setup runs once for the suite, before any manager in it sends a request.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

    void SetUp() override
    {
        // The fake service link needs a session bus, so without one every test in the suite is
        // skipped.
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
        ASSERT_TRUE(server.isListening());
        // The defaults and the update folder are cleared so that a previous test's last check
        // time, preferences or cached answer cannot change this test's outcome.
        OQUserDefaults::resetStandardUserDefaultsForTesting();
        for (const char* key : { "lastUpdateCheck", "updatePreferences" })
            OQUserDefaults::standardUserDefaults()->removeObjectForKey(QLatin1String(key));
        QDir(OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserUpdateFolder())).removeRecursively();
        // Two plans make the request carry nb=2, as RequestDescribesThisInstallation expects.
        link.service->addPlan(QStringLiteral("One"), {});
        link.service->addPlan(QStringLiteral("Two"), {});
        link.start();
        // The link is started first, so the manager's proxy can reach the service;
        // WithoutTheServiceThereIsNoPlanCount rebuilds the manager after stopping it.
        manager = std::make_unique<OQUpdateManager>(link.proxy.get());
        // Three seconds is well under the ten-second waits, so a reply that never arrives ends the
        // check by timeout before check() gives up.
        manager->setTimeoutMilliseconds(3000);
    }

    void TearDown() override
    {
        // This keeps a check from still running when the manager, link and server are destroyed.
        if (manager)
            EXPECT_TRUE(QTest::qWaitFor([this] { return !manager->isCheckRunning(); }, 10000));
    }

    // Runs a check and waits for its answer to be dealt with.
    void check(bool force, bool showMessage)
    {
        // The spy is attached before the check starts, so the finish signal is recorded.
        QSignalSpy finished(manager.get(), &OQUpdateManager::updateCheckFinished);
        manager->checkForUpdate(force, showMessage);
        ASSERT_TRUE(finished.wait(10000));
    }

    QDateTime lastUpdateCheck() const
    {
        return OQUserDefaults::standardUserDefaults()->dateForKey(QStringLiteral("lastUpdateCheck"));
    }

    OQTestHttpServer server;
    // The server is declared before the bundle, so its URL exists when the bundle is built. With
    // these keys the manager reports version 2.1.0.
    OQTestBundle bundle { { { QStringLiteral("OQUpdateURL"), server.url(QStringLiteral("/update.xml")).toString() },
        { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1") },
        { QStringLiteral("CFBundleVersion"), QStringLiteral("0") } } };
    OQFakeServiceLink link;
    std::unique_ptr<OQUpdateManager> manager;
    OQAlertResponder alerts;
    // Declared last, the watcher and its timer are destroyed first.
    UpdatePanelWatcher panels;
};

TEST_F(OQUpdateManagerTest, RequestDescribesThisInstallation)
{
    server.setReply({ 200, "text/xml", answer("2.1.0") });
    check(true, true);
    ASSERT_EQ(server.requests().size(), 1);
    const OQTestHttpServer::Request request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path(), QStringLiteral("/update.xml"));
    const QUrlQuery query = request.query();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("installed_version")), QStringLiteral("2.1.0"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("build_type")), OQKitStrings::buildType());
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("lang")).isEmpty());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("OS")), QStringLiteral("Linux"));
    // nb is the number of plans the fake service holds, two here.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("nb")), QStringLiteral("2"));
}

TEST_F(OQUpdateManagerTest, QueryValuesAreEncoded)
{
    // The version holds &, = and #, which would split or cut the query if sent raw; the expected
    // value shows ".0" appended to it.
    OQTestBundle odd { { { QStringLiteral("OQUpdateURL"), server.url(QStringLiteral("/update.xml")).toString() },
        { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1 beta&OS=Mac#") },
        { QStringLiteral("CFBundleVersion"), QStringLiteral("0") } } };
    server.setReply({ 200, "text/xml", answer("2.1.0") });
    check(true, false);
    ASSERT_EQ(server.requests().size(), 1);
    const QUrlQuery query = server.requests()[0].query();
    EXPECT_EQ(query.queryItemValue(QStringLiteral("installed_version"), QUrl::FullyDecoded),
        QStringLiteral("2.1 beta&OS=Mac#.0"));
    // A single OS value shows that the "OS=Mac" inside the version did not become a query item of
    // its own.
    EXPECT_EQ(query.allQueryItemValues(QStringLiteral("OS")), QStringList { QStringLiteral("Linux") });
}

TEST_F(OQUpdateManagerTest, WithoutTheServiceThereIsNoPlanCount)
{
    // With the service stopped, a manager rebuilt on the same proxy sends no plan count.
    link.stop();
    manager = std::make_unique<OQUpdateManager>(link.proxy.get());
    server.setReply({ 200, "text/xml", answer("2.1.0") });
    check(true, false);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(server.requests()[0].query().hasQueryItem(QStringLiteral("nb")));
}

// offered says whether number is newer than the installed 2.1.0, which decides between the panel
// and the up-to-date alert.
struct PublishedCase {
    const char* name;
    QByteArray number;
    bool offered;
};

// gtest prints a case by its name alone.
void PrintTo(const PublishedCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OQUpdateComparisonTest : public OQUpdateManagerTest, public ::testing::WithParamInterface<PublishedCase> { };

TEST_P(OQUpdateComparisonTest, AUserCheckAlwaysAnswers)
{
    server.setReply({ 200, "text/xml", answer(GetParam().number) });
    check(true, true);
    // With showMessage set, a newer version opens the panel and raises no alert; otherwise exactly
    // one up-to-date alert appears and no panel.
    if (GetParam().offered) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panels.texts.isEmpty(); }));
        EXPECT_EQ(panels.texts,
            QStringList { QStringLiteral("Version %1 of Ostrel Quorvane is available from Ostrel. "
                                         "Do you want to upgrade your copy?")
                              .arg(QString::fromLatin1(GetParam().number)) });
        EXPECT_TRUE(alerts.alerts().isEmpty());
    } else {
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Your Ostrel Quorvane is up to date"));
        EXPECT_EQ(
            alerts.alerts()[0].informativeText, QStringLiteral("No updates are available. Please try again later."));
        EXPECT_TRUE(panels.texts.isEmpty());
    }
    // The answer is cached and the time of the check kept.
    const std::optional<OQUpdateInfo> cached
        = OQUpdateInfo::updateInfoWithPlistFile(manager->updateInfoPlistFilePath());
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->updateNumber(), QString::fromLatin1(GetParam().number));
    EXPECT_TRUE(lastUpdateCheck().isValid());
}

// The cases cover a newer second component (10 against 1), a newer third component, an equal
// version and an older one.
INSTANTIATE_TEST_SUITE_P(Published, OQUpdateComparisonTest,
    ::testing::Values(PublishedCase { "newer", "2.10.0", true }, PublishedCase { "newerThird", "2.1.1", true },
        PublishedCase { "same", "2.1.0", false }, PublishedCase { "older", "1.9.9", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OQUpdateManagerTest, TheSilentCheckTellsNothing)
{
    server.setReply({ 200, "text/xml", answer("9.0.0") });
    // A silent check of a first-seen 9.0.0 shows nothing, yet still caches the answer.
    check(false, false);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(panels.texts.isEmpty());
    EXPECT_TRUE(OQUpdateInfo::updateInfoWithPlistFile(manager->updateInfoPlistFilePath()));
}

TEST_F(OQUpdateManagerTest, ACachedNewerVersionIsOfferedAtTheNextStart)
{
    // A newer answer is written to the cache beforehand; with it in place, even a silent check
    // opens one panel.
    ASSERT_TRUE(
        OQUpdateInfo::updateInfoWithData(answer("3.0.0"))->writeToPlistFile(manager->updateInfoPlistFilePath()));
    server.setReply({ 200, "text/xml", answer("3.0.0") });
    check(false, false);
    EXPECT_EQ(panels.texts.size(), 1);
}

struct BadAnswerCase {
    const char* name;
    OQTestHttpServer::Reply reply;
};

void PrintTo(const BadAnswerCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OQUpdateBadAnswerTest : public OQUpdateManagerTest, public ::testing::WithParamInterface<BadAnswerCase> { };

TEST_P(OQUpdateBadAnswerTest, NothingIsShownOrCached)
{
    server.setReply(GetParam().reply);
    check(true, true);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(panels.texts.isEmpty());
    EXPECT_FALSE(QFile::exists(manager->updateInfoPlistFilePath()));
    // A rejected answer leaves no cache file and no last check time, and the check is no longer
    // running.
    EXPECT_FALSE(lastUpdateCheck().isValid());
    EXPECT_FALSE(manager->isCheckRunning());
}

INSTANTIATE_TEST_SUITE_P(Answers, OQUpdateBadAnswerTest,
    ::testing::Values(BadAnswerCase { "malformed", { 200, "text/xml", "<update><versioncurrent><number>9.0.0" } },
        BadAnswerCase { "huge", { 200, "text/xml", answer("9.0.0") + QByteArray(2 << 20, ' ') } },
        BadAnswerCase { "errorPage", { 404, "text/xml", answer("9.0.0") } },
        BadAnswerCase { "noAnswerInTime", { 200, "text/xml", answer("9.0.0"), true } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OQUpdateManagerTest, AnExternalEntityReadsAsNothing)
{
    // The document declares an entity that points at a local file; the cached answer must not
    // contain that file's text, though it is still written.
    server.setReply({ 200, "text/xml",
        "<!DOCTYPE u [<!ENTITY x SYSTEM \"file:///etc/os-release\">]><u><versioncurrent><number>&x;</number>"
        "<description>&x;</description><url>u</url><lang>en</lang></versioncurrent></u>" });
    check(true, true);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_TRUE(panels.texts.isEmpty());
    QFile cache(manager->updateInfoPlistFilePath());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cache.readAll().contains("NAME="));
}

TEST_F(OQUpdateManagerTest, OneCheckAtATime)
{
    // The held-back reply keeps the first check running, so the second call is made while it is
    // still in progress and must send no request of its own.
    server.setReply({ 200, "text/xml", answer("2.1.0"), true });
    QSignalSpy finished(manager.get(), &OQUpdateManager::updateCheckFinished);
    manager->checkForUpdate(true, false);
    manager->checkForUpdate(true, false);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(OQUpdateManagerTest, ScheduleFollowsThePreferences)
{
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    // With interval value 1, a check made two days ago is not yet due, while one made eight days
    // ago is.
    defaults->setObject(
        QVariantMap { { QStringLiteral("autoCheckForUpdates"), true }, { QStringLiteral("updateCheckInterval"), 1 } },
        QStringLiteral("updatePreferences"));
    defaults->setObject(QDateTime::currentDateTimeUtc().addDays(-2), QStringLiteral("lastUpdateCheck"));
    EXPECT_FALSE(manager->shouldRunUpdateCheck());
    // A non-forced check that is not due starts nothing.
    manager->checkForUpdate(false, false);
    EXPECT_FALSE(manager->isCheckRunning());
    defaults->setObject(QDateTime::currentDateTimeUtc().addDays(-8), QStringLiteral("lastUpdateCheck"));
    EXPECT_TRUE(manager->shouldRunUpdateCheck());
}

TEST_F(OQUpdateManagerTest, VersionComesFromTheInformationDictionary)
{
    EXPECT_EQ(manager->version(), QStringLiteral("2.1.0"));
    // A bundle with no information dictionary makes version() fall back to 999.999.999.
    OQTestBundle none({}, false);
    EXPECT_EQ(manager->version(), QStringLiteral("999.999.999"));
}

} // namespace
