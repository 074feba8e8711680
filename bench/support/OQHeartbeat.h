#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The longest time the main thread was away between two beats of a 5 ms timer, and the most CPU it
// spent in one such gap: on a loaded machine a gap also holds the time the thread waited for a core.
class OQHeartbeat final {
public:
    OQHeartbeat();

    // The CPU time the calling thread has used so far.
    static double threadCpuMilliseconds();

    void start();
    void stop() { _timer.stop(); }
    double longestMilliseconds() const { return _longest; }
    double longestCpuMilliseconds() const { return _longestCpu; }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0;
    double _lastCpu = 0;
    double _longest = 0;
    double _longestCpu = 0;
};
