/*
 * A 5 ms precise timer records the widest wall-clock gap between ticks and the most thread CPU
 * time spent in one gap; start resets both.
 */
#include "bench/support/OQHeartbeat.h"

#include <algorithm>
#include <time.h>

double OQHeartbeat::threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

OQHeartbeat::OQHeartbeat()
{
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setInterval(5);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
        const qint64 now = _clock.nsecsElapsed();
        const double cpu = threadCpuMilliseconds();
        // Normally ticks are about 5 ms apart, so a 40 ms gap means the thread was held for
        // roughly 35 ms beyond that.
        _longest = std::max(_longest, (now - _last) / 1e6);
        _longestCpu = std::max(_longestCpu, cpu - _lastCpu);
        _last = now;
        _lastCpu = cpu;
    });
}

void OQHeartbeat::start()
{
    _longest = 0;
    _longestCpu = 0;
    _clock.start();
    _last = 0;
    _lastCpu = threadCpuMilliseconds();
    _timer.start();
}
