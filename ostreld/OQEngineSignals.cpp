/*
 * Turns each engine listener callback into one notification to the plan owner's clients through
 * toUser, converting records with OQRecordCodec::toDBus. Scan progress and free space are sent as
 * a single map argument keyed by plan id. Property changes and transfers send the plan id and the
 * record as two arguments.
 */
#include "ostreld/OQEngineSignals.h"

#include "kit/core/OQRecordCodec.h"
#include "ostreld/OQNotificationSender.h"

OQEngineSignals::OQEngineSignals(OQNotificationSender& notifications)
    : _notifications(notifications)
{
}

void OQEngineSignals::propertiesChanged(uint uid, const QString& planId, const OQBackupPlanProperties& properties)
{
    _notifications.toUser(uid, QStringLiteral("backupPlanPropertiesChangedNotification"),
        { planId, OQRecordCodec::toDBus(properties.dictionary()) });
}

void OQEngineSignals::scanProgressed(uint uid, const QString& planId, quint64 scannedFiles)
{
    _notifications.toUser(
        uid, QStringLiteral("scanNotification"), { OQRecordCodec::toDBus(QVariantMap { { planId, scannedFiles } }) });
}

void OQEngineSignals::fileTransferring(uint uid, const QString& planId, const OQTransferInfo& transfer)
{
    _notifications.toUser(
        uid, QStringLiteral("fileTransferNotification"), { planId, OQRecordCodec::toDBus(transfer.dictionary()) });
}

void OQEngineSignals::freeSpaceChanged(uint uid, const QString& planId, quint64 freeBytes)
{
    _notifications.toUser(uid, QStringLiteral("deviceFreeSpaceNotification"),
        { OQRecordCodec::toDBus(QVariantMap { { planId, freeBytes } }) });
}
