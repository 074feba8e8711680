#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

class OQNotificationSender;
class OQPlanCommands;

// Answers the browse, search and restore requests of one caller with notifications sent to that
// caller only, after the call itself has been answered. The service keeps no versions yet, so a
// listing, a search or a snapshot list is complete and empty at once, and a restore completes
// with every requested path among its failed files (nothing is restored, and the caller says so).
class OQRequestAnswerer final : public QObject {
    Q_OBJECT
public:
    OQRequestAnswerer(OQPlanCommands& plans, OQNotificationSender& notifications, QObject* parent = nullptr);

    void requestDirectoryContents(const QString& client, uint uid, const QString& requestId, const QString& path, const QString& backupPlanId);
    void requestVersions(const QString& client, uint uid, const QString& requestId, const QString& path, const QString& backupPlanId);
    void requestSnapshots(const QString& client, uint uid, const QString& requestId, const QString& backupPlanId);
    void search(const QString& client, uint uid, const QString& requestId, const QString& backupPlanId);
    // Nothing is in flight for long enough to be aborted; the request id is still checked.
    void abortRequest(const QString& requestId);
    // Restores of `paths` (files, a version or a folder) of the plan to `destination` (empty: the
    // original location). `targetUid` is the user the files are restored for: only the superuser
    // may restore for another user.
    void restore(const QString& client, uint uid, const QString& requestId, const QStringList& paths,
                 const QString& destination, uint targetUid, const QString& backupPlanId);

private:
    void checkRequest(uint uid, const QString& requestId, const QString& backupPlanId) const;
    void answerLater(const QString& client, const QString& notification, const QVariantList& arguments);

    OQPlanCommands& _plans;
    OQNotificationSender& _notifications;
};
