#include "ostreld/OQRequestAnswerer.h"

#include "kit/core/OQErrorInfo.h"
#include "kit/core/OQRecordCodec.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/OQPlanCommands.h"
#include "ostreld/OQServiceErrors.h"
#include "platform/OQException.h"

#include <QFileInfo>
#include <QTimer>

namespace {

const QVariant noRecords = QVariant::fromValue(QList<QVariantMap>());

void checkPath(const QString& path)
{
    if (!QFileInfo(path).isAbsolute())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("Not an absolute path: \"%1\"").arg(path));
}

QVariantMap failedRestore(const QString& path)
{
    OQErrorInfo error;
    error.setFilePath(path);
    error.setFileName(QFileInfo(path).fileName());
    error.setTimestamp(QDateTime::currentDateTimeUtc());
    error.setExpandedMessage(QStringLiteral("No backed up version of this item was found."));
    return OQRecordCodec::toDBus(error.dictionary());
}

} // namespace

OQRequestAnswerer::OQRequestAnswerer(OQPlanCommands& plans, OQNotificationSender& notifications, QObject* parent)
    : QObject(parent)
    , _plans(plans)
    , _notifications(notifications)
{
}

void OQRequestAnswerer::checkRequest(uint uid, const QString& requestId, const QString& backupPlanId) const
{
    if (requestId.isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("A request needs a request id"));
    if (!_plans.backupPlanInfoForId(uid, backupPlanId))
        throw OQException(OQServiceErrors::NoSuchBackupPlan, QStringLiteral("No backup plan with id %1").arg(backupPlanId));
}

void OQRequestAnswerer::answerLater(const QString& client, const QString& notification, const QVariantList& arguments)
{
    // The caller is still waiting for the reply to its call; the answer follows it.
    QTimer::singleShot(0, this, [this, client, notification, arguments] { _notifications.toClient(client, notification, arguments); });
}

void OQRequestAnswerer::requestDirectoryContents(const QString& client, uint uid, const QString& requestId, const QString& path,
                                                 const QString& backupPlanId)
{
    checkRequest(uid, requestId, backupPlanId);
    checkPath(path);
    answerLater(client, QStringLiteral("directoryContentsNotification"), {requestId, noRecords, noRecords, true});
}

void OQRequestAnswerer::requestVersions(const QString& client, uint uid, const QString& requestId, const QString& path,
                                        const QString& backupPlanId)
{
    checkRequest(uid, requestId, backupPlanId);
    checkPath(path);
    answerLater(client, QStringLiteral("versionsNotification"), {requestId, noRecords});
}

void OQRequestAnswerer::requestSnapshots(const QString& client, uint uid, const QString& requestId, const QString& backupPlanId)
{
    checkRequest(uid, requestId, backupPlanId);
    answerLater(client, QStringLiteral("fetchSnapshotsResultsNotification"), {requestId, QVariant::fromValue(QList<double>()), true});
}

void OQRequestAnswerer::search(const QString& client, uint uid, const QString& requestId, const QString& backupPlanId)
{
    checkRequest(uid, requestId, backupPlanId);
    answerLater(client, QStringLiteral("searchResultsNotification"), {requestId, noRecords, true});
}

void OQRequestAnswerer::abortRequest(const QString& requestId)
{
    if (requestId.isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("A request needs a request id"));
}

void OQRequestAnswerer::restore(const QString& client, uint uid, const QString& requestId, const QStringList& paths,
                                const QString& destination, uint targetUid, const QString& backupPlanId)
{
    checkRequest(uid, requestId, backupPlanId);
    if (targetUid != uid && uid != 0)
        throw OQException(OQServiceErrors::AccessDenied, QStringLiteral("Only the superuser may restore files for another user"));
    for (const QString& path : paths)
        checkPath(path);
    if (!destination.isEmpty())
        checkPath(destination);
    QList<QVariantMap> failedFiles;
    for (const QString& path : paths)
        failedFiles.append(failedRestore(path));
    answerLater(client, QStringLiteral("restoreCompletedNotification"), {requestId, backupPlanId, destination, QVariant::fromValue(failedFiles)});
}
