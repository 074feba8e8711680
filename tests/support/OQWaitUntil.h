#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop, checking the condition every `checkInterval` ms, until it holds or the time is up
// (the restore tree bench checks every millisecond: its figures are read at the check).
// For programs without QTest (the benches); tests use QTest::qWaitFor.
inline bool oqWaitUntil(const std::function<bool()>& condition, int milliseconds, int checkInterval = 5)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(checkInterval);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}
