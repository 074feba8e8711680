/*
 * Checks OQDaemonNotificationsDispatcher against an OQNotificationPlayer that emits daemon signals
 * on the session bus. Each test registers Recorder targets, has the player send signals and waits
 * for an expected entry. Each entry encodes the notification's name and the argument values the
 * test checks. SetUp first waits until the dispatcher hears the player at all. The tests cover
 * dropping unusable records, delivery order and thread under large batches, target lists that
 * change during a delivery, a throwing target, and a null target.
 */
#include "kit/link/OQDaemonNotificationsDispatcher.h"

#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQException.h"
#include "support/OQNotificationPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSet>
#include <QTest>
#include <QThread>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Records every notification it gets as "name argument...".
class Recorder : public OQDaemonNotificationsTarget {
public:
    // One entry per notification, in the order the target got them.
    QStringList received;
    // Runs inside pausedNotification, letting a test act in the middle of a delivery.
    std::function<void()> onPaused;

    void pausedNotification() override
    {
        received.append(QStringLiteral("paused"));
        if (onPaused)
            onPaused();
    }
    void resumedNotification() override { received.append(QStringLiteral("resumed")); }
    void initializingNotification() override { received.append(QStringLiteral("initializing")); }
    void backupPlanPropertiesChangedNotification(const QString& backupPlanId, const QVariantMap& newProperties) override
    {
        // Only backupState is encoded, so "properties P 1" stands for a record with backupState 1.
        received.append(QStringLiteral("properties %1 %2")
                            .arg(backupPlanId)
                            .arg(newProperties.value(QStringLiteral("backupState")).toInt()));
    }
    void scanNotification(const QVariantMap& scannedFiles) override
    {
        // Encodes P's count as a 64-bit integer, so a count of 1 << 40 prints in full.
        received.append(QStringLiteral("scan %1").arg(scannedFiles.value(QStringLiteral("P")).toLongLong()));
    }
    void fetchSnapshotsResultsNotification(
        const QString& requestId, const QList<QDateTime>& snapshots, bool isLastBatch) override
    {
        // The bool passes to arg as an integer, so a last batch prints as 1.
        received.append(QStringLiteral("snapshots %1 %2 %3").arg(requestId).arg(snapshots.size()).arg(isLastBatch));
    }
    void versionsNotification(const QString& requestId, const QList<QVariantMap>& versions) override
    {
        received.append(QStringLiteral("versions %1 %2").arg(requestId).arg(versions.size()));
    }
    void directoryContentsNotification(const QString& requestId, const QList<QVariantMap>& files,
        const QList<QVariantMap>& directories, bool isLastBatch) override
    {
        received.append(QStringLiteral("contents %1 %2 %3 %4")
                            .arg(requestId)
                            .arg(files.size())
                            .arg(directories.size())
                            .arg(isLastBatch));
        // Kept so a test can check which thread each delivery ran on.
        threads.insert(QThread::currentThread());
    }

    QSet<QThread*> threads;
};

class OQDaemonNotificationsDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also skips when the player cannot send.
        if (!QDBusConnection::sessionBus().isConnected() || !_service.isPlaying())
            GTEST_SKIP() << "no session bus";
        oqRegisterDBusTypes();
        _dispatcher = std::make_unique<OQDaemonNotificationsDispatcher>(QDBusConnection::sessionBus(), _service.name());
        // Qt learns who owns the service's name asynchronously and drops signals it cannot match
        // yet: wait until one gets through, and until every probe sent has arrived.
        Recorder probe;
        _dispatcher->registerTarget(&probe);
        // Counts the probes sent. Each try sends one and waits up to 100 ms for it, for up to 10 s
        // in all.
        int sent = 0;
        const bool heard = QTest::qWaitFor(
            [&] {
                _service.send(QStringLiteral("initializingNotification"));
                ++sent;
                return QTest::qWaitFor([&] { return !probe.received.isEmpty(); }, 100);
            },
            10000);
        (void)QTest::qWaitFor([&] { return probe.received.size() >= sent; }, 1000);
        _dispatcher->unregisterTarget(&probe);
        ASSERT_TRUE(heard) << "the dispatcher never heard the test service";
    }

    bool waitFor(Recorder& recorder, const QString& entry)
    {
        // true once the entry appears within 5 s.
        return QTest::qWaitFor([&] { return recorder.received.contains(entry); }, 5000);
    }

    OQNotificationPlayer _service;
    std::unique_ptr<OQDaemonNotificationsDispatcher> _dispatcher;
};

TEST_F(OQDaemonNotificationsDispatcherTest, NotificationsWithUnusableRecordsAreDropped)
{
    Recorder recorder;
    _dispatcher->registerTarget(&recorder);
    const QVariant noRecords = QVariant::fromValue(QList<QVariantMap>());
    const QVariantMap aRecord { { QStringLiteral("backupState"), 1 } };

    // Everything sent before the blank line is dropped: an empty properties map, an empty plan id,
    // a non-numeric or fractional scan count, a NaN snapshot time, a version list holding an empty
    // record and an empty request id.
    _service.send(QStringLiteral("backupPlanPropertiesChangedNotification"), { QStringLiteral("P"), QVariantMap() });
    _service.send(QStringLiteral("backupPlanPropertiesChangedNotification"), { QString(), aRecord });
    _service.send(
        QStringLiteral("scanNotification"), { QVariantMap { { QStringLiteral("P"), QStringLiteral("many") } } });
    _service.send(QStringLiteral("scanNotification"), { QVariantMap { { QStringLiteral("P"), 2.5 } } });
    _service.send(QStringLiteral("fetchSnapshotsResultsNotification"),
        { QStringLiteral("R"), QVariant::fromValue(QList<double> { 1.7e9, std::numeric_limits<double>::quiet_NaN() }),
            true });
    _service.send(QStringLiteral("versionsNotification"),
        { QStringLiteral("R"), QVariant::fromValue(QList<QVariantMap> { aRecord, QVariantMap() }) });
    _service.send(QStringLiteral("versionsNotification"), { QString(), noRecords });
    // A signal whose arguments do not match the interface never reaches a target either.
    _service.send(QStringLiteral("backupPlanPropertiesChangedNotification"),
        { QStringLiteral("P"), QStringLiteral("not a record") });

    // 1 << 40 is 1099511627776, a whole count, so it is delivered.
    _service.send(QStringLiteral("scanNotification"), { QVariantMap { { QStringLiteral("P"), qint64(1) << 40 } } });
    // A single finite time is kept, giving "snapshots R 1 1".
    _service.send(QStringLiteral("fetchSnapshotsResultsNotification"),
        { QStringLiteral("R"), QVariant::fromValue(QList<double> { 1.7e9 }), true });
    // An empty version list with a request id is delivered, unlike the one with an empty id.
    _service.send(QStringLiteral("versionsNotification"), { QStringLiteral("R"), noRecords });
    _service.send(QStringLiteral("backupPlanPropertiesChangedNotification"), { QStringLiteral("P"), aRecord });

    // The properties notice is sent last, so once it is seen, all the earlier ones have been
    // handled.
    ASSERT_TRUE(waitFor(recorder, QStringLiteral("properties P 1")));
    EXPECT_EQ(recorder.received,
        QStringList({ QStringLiteral("scan 1099511627776"), QStringLiteral("snapshots R 1 1"),
            QStringLiteral("versions R 0"), QStringLiteral("properties P 1") }));
    _dispatcher->unregisterTarget(&recorder);
}

// Large batches are decoded away from the targets' thread, and every notice still reaches the targets
// there, one at a time, in the order the service sent them, whatever their kind.
TEST_F(OQDaemonNotificationsDispatcherTest, ABurstOfLargeBatchesKeepsTheOrderOfEveryNotice)
{
    Recorder recorder;
    _dispatcher->registerTarget(&recorder);
    // 1000 file records per batch. The directories list gets the first i records, so each entry
    // carries its own index.
    const QList<QVariantMap> batch(1000, QVariantMap { { QStringLiteral("name"), QStringLiteral("entry") } });
    const QVariantMap aRecord { { QStringLiteral("backupState"), 1 } };
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
        const QString request = QStringLiteral("R%1").arg(i);
        const bool last = i == 19;
        _service.send(QStringLiteral("directoryContentsNotification"),
            { request, QVariant::fromValue(batch), QVariant::fromValue(batch.first(i)), last });
        expected.append(QStringLiteral("contents %1 1000 %2 %3").arg(request).arg(i).arg(last));
        // Every fifth batch (0, 5, 10, 15) is followed by two small notices that must not overtake
        // the large batches around them.
        if (i % 5 == 0) {
            _service.send(QStringLiteral("backupPlanPropertiesChangedNotification"), { QStringLiteral("P"), aRecord });
            _service.send(QStringLiteral("pausedNotification"));
            expected.append({ QStringLiteral("properties P 1"), QStringLiteral("paused") });
        }
    }
    ASSERT_TRUE(waitFor(recorder, expected.constLast()));
    EXPECT_EQ(recorder.received, expected);
    // Every delivery ran on the test's own thread.
    EXPECT_EQ(recorder.threads, QSet<QThread*> { QThread::currentThread() });
    _dispatcher->unregisterTarget(&recorder);
}

TEST_F(OQDaemonNotificationsDispatcherTest, TargetsMayComeAndGoDuringADelivery)
{
    Recorder first;
    auto second = std::make_unique<Recorder>();
    Recorder third;
    Recorder latecomer;
    _dispatcher->registerTarget(&first);
    _dispatcher->registerTarget(second.get());
    _dispatcher->registerTarget(&third);
    _dispatcher->registerTarget(&third); // twice is once
    // Runs while "paused" is being delivered. It removes first and second, destroys second and
    // adds latecomer.
    first.onPaused = [&] {
        _dispatcher->unregisterTarget(&first);
        _dispatcher->unregisterTarget(second.get());
        second.reset(); // a departed target may be gone for good
        _dispatcher->registerTarget(&latecomer);
    };

    _service.send(QStringLiteral("pausedNotification"));
    _service.send(QStringLiteral("resumedNotification"));
    ASSERT_TRUE(waitFor(latecomer, QStringLiteral("resumed")));

    // The paused delivery reaches neither the destroyed second target nor latecomer, which was
    // added during it. The next delivery reaches only the targets registered by then.
    EXPECT_EQ(first.received, QStringList { QStringLiteral("paused") });
    EXPECT_EQ(third.received, QStringList({ QStringLiteral("paused"), QStringLiteral("resumed") }));
    EXPECT_EQ(latecomer.received, QStringList { QStringLiteral("resumed") });
    _dispatcher->unregisterTarget(&third);
    _dispatcher->unregisterTarget(&latecomer);
}

TEST_F(OQDaemonNotificationsDispatcherTest, ATargetThatThrowsDoesNotStopTheOthers)
{
    Recorder throwing;
    Recorder next;
    // Throws from inside pausedNotification.
    throwing.onPaused
        = [] { throw OQException(OQException::NSInternalInconsistencyException, QStringLiteral("broken target")); };
    _dispatcher->registerTarget(&throwing);
    _dispatcher->registerTarget(&next);

    _service.send(QStringLiteral("pausedNotification"));
    // The next target still gets the same notification.
    EXPECT_TRUE(waitFor(next, QStringLiteral("paused")));
    _dispatcher->unregisterTarget(&throwing);
    _dispatcher->unregisterTarget(&next);
}

TEST(OQDaemonNotificationsDispatcherArguments, RefusesANullTarget)
{
    // Registering a null target throws instead of being stored.
    EXPECT_THROW(
        OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher()->registerTarget(nullptr), OQException);
}

} // namespace
