/*
 * Drives OQDaemonProxy against a bus name that the test owns or releases on the session bus. Once
 * a connection is made, a factory hands back an in-process fake service. Each test counts the
 * ConnectedToOstreld and OstreldDidDie notifications posted through the default notification
 * center, and checks the retry timer kept while disconnected. A bus barrier after a death makes a
 * count of one mean that no second post was still on its way.
 */
#include "service/OQDaemonProxy.h"

#include "kit/core/OQServiceContract.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "platform/OQNotificationCenter.h"
#include "support/OQBusBarrier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class FakeService final : public OQNullDaemonCommands {
public:
    // Answers true, so that the fake behind a live connection can be told apart from the commands
    // used while disconnected, which the first test expects to answer false.
    bool isInitializationDone() override { return true; }
};

// A proxy over a bus name that the test itself owns or releases, with an in-process service behind it.
class OQDaemonProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // The seed gives each run its own name, so separate runs sharing one session bus do not
        // see each other's registrations.
        serviceName = QStringLiteral("org.ostrel.test.proxy%1").arg(::testing::UnitTest::GetInstance()->random_seed());
        proxy = std::make_unique<OQDaemonProxy>(QDBusConnection::sessionBus(), serviceName,
            [](const QDBusConnection&, const QString&) { return std::make_shared<FakeService>(); });
        OQNotificationCenter::defaultCenter()->addObserver(
            &observer, OQDaemonProxy::ConnectedToOstreld, nullptr, [this](const OQNotification&) { ++connectedPosts; });
        OQNotificationCenter::defaultCenter()->addObserver(
            &observer, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { ++diedPosts; });
    }

    // Releasing the name after each test means the next test starts with the service absent.
    void TearDown() override { QDBusConnection::sessionBus().unregisterService(serviceName); }

    static void sendDummy()
    {
        // Emits the dummy signal on the service's path and interface from the test's own
        // connection; the second test expects it to make the proxy reconnect at once.
        QDBusConnection::sessionBus().send(
            QDBusMessage::createSignal(oqServiceObjectPath(), oqServiceInterfaceName(), QStringLiteral("dummy")));
    }

    QString serviceName;
    std::unique_ptr<OQDaemonProxy> proxy;
    QObject observer;
    int connectedPosts = 0;
    int diedPosts = 0;
};
}

TEST_F(OQDaemonProxyTest, AbsentServiceArmsRetriesAndOnlyTheStoredTimerConnects)
{
    EXPECT_FALSE(proxy->connectToDaemon());
    ASSERT_NE(proxy->connectionTimer(), nullptr);
    // The retry interval is 5000 ms, and the second test waits at most 3000 ms after the dummy, so
    // its reconnect cannot come from this timer.
    EXPECT_EQ(proxy->connectionTimer()->interval(), 5000);
    EXPECT_FALSE(proxy->daemonProxy()->isInitializationDone()) << "commands while disconnected answer nothing";

    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
    // A timer other than the stored one must be ignored even though the name is now present, so
    // there is neither a connection nor a post.
    QTimer staleTimer;
    proxy->connectToDaemonTimer(&staleTimer);
    EXPECT_FALSE(proxy->isConnected());
    EXPECT_EQ(connectedPosts, 0);

    proxy->connectToDaemonTimer(proxy->connectionTimer());
    EXPECT_TRUE(proxy->isConnected());
    EXPECT_EQ(connectedPosts, 1);
    // Connecting through the stored timer clears it, leaving no retry armed.
    EXPECT_EQ(proxy->connectionTimer(), nullptr);
    EXPECT_TRUE(proxy->daemonProxy()->isInitializationDone());
}

TEST_F(OQDaemonProxyTest, DeathIsAnnouncedOnceAndDummyReconnectsAtOnce)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
    ASSERT_TRUE(proxy->connectToDaemon());
    EXPECT_EQ(connectedPosts, 0) << "the start-up attempt posts nothing";

    QDBusConnection::sessionBus().unregisterService(serviceName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return diedPosts > 0; }, 5000));
    // Any further OstreldDidDie post caused by the name's release has been delivered once the
    // barrier returns, so the count below is final.
    ASSERT_TRUE(oqWaitForBusBarrier(QDBusConnection::sessionBus()));
    EXPECT_EQ(diedPosts, 1);
    EXPECT_FALSE(proxy->isConnected());
    EXPECT_NE(proxy->connectionTimer(), nullptr);

    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
    sendDummy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return proxy->isConnected(); }, 3000))
        << "dummy must reconnect before the retry timer";
    EXPECT_EQ(connectedPosts, 1);
}

// The service can vanish between its initialization notice and the lookup that follows: the client must
// not end up disconnected with nothing trying again.
TEST_F(OQDaemonProxyTest, AFailedAttemptWhileConnectedIsADeathAndRetriesGoOn)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
    ASSERT_TRUE(proxy->connectToDaemon());
    QDBusConnection::sessionBus().unregisterService(serviceName);

    // An attempt made while still marked connected, with the name already gone, counts as a death
    // at once: the post arrives synchronously and a retry timer is armed.
    proxy->tryConnect();
    EXPECT_FALSE(proxy->isConnected());
    EXPECT_EQ(diedPosts, 1);
    ASSERT_NE(proxy->connectionTimer(), nullptr);
    ASSERT_TRUE(oqWaitForBusBarrier(QDBusConnection::sessionBus()));
    EXPECT_EQ(diedPosts, 1) << "the name's release later is not a second death";

    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(serviceName));
    proxy->connectToDaemonTimer(proxy->connectionTimer());
    EXPECT_TRUE(proxy->isConnected());
    EXPECT_EQ(connectedPosts, 1);
}
