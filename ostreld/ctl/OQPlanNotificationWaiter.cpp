/*
 * Waits in a local event loop for the add or remove notification of one plan, and is registered
 * with the dispatcher for exactly its own lifetime. A notification for another plan is ignored.
 * One for this plan records its flag and ends the wait.
 */
#include "ostreld/ctl/OQPlanNotificationWaiter.h"

#include "kit/core/OQDaemonNotificationsDispatcher.h"

#include <QEventLoop>
#include <QTimer>

OQPlanNotificationWaiter::OQPlanNotificationWaiter(OQDaemonNotificationsDispatcher& dispatcher, QString backupPlanId)
    : _dispatcher(dispatcher)
    , _backupPlanId(std::move(backupPlanId))
{
    _dispatcher.registerTarget(this);
}

OQPlanNotificationWaiter::~OQPlanNotificationWaiter()
{
    // Unregistering here keeps the dispatcher from calling a waiter that has been destroyed.
    _dispatcher.unregisterTarget(this);
}

std::optional<bool> OQPlanNotificationWaiter::wait(int milliseconds)
{
    // An answer already received returns at once, without running a loop.
    if (!_succeeded) {
        QEventLoop loop;
        _loop = &loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        // Cleared so that a notification after the wait does not quit a loop that no longer
        // exists.
        _loop = nullptr;
    }
    return _succeeded;
}

void OQPlanNotificationWaiter::addBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    received(backupPlanId, succeeded);
}

void OQPlanNotificationWaiter::removeBackupPlanNotification(const QString& backupPlanId, bool succeeded)
{
    received(backupPlanId, succeeded);
}

void OQPlanNotificationWaiter::received(const QString& backupPlanId, bool succeeded)
{
    if (backupPlanId != _backupPlanId)
        return;
    _succeeded = succeeded;
    if (_loop)
        _loop->quit();
}
