#pragma once

#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>

class OQDaemonNotificationsDispatcher;

// Collects the answers to the requests ostrelctl makes, by request id, the outcome of adding or
// removing a plan and the state changes of plans, and waits for the ones it needs.
class OQRequestWaiter final : public OQDaemonNotificationsTarget {
public:
    struct Contents {
        QList<QVariantMap> files;
        QList<QVariantMap> folders;
        bool complete = false;
    };
    struct Results {
        QList<QVariantMap> records;
        bool complete = false;
    };
    struct Dates {
        QList<QDateTime> dates;
        bool complete = false;
    };
    struct Restore {
        QList<QVariantMap> failedFiles;
        bool complete = false;
    };

    explicit OQRequestWaiter(OQDaemonNotificationsDispatcher& dispatcher);
    ~OQRequestWaiter() override;
    OQRequestWaiter(const OQRequestWaiter&) = delete;
    OQRequestWaiter& operator=(const OQRequestWaiter&) = delete;

    // Runs the event loop until the condition holds or the time is over; whether it holds.
    bool waitUntil(const std::function<bool()>& condition, int milliseconds);

    QHash<QString, Contents> contents;
    QHash<QString, Results> versions;
    QHash<QString, Results> searches;
    QHash<QString, Dates> snapshots;
    QHash<QString, Restore> restores;
    // The service's word on adding or removing a plan, by plan id.
    QHash<QString, bool> planOutcomes;
    // Every state a plan went through, in order.
    QHash<QString, QList<QVariantMap>> planStates;

    void addBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;
    void removeBackupPlanNotification(const QString& backupPlanId, bool succeeded) override;
    void directoryContentsNotification(const QString& requestId, const QList<QVariantMap>& files,
        const QList<QVariantMap>& directories, bool isLastBatch) override;
    void searchResultsNotification(
        const QString& requestId, const QList<QVariantMap>& files, bool isLastBatch) override;
    void fetchSnapshotsResultsNotification(
        const QString& requestId, const QList<QDateTime>& dates, bool isLastBatch) override;
    void versionsNotification(const QString& requestId, const QList<QVariantMap>& records) override;
    void restoreCompletedNotification(const QString& requestId, const QString& backupPlanId, const QString& path,
        const QList<QVariantMap>& failedFiles) override;
    void backupPlanPropertiesChangedNotification(const QString& backupPlanId, const QVariantMap& properties) override;

private:
    // Lets a wait in progress check its condition again.
    void changed();

    std::function<void()> _changed;
    OQDaemonNotificationsRegistration _registration;
};
