#pragma once

#include <QThread>
#include <functional>

// The threads that run HTTP transfers in the background (update checks, configuration reports). When the
// application is about to quit, their transfers are cancelled and the threads waited for, so that none
// outlives the event loop and libcurl's global state, which the program cleans up as it ends.
class OQTransferThreads final {
public:
    OQTransferThreads() = delete;

    // Main thread. The thread deletes itself when done.
    static void start(std::function<void()> work, QThread::Priority priority = QThread::InheritPriority);
    // Cancels the transfers and waits for every thread started; later transfers fail at once.
    static void finishAll();
};
