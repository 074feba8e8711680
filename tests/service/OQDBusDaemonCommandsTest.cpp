/*
 * Checks how OQDBusDaemonCommands reports bus failures: each call throws an OQException whose
 * name() is the D-Bus error name. One test calls a service name that nobody owns. The other
 * registers a SilentObject on a second session-bus connection, so the call is ended only by the
 * 300 ms timeout passed to the constructor. Both tests skip when there is no session bus.
 */
#include "kit/link/OQDBusDaemonCommands.h"

#include "kit/core/OQServiceContract.h"
#include "platform/OQException.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// A service that takes every call and never answers.
class SilentObject final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        // Tells Qt the reply will be sent later. None ever is, so the caller waits until its
        // timeout.
        message.setDelayedReply(true);
        return true;
    }
};

TEST(OQDBusDaemonCommandsTest, AnAbsentServiceRaisesTheBusError)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // No one owns this name, so the bus answers ServiceUnknown instead of the call waiting.
    OQDBusDaemonCommands commands(QDBusConnection::sessionBus(), QStringLiteral("org.ostrel.test.nobody.here"));
    try {
        commands.isInitializationDone();
        FAIL() << "no exception";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));
        EXPECT_FALSE(exception.reason().isEmpty());
    }
    EXPECT_THROW(commands.addBackupPlan(OQBackupPlanInfo()), OQException);
}

TEST(OQDBusDaemonCommandsTest, AServiceThatDoesNotAnswerCostsOnlyTheTimeout)
{
    // A connection of its own, so the silent service has a bus name separate from the sessionBus()
    // the commands call through.
    QDBusConnection service
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silentService"));
    if (!service.isConnected())
        GTEST_SKIP() << "no session bus";
    // The process id keeps test runs that overlap from claiming the same name.
    const QString name = QStringLiteral("org.ostrel.test.silent%1").arg(QCoreApplication::applicationPid());
    SilentObject silent;
    // Registered at oqServiceObjectPath, the path the commands call.
    ASSERT_TRUE(service.registerVirtualObject(oqServiceObjectPath(), &silent));
    ASSERT_TRUE(service.registerService(name));

    OQDBusDaemonCommands commands(QDBusConnection::sessionBus(), name, 300);
    EXPECT_EQ(commands.timeout(), 300);
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        commands.registeredBackupPlans();
        FAIL() << "no exception";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    }
    // Well under 5 s means the 300 ms timeout ended the call, not a longer default.
    EXPECT_LT(elapsed.elapsed(), 5000);

    // Releases the path, the name and the connection, so no later test meets the silent service.
    service.unregisterObject(oqServiceObjectPath());
    service.unregisterService(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("silentService"));
}

} // namespace
