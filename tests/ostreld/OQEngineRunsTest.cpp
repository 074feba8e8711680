#include "OQEngineFixture.h"
#include "ostreld/engine/OQEngine.h"
#include "ostreld/engine/OQEngineListener.h"
#include "ostreld/engine/OQPlanStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int waitMs = 60000;

// The latest state each plan told.
class StateRecorder final : public OQEngineListener {
public:
    void propertiesChanged(uint, const QString& planId, const OQBackupPlanProperties& properties) override
    {
        states.insert(planId, properties);
    }
    void scanProgressed(uint, const QString&, quint64) override { }
    void fileTransferring(uint, const QString&, const OQTransferInfo&) override { }
    void freeSpaceChanged(uint, const QString&, quint64) override { }

    int completed() const
    {
        return int(std::count_if(states.cbegin(), states.cend(), [](const OQBackupPlanProperties& properties) {
            return properties.backupState() == OQBackupPlanProperties::BackupCompleted;
        }));
    }

    QHash<QString, OQBackupPlanProperties> states;
};

qsizetype threadsOfProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

class OQEngineRunsTest : public OQEngineFixture {
protected:
    OQEngineRunsTest() { oqWriteFile(source() + QStringLiteral("/a.txt"), "A"); }

    OQBackupPlanInfo numberedPlan(int number) const
    {
        OQBackupPlanInfo numbered = plan();
        numbered.setId(QStringLiteral("PLAN-%1").arg(number));
        return numbered;
    }

    StateRecorder _states;
    OQEngine _engine { _states, false, 3600, scratch(QStringLiteral("FailedTransfers")) };
};

// A plan costs a thread only while it runs: many plans that have done their run hold none.
TEST_F(OQEngineRunsTest, IdlePlansHoldNoThreads)
{
    constexpr int plans = 40;
    const qsizetype before = threadsOfProcess();
    for (int number = 0; number < plans; ++number)
        _engine.planAdded(geteuid(), numberedPlan(number), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _states.completed() == plans; }, waitMs));
    EXPECT_LT(threadsOfProcess() - before, plans / 4);
}

// A paused plan's run ends rather than holding a worker; it goes on when the plan resumes.
TEST_F(OQEngineRunsTest, APausedPlanHoldsNoWorkerAndGoesOnWhenResumed)
{
    _engine.setPaused(geteuid(), true);
    for (int number = 0; number < 8; ++number)
        _engine.planAdded(geteuid(), numberedPlan(number), true);
    const OQBackupPlanInfo other = numberedPlan(100);
    _engine.planAdded(geteuid() + 1, other, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return _states.completed() == 1; }, waitMs));
    EXPECT_EQ(_states.states.value(other.id()).backupState(), OQBackupPlanProperties::BackupCompleted);
    _engine.setPaused(geteuid(), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return _states.completed() == 9; }, waitMs));
}

} // namespace

// Each request for a run gets the next number, and a run tells the last one it includes: a client
// that asked for a run knows its own from one that began before.
TEST_F(OQEngineRunsTest, RunsTellTheRequestsTheyInclude)
{
    const OQBackupPlanInfo plan = numberedPlan(1);
    const auto properties = [&] { return _engine.properties(geteuid(), plan.id()).value_or(OQBackupPlanProperties()); };
    const auto completedIncluding = [&](quint64 request) {
        return QTest::qWaitFor(
            [&] {
                const OQBackupPlanProperties told = _states.states.value(plan.id());
                return told.backupState() == OQBackupPlanProperties::BackupCompleted && told.includedRun() == request;
            },
            waitMs);
    };
    _engine.setPaused(geteuid(), true);
    _engine.planAdded(geteuid(), plan, true);
    _engine.planModified(geteuid(), plan);
    EXPECT_EQ(properties().requestedRun(), 2U);
    EXPECT_EQ(properties().includedRun(), 0U);

    // One run includes both requests made while the plan was paused.
    _engine.setPaused(geteuid(), false);
    ASSERT_TRUE(completedIncluding(2));
    _engine.planModified(geteuid(), plan);
    EXPECT_EQ(properties().requestedRun(), 3U);
    ASSERT_TRUE(completedIncluding(3));
    EXPECT_EQ(properties().requestedRun(), 3U);
}

// A run that finds the plan's store held by another process keeps the requests it took: the plan
// runs, including them, once the store is free.
TEST_F(OQEngineRunsTest, ARunThatFoundItsStoreInUseRunsOnceItIsFree)
{
    const OQBackupPlanInfo plan = numberedPlan(1);
    const auto completedIncluding = [&](quint64 request, int withinMs) {
        return QTest::qWaitFor(
            [&] {
                const OQBackupPlanProperties told = _states.states.value(plan.id());
                return told.backupState() == OQBackupPlanProperties::BackupCompleted && told.includedRun() >= request;
            },
            withinMs);
    };
    _engine.setReconnectInterval(std::chrono::milliseconds(20));
    _engine.start({ { geteuid(), plan } }, {});
    ASSERT_TRUE(completedIncluding(1, waitMs));

    const QByteArray lockPath = QFile::encodeName(OQPlanStore(plan, false).lockPath());
    const int held = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    oqWriteFile(source() + QStringLiteral("/b.txt"), "B");
    _engine.planModified(geteuid(), plan);
    EXPECT_FALSE(completedIncluding(2, 300));
    ::close(held);
    ASSERT_TRUE(completedIncluding(2, waitMs));
    EXPECT_EQ(snapshotDates(plan).size(), 2);
}
