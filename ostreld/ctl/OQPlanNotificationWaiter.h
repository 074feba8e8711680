#pragma once

#include "kit/core/OQDaemonNotificationsTarget.h"

#include <QString>

#include <optional>

class OQDaemonNotificationsDispatcher;
class QEventLoop;

// Waits for the service's word on one plan: whether it was added or removed.
class OQPlanNotificationWaiter final : public OQDaemonNotificationsTarget {
public:
    OQPlanNotificationWaiter(OQDaemonNotificationsDispatcher& dispatcher, QString backupPlanId);
    ~OQPlanNotificationWaiter() override;
    OQPlanNotificationWaiter(const OQPlanNotificationWaiter&) = delete;
    OQPlanNotificationWaiter& operator=(const OQPlanNotificationWaiter&) = delete;

    // The succeeded flag of the notification, or nothing when none came within the time.
    std::optional<bool> wait(int milliseconds);

    void addBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;
    void removeBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;

private:
    void received(const QString& backupPlanId, bool succeeded);

    OQDaemonNotificationsDispatcher& _dispatcher;
    QString _backupPlanId;
    std::optional<bool> _succeeded;
    QEventLoop* _loop = nullptr;
};
