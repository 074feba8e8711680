#include "restore/OQPacedBatches.h"

namespace {

// A frame of wall time, and how much of it batches may take. A new frame starts only once the event
// loop ran after the last one: however long a batch waited for a core, the rest of the loop (drawing,
// input, timers) runs between two shares.
constexpr qint64 frameMsecs = 16;
constexpr double frameShareMsecs = 8;

} // namespace

OQPacedBatches::OQPacedBatches()
{
    _nextFrame.setSingleShot(true);
    _nextFrame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_nextFrame, &QTimer::timeout, [this] {
        startFrame();
        takePending();
    });
}

void OQPacedBatches::add(std::function<void()> batch)
{
    if (_pending.isEmpty() && !_nextFrame.isActive() && shareLeft()) {
        take(batch);
        return;
    }
    _pending.append(std::move(batch));
    rest();
}

// An idle frame that ended gives way to a new one.
bool OQPacedBatches::shareLeft()
{
    if (!_frame.isValid() || _frame.elapsed() >= frameMsecs)
        startFrame();
    return _spentMsecs < frameShareMsecs;
}

void OQPacedBatches::startFrame()
{
    _frame.start();
    _spentMsecs = 0;
}

void OQPacedBatches::takePending()
{
    while (!_pending.isEmpty() && !_nextFrame.isActive())
        take(_pending.takeFirst());
    if (!_pending.isEmpty())
        rest();
}

void OQPacedBatches::take(const std::function<void()>& batch)
{
    QElapsedTimer spent;
    spent.start();
    batch();
    _spentMsecs += spent.nsecsElapsed() / 1e6;
    if (_spentMsecs >= frameShareMsecs)
        rest();
}

void OQPacedBatches::rest()
{
    if (!_nextFrame.isActive())
        _nextFrame.start(int(std::max<qint64>(frameMsecs - _frame.elapsed(), 0)));
}
