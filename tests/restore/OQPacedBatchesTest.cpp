#include "restore/OQPacedBatches.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Ten batches of 5 ms each arrive at once, as a backlog of a large answer does.
class OQPacedBatchesTest : public testing::Test {
protected:
    void addSlowBatches()
    {
        for (int i = 0; i < 10; ++i) {
            _batches.add([this, i] {
                QThread::msleep(5);
                _taken.append(i);
            });
        }
    }

    OQPacedBatches _batches;
    QList<int> _taken;
};

TEST_F(OQPacedBatchesTest, TakesABacklogInOrderAFewBatchesBetweenTurnsOfTheEventLoop)
{
    // A timer that fires at every turn of the event loop notes how many batches each turn took.
    QList<qsizetype> takenAtTurns;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] { takenAtTurns.append(_taken.size()); });
    turns.start();

    addSlowBatches();
    // The frame's share (8 ms) is spent after two batches; the others wait for the event loop.
    const qsizetype takenAtOnce = _taken.size();
    EXPECT_LE(takenAtOnce, 2);
    EXPECT_EQ(_batches.pending(), 10 - takenAtOnce);

    EXPECT_TRUE(QTest::qWaitFor([&] { return _batches.pending() == 0; }, 5000));
    EXPECT_EQ(_taken, QList<int>({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    qsizetype before = takenAtOnce;
    for (const qsizetype taken : std::as_const(takenAtTurns)) {
        EXPECT_LE(taken - before, 2) << "batches taken between two turns of the event loop";
        before = taken;
    }
}

TEST_F(OQPacedBatchesTest, ClearingDropsTheBatchesWaiting)
{
    addSlowBatches();
    const qsizetype takenAtOnce = _taken.size();
    _batches.clear();
    QTest::qWait(50);
    EXPECT_EQ(_taken.size(), takenAtOnce);
    EXPECT_EQ(_batches.pending(), 0);

    // A later batch is taken at once again, in a frame of its own.
    QTest::qWait(20);
    _batches.add([this] { _taken.append(99); });
    EXPECT_EQ(_taken.last(), 99);
}

} // namespace
