#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <functional>

// Batches of an answer that arrive in a burst (a large folder's listing, a search's results), taken a
// few at a time: within each frame of wall time they may hold the main thread for a share of it; once
// that share is spent the batches rest, and later ones wait until the event loop has run the rest of
// the frame, so that the window keeps drawing and answering while a large answer arrives.
class OQPacedBatches final {
public:
    OQPacedBatches();

    // Takes the batch now when none waits and the frame's share is not spent, else after those waiting.
    void add(std::function<void()> batch);
    // Drops the batches waiting.
    void clear() { _pending.clear(); }
    qsizetype pending() const { return _pending.size(); }

private:
    bool shareLeft();
    void startFrame();
    void takePending();
    void take(const std::function<void()>& batch);
    void rest();

    QList<std::function<void()>> _pending;
    // Active while the batches rest, until the next frame.
    QTimer _nextFrame;
    QElapsedTimer _frame;
    double _spentMsecs = 0;
};
