#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQFilter.h"
#include "ostreld/engine/OQFairWorkers.h"
#include "ostreld/engine/OQRestorer.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class OQCatalog;
class OQNotificationSender;
class OQPlanCommands;
class OQPlanStore;

// Answers the browse, search and restore requests of one caller from the plan's catalog, on
// worker threads, with notifications sent to that caller only (after the call itself has been
// answered). A request in flight stops at its next batch or file when it is aborted. On the
// system bus the work is done as the user it is for, so that the kernel refuses whatever that
// user could not read or write. Paths and names, asked for and answered, are as people see them
// (OQFileNameCodec::displayName); a secure plan's catalog is opened with the plan's keys.
class OQRequestAnswerer final : public QObject {
    Q_OBJECT
public:
    OQRequestAnswerer(OQPlanCommands& plans, OQNotificationSender& notifications, QObject* parent = nullptr);
    ~OQRequestAnswerer() override;

    // With a snapshot date, the folder as that snapshot held it.
    void requestDirectoryContents(const QString& client, uint uid, const QString& requestId, const QString& path,
        const QString& backupPlanId, const QVariantMap& filter, int options,
        std::optional<double> snapshotDate = std::nullopt);
    void requestVersions(
        const QString& client, uint uid, const QString& requestId, const QString& path, const QString& backupPlanId);
    void requestSnapshots(const QString& client, uint uid, const QString& requestId, const QString& backupPlanId,
        const QVariantMap& filter);
    void search(const QString& client, uint uid, const QString& requestId, const QString& keyword,
        const QString& backupPlanId, int options);
    // Only the user who made a request may abort it: request ids are the clients' to choose.
    void abortRequest(uint uid, const QString& requestId);
    // Aborts every request of a connection that left the bus: nobody is there to hear the answers.
    void abortRequestsOf(const QString& client);
    // Answered from the catalog on a worker thread (a secure plan's keys take a while to derive):
    // `answer` gets the folders there (none when the catalog cannot be read), on that thread.
    void directoriesFromDirectory(uint uid, const QString& path, const QString& backupPlanId, const QVariantMap& filter,
        int options, std::function<void(const QStringList&)> answer);

    // A restore for the user `targetUid` (with `targetGid` as group): only the superuser may
    // restore for another user, and a user only with one of their own groups.
    void restore(const QString& client, uint uid, const QString& requestId, OQRestorer::Order order, uint targetUid,
        uint targetGid, const QString& backupPlanId);
    // A filter record from the bus of the user `uid`, whose home its tildes stand for; nullptr for an
    // empty one. Raises InvalidArgs for one the kit refuses.
    static OQFilterPtr filterFrom(const QVariantMap& dictionary, uint uid);
    // The home folder of a user name, for restores from one user's home to another's.
    static QString homeOf(const QString& userName);

private:
    struct Work;
    OQBackupPlanInfo checkedRequest(uint uid, const QString& requestId, const QString& backupPlanId) const;
    // A request in flight: the user who made it and its id.
    using RequestKey = std::pair<uint, QString>;

    // Runs `body` on a worker thread as the acting user, with the plan's catalog (none when the plan
    // has stored nothing yet). Raises Failed when the caller has too many requests waiting.
    void start(const QString& client, const RequestKey& request, uint actingUid, uint actingGid,
        const OQBackupPlanInfo& plan, std::function<void(Work&)> body);
    void send(const QString& client, const QString& notification, const QVariantList& arguments);
    bool isAborted(const RequestKey& request);

    OQPlanCommands& _plans;
    OQNotificationSender& _notifications;
    // Shared by every user in turn; a user with too many requests waiting is refused more.
    OQFairWorkers _workers;
    QMutex _mutex;
    // Requests in flight, with the connection each answers.
    QHash<RequestKey, QString> _active;
    QSet<RequestKey> _aborted;
};
