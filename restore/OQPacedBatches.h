#pragma once

#include <QList>
#include <QTimer>
#include <functional>

// Batches of an answer that arrive in a burst (a large folder's listing, a search's results), taken a
// few at a time: once a turn of the event loop has spent its share on them, later ones wait for the
// next turn, so that the window keeps answering while a large answer arrives.
class OQPacedBatches final {
public:
    OQPacedBatches();

    // Takes the batch now when none waits and the turn has time left, else after those waiting.
    void add(std::function<void()> batch);
    // Drops the batches waiting.
    void clear() { _pending.clear(); }
    qsizetype pending() const { return _pending.size(); }

private:
    void takePending();
    void take(const std::function<void()>& batch);

    QList<std::function<void()>> _pending;
    QTimer _turn;
    double _turnMsecs = 0;
};
