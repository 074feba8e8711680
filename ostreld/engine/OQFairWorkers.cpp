/*
 * Worker threads share one mutex. start() queues a task and wakes one worker, and each worker
 * takes a task through next() from the first user in turn who is below their cap. It runs the task
 * unlocked, then lowers the counts and wakes the other workers. A worker ends only once stopping
 * is set and no user has a turn left.
 */
#include "ostreld/engine/OQFairWorkers.h"

#include "kit/core/OQLogger.h"

#include <algorithm>
#include <exception>

OQFairWorkers::OQFairWorkers(int threads, std::size_t queuedPerUser)
    : _queuedPerUser(queuedPerUser)
    , _runningPerUser(std::max(1, threads - 1))
{
    for (int n = 0; n < std::max(1, threads); ++n)
        _threads.emplace_back(&OQFairWorkers::work, this);
}

OQFairWorkers::~OQFairWorkers()
{
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread& thread : _threads)
        thread.join();
}

bool OQFairWorkers::start(unsigned uid, std::function<void()> task)
{
    {
        const std::lock_guard lock(_mutex);
        User& user = _users[uid];
        if (user.queued.size() >= _queuedPerUser)
            return false;
        // A user enters _turns only when their queue goes from empty to one task, so each uid
        // appears there at most once.
        if (user.queued.empty())
            _turns.push_back(uid);
        user.queued.push_back(std::move(task));
    }
    _wake.notify_one();
    return true;
}

void OQFairWorkers::waitForDone()
{
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _turns.empty() && _running == 0; });
}

std::function<void()> OQFairWorkers::next(unsigned& uid)
{
    // Called with the mutex held, from the wait predicate in work().
    const auto turn = std::find_if(_turns.begin(), _turns.end(),
        [this](unsigned candidate) { return _users[candidate].running < _runningPerUser; });
    if (turn == _turns.end())
        return {};
    uid = *turn;
    _turns.erase(turn);
    User& user = _users[uid];
    std::function<void()> task = std::move(user.queued.front());
    user.queued.pop_front();
    // A user with more tasks queued goes to the back: with A holding three tasks and B one, turns
    // [A, B] become [B, A], then [A].
    if (!user.queued.empty())
        _turns.push_back(uid);
    ++user.running;
    ++_running;
    return task;
}

void OQFairWorkers::work()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        unsigned uid = 0;
        std::function<void()> task;
        _wake.wait(lock, [&] { return (task = next(uid)) || (_stopping && _turns.empty()); });
        if (!task)
            return;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& exception) {
            // A task's failure is its own: the worker stays for everyone else's.
            OQLogError(
                QStringLiteral("A task of user %1 failed: %2").arg(uid).arg(QString::fromLocal8Bit(exception.what())));
        }
        task = nullptr;
        lock.lock();
        --_running;
        // A user who is neither running nor waiting leaves the map, so it holds no idle users.
        if (--_users[uid].running == 0 && _users[uid].queued.empty())
            _users.erase(uid);
        // A user at their share may have tasks waiting that this end lets start.
        _wake.notify_all();
        if (_turns.empty() && _running == 0)
            _idle.notify_all();
    }
}
