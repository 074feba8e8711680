/*
 * Runs the real service on a private bus and checks that a daemon proxy made before the service
 * exists follows it as it starts, dies and starts again. The fixture counts each
 * ConnectedToOstreld and OstreldDidDie notification posted through the default notification
 * center. The test then compares those counts with the proxy's own connected and initialization
 * state at each stage.
 */
#include "e2e/OQTestBus.h"
#include "kit/core/OQKitStrings.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The connection to the real service on a private bus, counting what it announces.
class OQDaemonProxyEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a dbus-daemon, SetUp skips before the proxy or the observers are made, so the
        // test body never runs with a null proxy.
        if (!_bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
        _proxy = std::make_unique<OQDaemonProxy>(_bus.connection(), OQKitStrings::daemonDO());
        OQNotificationCenter::defaultCenter()->addObserver(&_observer, OQDaemonProxy::ConnectedToOstreld, nullptr,
            [this](const OQNotification&) { ++_connectedPosts; });
        OQNotificationCenter::defaultCenter()->addObserver(
            &_observer, OQDaemonProxy::OstreldDidDie, nullptr, [this](const OQNotification&) { ++_diedPosts; });
    }

    QTemporaryDir _state;
    OQTestBus _bus;
    OQServiceProcess _service { _bus, _state.path() };
    std::unique_ptr<OQDaemonProxy> _proxy;
    QObject _observer;
    int _connectedPosts = 0;
    int _diedPosts = 0;
};
}

TEST_F(OQDaemonProxyEndToEndTest, FollowsTheServiceThroughStartDeathAndRestart)
{
    EXPECT_FALSE(_proxy->connectToDaemon());

    // The retry timer fires every 5 s; the service's "dummy" at start-up connects long before.
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return _proxy->isConnected(); }, 4000));
    EXPECT_EQ(_connectedPosts, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _proxy->daemonProxy()->isInitializationDone(); }, 10000));

    _service.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return _diedPosts > 0; }, 5000));
    EXPECT_FALSE(_proxy->isConnected());
    EXPECT_FALSE(_proxy->daemonProxy()->isInitializationDone()) << "a dead service answers nothing";

    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return _proxy->isConnected(); }, 6000));
    // Exactly one death and two connections: restarting must reconnect without posting a second
    // death, and the first connection must not have been announced twice.
    EXPECT_EQ(_diedPosts, 1);
    EXPECT_EQ(_connectedPosts, 2);
}
