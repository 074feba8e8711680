#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

// The service's notifications as a target receives them from OQDaemonNotificationsDispatcher.
// A target implements those it cares about; the others do nothing. Dictionaries are plain
// QVariantMap values as OQRecordCodec decodes them; targets build the kit records from them.
class OQDaemonNotificationsTarget {
public:
    virtual ~OQDaemonNotificationsTarget() = default;

    virtual void initializingNotification() { }
    virtual void initializationDoneNotification() { }
    virtual void pausedNotification() { }
    virtual void resumedNotification() { }
    // folder: where the service moved the plans it could not read.
    virtual void incompatibleBackupPlansNotification(const QString& folder) { Q_UNUSED(folder) }

    virtual void addBackupPlanNotification(const QString& /*backupPlanId*/, bool /*succeeded*/) { }
    virtual void removeBackupPlanNotification(const QString& /*backupPlanId*/, bool /*succeeded*/) { }
    virtual void backupPlanPropertiesChangedNotification(
        const QString& /*backupPlanId*/, const QVariantMap& /*newProperties*/)
    {
    }
    virtual void fileTransferNotification(const QString& /*backupPlanId*/, const QVariantMap& /*transferInfo*/) { }

    // Plan id to a 64-bit number.
    virtual void scanNotification(const QVariantMap& /*scannedFiles*/) { }
    virtual void deviceFreeSpaceNotification(const QVariantMap& /*deviceFreeSpace*/) { }
    virtual void globalSettingsUpdatedNotification(const QVariantMap& /*globalSettings*/) { }

    virtual void directoryContentsNotification(const QString& /*requestId*/, const QList<QVariantMap>& /*files*/,
        const QList<QVariantMap>& /*directories*/, bool /*isLastBatch*/)
    {
    }
    virtual void searchResultsNotification(
        const QString& /*requestId*/, const QList<QVariantMap>& /*files*/, bool /*isLastBatch*/)
    {
    }
    // Each batch carries every snapshot date found so far, oldest first.
    virtual void fetchSnapshotsResultsNotification(
        const QString& /*requestId*/, const QList<QDateTime>& /*snapshots*/, bool /*isLastBatch*/)
    {
    }
    // Version records, oldest first.
    virtual void versionsNotification(const QString& /*requestId*/, const QList<QVariantMap>& /*versions*/) { }
    virtual void restoringNotification(const QString& /*requestId*/, const QString& /*path*/) { }
    // failedFiles are error records (OQErrorInfo dictionaries).
    virtual void restoreCompletedNotification(const QString& /*requestId*/, const QString& /*backupPlanId*/,
        const QString& /*path*/, const QList<QVariantMap>& /*failedFiles*/)
    {
    }
};
