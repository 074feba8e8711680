/*
 * Tests the fair worker pool, which runs tasks for each uid, bounds each user's queue and serves
 * queued users in turn. A Gate hands out tasks that keep their worker busy until open() is called.
 * Each test fills workers and queues at a known moment, releases the gate, and waits for the pool
 * to finish before checking the outcome.
 */
#include "ostreld/engine/OQFairWorkers.h"

#include <QList>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Upper bound in milliseconds for every wait, so a stuck pool fails the test instead of hanging
// it.
constexpr int waitMs = 10000;

// Tasks that hold their worker until the test lets them go.
class Gate final {
public:
    std::function<void()> task(std::atomic<int>& running)
    {
        // The counter is captured by reference and must outlive every task; it counts tasks
        // currently blocked.
        return [this, &running] {
            ++running;
            std::unique_lock lock(_mutex);
            // The predicate covers spurious wakeups and an open() that happens before a task
            // reaches its wait.
            _opened.wait(lock, [this] { return _open; });
            --running;
        };
    }
    void open()
    {
        {
            // The flag is set under the mutex so that no waiter can check it and miss the
            // notification.
            const std::lock_guard lock(_mutex);
            _open = true;
        }
        _opened.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

// One user's flood waits behind their own share: another user's task still finds a worker.
TEST(OQFairWorkersTest, AFloodOfOneUserLeavesAWorkerForAnother)
{
    Gate gate;
    std::atomic<int> flooding = 0;
    std::atomic<bool> otherRan = false;
    // Four workers with room for 100 queued tasks per user; the test expects uid 1000's fifty
    // tasks to hold only three workers and leave one free.
    OQFairWorkers workers(4, 100);
    for (int n = 0; n < 50; ++n)
        ASSERT_TRUE(workers.start(1000, gate.task(flooding)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flooding == 3; }, waitMs));
    ASSERT_TRUE(workers.start(1001, [&] { otherRan = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return otherRan.load(); }, waitMs));
    // Still three after the other user's task, so the worker it used did not pass to the flood.
    EXPECT_EQ(flooding, 3);
    gate.open();
    workers.waitForDone();
}

// A user's queue is bounded; what one user cannot queue any more, another still can.
TEST(OQFairWorkersTest, EachUsersQueueIsBounded)
{
    Gate gate;
    std::atomic<int> running = 0;
    OQFairWorkers workers(1, 2);
    // This task takes the only worker, so the next ones from uid 1000 must queue: two fit, and the
    // third is refused.
    ASSERT_TRUE(workers.start(1000, gate.task(running)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running == 1; }, waitMs));
    EXPECT_TRUE(workers.start(1000, [] {}));
    EXPECT_TRUE(workers.start(1000, [] {}));
    EXPECT_FALSE(workers.start(1000, [] {}));
    EXPECT_TRUE(workers.start(1001, [] {}));
    gate.open();
    workers.waitForDone();
    // Once the pool has drained, uid 1000 can queue again.
    EXPECT_TRUE(workers.start(1000, [] {}));
}

// Users take turns, each one's tasks in the order given.
TEST(OQFairWorkersTest, UsersTakeTurns)
{
    Gate gate;
    std::atomic<int> running = 0;
    std::mutex mutex;
    QList<QString> order;
    OQFairWorkers workers(1, 10);
    // uid 1 holds the only worker, so all five tasks below are queued before any of them runs.
    ASSERT_TRUE(workers.start(1, gate.task(running)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running == 1; }, waitMs));
    const QList<std::pair<unsigned, QString>> given { { 2, QStringLiteral("a1") }, { 2, QStringLiteral("a2") },
        { 2, QStringLiteral("a3") }, { 3, QStringLiteral("b1") }, { 3, QStringLiteral("b2") } };
    for (const auto& [uid, name] : given) {
        // The name is copied into each task; order is appended under a mutex even with one worker.
        ASSERT_TRUE(workers.start(uid, [&, name] {
            const std::lock_guard lock(mutex);
            order.append(name);
        }));
    }
    gate.open();
    workers.waitForDone();
    EXPECT_EQ(order,
        (QList<QString> { QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("a2"), QStringLiteral("b2"),
            QStringLiteral("a3") }));
}

} // namespace
