/*
 * Tests OQDistributedNotificationCenter over the D-Bus session bus. A notification comes either
 * from the helper program OQ_DISTRIBUTED_POSTER or from this process, and reaches observers
 * registered for its name with its object and userInfo converted. The fixture skips when no
 * session bus is connected. The last test runs the helper against an unreachable bus to check that
 * the post is logged, dropped and still exits 0.
 */
#include "platform/OQDistributedNotificationCenter.h"

#include <QDBusConnection>
#include <QDateTime>
#include <QProcess>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// One delivery as the observer callback saw it.
struct Received {
    QString name;
    QString object;
    QVariantMap userInfo;
};

class OQDistributedNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }

    // Tests of other processes share the bus: every test uses names of its own.
    static QString uniqueName(const char* base)
    {
        return QStringLiteral("%1.%2").arg(QLatin1String(base), QUuid::createUuid().toString(QUuid::WithoutBraces));
    }

    // _observer is the key the center files the callback under and the one removeObserver takes.
    void observe(const QString& name)
    {
        center()->addObserver(
            &_observer, name, [this](const QString& n, const QString& object, const QVariantMap& info) {
                _received.append({ n, object, info });
            });
    }

    static OQDistributedNotificationCenter* center() { return OQDistributedNotificationCenter::defaultCenter(); }

    QObject _observer;
    QList<Received> _received;
};

TEST_F(OQDistributedNotificationCenterTest, PostFromASecondProcessIsSeen)
{
    const QString name = uniqueName("SecondProcess");
    observe(name);
    QProcess poster;
    // The helper takes the notification name and object; OQ_DISTRIBUTED_POSTER is its path,
    // defined by the build.
    poster.start(QStringLiteral(OQ_DISTRIBUTED_POSTER), { name, QStringLiteral("OstrelQuorvane") });
    ASSERT_TRUE(poster.waitForStarted(10000));
    // Read while the process is running, to compare with the pid the helper puts in userInfo.
    const qint64 posterPid = poster.processId();
    ASSERT_TRUE(poster.waitForFinished(10000));
    ASSERT_EQ(poster.exitCode(), 0) << poster.readAllStandardError().toStdString();

    // Delivery comes through the event loop, so the test waits up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_received.isEmpty(); }, 10000));
    const Received& r = _received.first();
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.object, QStringLiteral("OstrelQuorvane"));
    EXPECT_EQ(r.userInfo.value(QStringLiteral("pid")).toLongLong(), posterPid);
    const QVariantMap nested = r.userInfo.value(QStringLiteral("nested")).toMap();
    // The nested map, the list of mixed types and raw bytes survive the trip; the date arrives as
    // the helper's 1700000000 seconds since the epoch.
    EXPECT_EQ(nested.value(QStringLiteral("list")).toList(), (QVariantList { true, 2.5, QStringLiteral("three") }));
    EXPECT_EQ(nested.value(QStringLiteral("data")).toByteArray(), QByteArray("\0\1", 2));
    EXPECT_DOUBLE_EQ(r.userInfo.value(QStringLiteral("date")).toDouble(), 1700000000.0);
}

TEST_F(OQDistributedNotificationCenterTest, OwnPostIsHeardByNameOnly)
{
    const QString wanted = uniqueName("Wanted");
    observe(wanted);
    // Posted under another unique name, so it must not reach the observer.
    center()->postNotificationName(uniqueName("Other"));
    // A value with no D-Bus form is left out; the rest still travels.
    center()->postNotificationName(wanted, QStringLiteral("partial"),
        { { QStringLiteral("url"), QUrl(QStringLiteral("https://example.com")) }, { QStringLiteral("n"), 1 } }, false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !_received.isEmpty(); }, 10000));
    // Signals of one connection arrive in order, so nothing else can still be on its way.
    ASSERT_EQ(_received.size(), 1);
    EXPECT_EQ(_received.first().object, QStringLiteral("partial"));
    EXPECT_EQ(_received.first().userInfo, (QVariantMap { { QStringLiteral("n"), 1 } }));
}

TEST_F(OQDistributedNotificationCenterTest, RemovedObserverHearsNothing)
{
    const QString name = uniqueName("Removed");
    observe(name);
    QObject marker;
    bool markerHeard = false;
    // A second observer of the same name marks arrival: once it has heard, the removed one would
    // have too.
    center()->addObserver(
        &marker, name, [&](const QString&, const QString&, const QVariantMap&) { markerHeard = true; });
    center()->removeObserver(&_observer, name);
    center()->postNotificationName(name);
    ASSERT_TRUE(QTest::qWaitFor([&] { return markerHeard; }, 10000));
    EXPECT_TRUE(_received.isEmpty());
}

TEST(OQDistributedNotificationCenterWithoutBus, PostIsLoggedAndDropped)
{
    QProcess poster;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A bus address with no socket, so the helper cannot connect.
    environment.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ostrel-test-bus"));
    poster.setProcessEnvironment(environment);
    poster.start(QStringLiteral(OQ_DISTRIBUTED_POSTER), { QStringLiteral("Unheard"), QStringLiteral("") });
    ASSERT_TRUE(poster.waitForFinished(10000));
    EXPECT_EQ(poster.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(poster.exitCode(), 0);
    // The helper's message names the notification and the reason it was dropped.
    EXPECT_TRUE(poster.readAllStandardError().contains("Distributed notification \"Unheard\" dropped: no session bus"));
}

}
