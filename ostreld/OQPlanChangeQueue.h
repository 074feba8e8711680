#pragma once

#include "ostreld/engine/OQFairWorkers.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>

// Changes of a user's plans take effect in the order the user asked for them, while the slow part
// of one (a password hashed to be compared with the one of the plan's store) runs on a worker
// thread, so that the main thread answers everyone meanwhile. A change is a check, run on a
// worker, and what to do with its outcome, run on the main thread; the user's next change starts
// once that is done. Changes of different users run side by side.
class OQPlanChangeQueue final : public QObject {
    Q_OBJECT
public:
    // Runs on a worker thread; touches nothing the main thread uses. Its answer goes to the Apply.
    using Check = std::function<QString()>;
    using Apply = std::function<void(const QString& checked)>;

    explicit OQPlanChangeQueue(QObject* parent = nullptr);
    // Waits for the checks on their way; their Apply never runs.
    ~OQPlanChangeQueue() override;
    OQPlanChangeQueue(const OQPlanChangeQueue&) = delete;
    OQPlanChangeQueue& operator=(const OQPlanChangeQueue&) = delete;

    // Whether the user has changes waiting or being checked: a change without a check must then
    // wait its turn too.
    bool isBusy(uint uid) const { return _users.contains(uid); }
    // Queues the change (a change without a check applies on its turn); false, and nothing
    // queued, when the user already has `queuedPerUser` changes waiting.
    bool enqueue(uint uid, Check check, Apply apply);

    // Changes of one user that may wait at once.
    static constexpr std::size_t queuedPerUser = 16;

private:
    struct Change {
        Check check;
        Apply apply;
    };
    // Starts the user's first change: its check on a worker, or its Apply at once when it has none.
    void startNext(uint uid);
    void checked(uint uid, const QString& outcome);

    QHash<uint, std::deque<Change>> _users;
    OQFairWorkers _workers;
};
