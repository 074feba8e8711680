#include "ostreld/OQPlanChangeQueue.h"

#include <QMetaObject>
#include <QPointer>

namespace {

// Each check holds 64 MiB while it hashes: two at once bound the memory changes cost.
constexpr int checkingThreads = 2;

} // namespace

OQPlanChangeQueue::OQPlanChangeQueue(QObject* parent)
    : QObject(parent)
    , _workers(checkingThreads, 1)
{
}

OQPlanChangeQueue::~OQPlanChangeQueue()
{
    _workers.waitForDone();
}

bool OQPlanChangeQueue::enqueue(uint uid, Check check, Apply apply)
{
    std::deque<Change>& changes = _users[uid];
    if (changes.size() >= queuedPerUser)
        return false;
    changes.push_back({ std::move(check), std::move(apply) });
    if (changes.size() == 1)
        startNext(uid);
    return true;
}

void OQPlanChangeQueue::startNext(uint uid)
{
    for (;;) {
        const auto user = _users.find(uid);
        if (user == _users.end())
            return;
        if (user->empty()) {
            _users.erase(user);
            return;
        }
        Change& change = user->front();
        if (change.check) {
            // Only the user's first change is ever given to the workers: one slot per user is enough.
            _workers.start(uid, [this, uid, check = change.check] {
                const QString outcome = check();
                QMetaObject::invokeMethod(
                    this, [this, uid, outcome] { checked(uid, outcome); }, Qt::QueuedConnection);
            });
            return;
        }
        const Apply apply = std::move(change.apply);
        user->pop_front();
        apply(QString());
    }
}

void OQPlanChangeQueue::checked(uint uid, const QString& outcome)
{
    const auto user = _users.find(uid);
    if (user == _users.end() || user->empty())
        return;
    const Apply apply = std::move(user->front().apply);
    user->pop_front();
    apply(outcome);
    startNext(uid);
}
