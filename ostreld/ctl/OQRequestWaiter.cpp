/*
 * Collects the service's answers, keyed by request id or plan id, and lets a caller block until a
 * condition over them holds. Each notification merges its data into the public maps and then calls
 * changed. changed re-tests the condition of the waitUntil in progress, if there is one.
 */
#include "ostreld/ctl/OQRequestWaiter.h"

#include <QEventLoop>
#include <QTimer>

OQRequestWaiter::OQRequestWaiter(OQDaemonNotificationsDispatcher& dispatcher)
    : _registration(this, &dispatcher)
{
}

OQRequestWaiter::~OQRequestWaiter() = default;

bool OQRequestWaiter::waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    // Answers that are already in need no loop.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // Each notification re-tests the condition and ends the loop early once it holds; otherwise
    // the timer ends the loop.
    _changed = [&] {
        if (condition())
            loop.quit();
    };
    loop.exec();
    // Cleared so that later notifications do not call into the loop that is about to go out of
    // scope.
    _changed = nullptr;
    // Tested again, so a condition that was met just as the timer fired still counts.
    return condition();
}

void OQRequestWaiter::changed()
{
    if (_changed)
        _changed();
}

void OQRequestWaiter::addBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    planOutcomes.insert(backupPlanId, succeeded);
    changed();
}

void OQRequestWaiter::removeBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    planOutcomes.insert(backupPlanId, succeeded);
    changed();
}

void OQRequestWaiter::directoryContentsNotification(
    const QString& requestId, const QList<QVariantMap>& files, const QList<QVariantMap>& directories, bool isLastBatch)
{
    Contents& answer = contents[requestId];
    // Batches accumulate, and complete follows the latest batch's flag, so a request is done only
    // after its final batch arrives.
    answer.files += files;
    answer.folders += directories;
    answer.complete = isLastBatch;
    changed();
}

void OQRequestWaiter::searchResultsNotification(
    const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch)
{
    Results& answer = searches[requestId];
    answer.records += files;
    answer.complete = isLastBatch;
    changed();
}

void OQRequestWaiter::fetchSnapshotsResultsNotification(
    const QString& requestId, const QList<QDateTime>& dates, bool isLastBatch)
{
    snapshots[requestId] = { dates, isLastBatch };
    changed();
}

void OQRequestWaiter::versionsNotification(const QString& requestId, const QList<QVariantMap>& records)
{
    // Versions and restores each arrive in a single notification, so they are complete at once.
    versions[requestId] = { records, true };
    changed();
}

void OQRequestWaiter::restoreCompletedNotification(
    const QString& requestId, const QString&, const QString&, const QList<QVariantMap>& failedFiles)
{
    restores[requestId] = { failedFiles, true };
    changed();
}

void OQRequestWaiter::backupPlanPropertiesChangedNotification(
    const QString& backupPlanId, const QVariantMap& properties)
{
    // Every state is kept, in arrival order, which waitForRun's scan relies on.
    planStates[backupPlanId].append(properties);
    changed();
}
