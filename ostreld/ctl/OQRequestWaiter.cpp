#include "ostreld/ctl/OQRequestWaiter.h"

#include "kit/core/OQDaemonNotificationsDispatcher.h"

#include <QEventLoop>
#include <QTimer>

OQRequestWaiter::OQRequestWaiter(OQDaemonNotificationsDispatcher& dispatcher)
    : _dispatcher(dispatcher)
{
    _dispatcher.registerTarget(this);
}

OQRequestWaiter::~OQRequestWaiter()
{
    _dispatcher.unregisterTarget(this);
}

bool OQRequestWaiter::waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    _changed = [&] {
        if (condition())
            loop.quit();
    };
    loop.exec();
    _changed = nullptr;
    return condition();
}

void OQRequestWaiter::directoryContentsNotification(const QString& requestId, const QList<QVariantMap>& files, const QList<QVariantMap>& directories,
                                                    bool isLastBatch)
{
    Contents& answer = contents[requestId];
    answer.files += files;
    answer.folders += directories;
    answer.complete = isLastBatch;
    if (_changed)
        _changed();
}

void OQRequestWaiter::searchResultsNotification(const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch)
{
    Results& answer = searches[requestId];
    answer.records += files;
    answer.complete = isLastBatch;
    if (_changed)
        _changed();
}

void OQRequestWaiter::fetchSnapshotsResultsNotification(const QString& requestId, const QList<QDateTime>& dates, bool isLastBatch)
{
    snapshots[requestId] = {dates, isLastBatch};
    if (_changed)
        _changed();
}

void OQRequestWaiter::versionsNotification(const QString& requestId, const QList<QVariantMap>& records)
{
    versions[requestId] = {records, true};
    if (_changed)
        _changed();
}

void OQRequestWaiter::restoreCompletedNotification(const QString& requestId, const QString&, const QString&, const QList<QVariantMap>& failedFiles)
{
    restores[requestId] = {failedFiles, true};
    if (_changed)
        _changed();
}

void OQRequestWaiter::backupPlanPropertiesChangedNotification(const QString& backupPlanId, const QVariantMap& properties)
{
    planStates[backupPlanId].append(properties);
    if (_changed)
        _changed();
}
