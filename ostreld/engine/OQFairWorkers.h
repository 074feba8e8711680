#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads shared by every user of the service, taking the users in turn: each user's
// tasks wait in a queue of their own, bounded, and no user holds more than all threads but one at
// once, so that a flood of one user's work delays that user and never the others. Tasks of one user
// start in the order they were given. Thread-safe; tasks run on the workers' threads.
class OQFairWorkers final {
public:
    // `threads` workers (at least one); at most `queuedPerUser` tasks of one user wait at a time.
    OQFairWorkers(int threads, std::size_t queuedPerUser);
    // Runs what is queued, then ends the threads.
    ~OQFairWorkers();
    OQFairWorkers(const OQFairWorkers&) = delete;
    OQFairWorkers& operator=(const OQFairWorkers&) = delete;

    // Queues the task for the user; false (and nothing queued) when that user's queue is full.
    bool start(unsigned uid, std::function<void()> task);
    // Waits until no task is queued or running.
    void waitForDone();

private:
    struct User {
        std::deque<std::function<void()>> queued;
        int running = 0;
    };
    void work();
    // The next task to run, taken from the first user in turn who may run one more; empty when none.
    std::function<void()> next(unsigned& uid);

    const std::size_t _queuedPerUser;
    const int _runningPerUser;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::map<unsigned, User> _users;
    // Users with queued tasks, in the order they get their next turn.
    std::deque<unsigned> _turns;
    int _running = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};
