#include "restore/OQPacedBatches.h"

#include <QElapsedTimer>

namespace {

// How long one turn of the event loop may spend on batches.
constexpr double turnShareMsecs = 8;

} // namespace

OQPacedBatches::OQPacedBatches()
{
    _turn.setSingleShot(true);
    _turn.setInterval(0);
    QObject::connect(&_turn, &QTimer::timeout, [this] { takePending(); });
}

void OQPacedBatches::add(std::function<void()> batch)
{
    if (_pending.isEmpty() && _turnMsecs < turnShareMsecs) {
        take(batch);
        return;
    }
    _pending.append(std::move(batch));
    if (!_turn.isActive())
        _turn.start();
}

void OQPacedBatches::takePending()
{
    _turnMsecs = 0;
    while (!_pending.isEmpty() && _turnMsecs < turnShareMsecs)
        take(_pending.takeFirst());
    if (!_pending.isEmpty())
        _turn.start();
}

void OQPacedBatches::take(const std::function<void()>& batch)
{
    QElapsedTimer spent;
    spent.start();
    batch();
    _turnMsecs += spent.nsecsElapsed() / 1e6;
    // The turn ends when the event loop next runs its timers.
    if (!_turn.isActive())
        _turn.start();
}
