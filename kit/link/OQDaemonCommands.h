#pragma once

#include "kit/core/OQBackupDestinationInfo.h"
#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQErrorInfo.h"
#include "kit/core/OQFilter.h"
#include "kit/core/OQGlobalSettingsInfo.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

// The commands the background service answers. Every call may raise OQException (the service is
// gone, refused the call or did not answer in time); callers catch it and log it.
// Commands without a result are answered by notifications (OQDaemonNotificationsDispatcher);
// the browse and restore commands carry a request id (OQKitStrings::generateGUID) that their
// notifications repeat. A filter argument may be null (no filter). An empty destination path
// restores to the original location.
class OQDaemonCommands {
public:
    // An account of the photo service, as the service names it; its token stays with the service.
    struct FlickrAccount {
        QString userId;
        QString userName;
        bool operator==(const FlickrAccount&) const = default;
    };

    virtual ~OQDaemonCommands() = default;

    virtual bool isInitializationDone() = 0;
    // The version of the running service, which may differ from the client's after an update.
    virtual QString serviceVersion() = 0;
    // The public half of the key the service logs in to SSH servers with, as a line of authorized_keys.
    virtual QString serviceSshPublicKey() = 0;
    // The fingerprint of the SSH host key the plan's server offered in place of the one the service knew,
    // for which its runs are refused; empty when none waits.
    virtual QString pendingHostKey(const QString& backupPlanId) = 0;
    // Trusts the key pendingHostKey() told, from now on, for the plan's server; the fingerprint must be that
    // one exactly. Only the plan's owner may.
    virtual void approveHostKey(const QString& backupPlanId, const QString& fingerprint) = 0;
    virtual bool isPaused() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    // The caller's plans, in the order they were added.
    virtual QList<OQBackupPlanInfo> registeredBackupPlans() = 0;
    // Nothing when the caller has no plan with this id.
    virtual std::optional<OQBackupPlanInfo> backupPlanInfoForId(const QString& backupPlanId) = 0;
    virtual std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(const QString& backupPlanId) = 0;
    virtual void addBackupPlan(const OQBackupPlanInfo& backupPlanInfo) = 0;
    virtual void modifyBackupPlan(const OQBackupPlanInfo& backupPlanInfo, bool changeSettings) = 0;
    virtual void removeBackupPlan(const QString& backupPlanId) = 0;
    virtual void verifyBackupPlan(const QString& backupPlanId) = 0;
    // Nothing when the service cannot reach that kind of destination.
    virtual std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap& deviceInfo) = 0;

    virtual OQGlobalSettingsInfo queryGlobalSettings(int uid) = 0;
    virtual void updateGlobalSettings(const OQGlobalSettingsInfo& globalSettings) = 0;
    virtual int logLevel() = 0;
    virtual void setLogLevel(int level) = 0;
    virtual QString logFilePath() = 0;
    // The plan's failed transfers, keyed by the service's own keys.
    virtual QMap<QString, OQErrorInfo> queryFailedTransfers(const QString& backupPlanId) = 0;

    // The authorisation of a Flickr account: the page the user opens in the browser; whether the user has
    // consented there (polled); the account, once the service has its token. Then the accounts the user
    // authorised so far, by name.
    virtual QUrl beginFlickrAuthorization() = 0;
    virtual bool isFlickrAuthorizationGranted() = 0;
    virtual FlickrAccount completeFlickrAuthorization() = 0;
    virtual QList<FlickrAccount> flickrAccounts() = 0;

    virtual void requestDirectoryContents(const QString& requestId, const QString& path, const QString& backupPlanId,
        const OQFilterPtr& filter, int options)
        = 0;
    // The folder as the snapshot of that date held it; its files carry the id of their version then
    // (OQDirectoryContentsFSItemVersionIdKey). Answered as requestDirectoryContents is.
    virtual void requestDirectoryContentsAtDate(const QString& requestId, const QString& path,
        const QString& backupPlanId, const OQFilterPtr& filter, const QDateTime& snapshotDate, int options)
        = 0;
    virtual void requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId) = 0;
    virtual void requestSnapshots(const QString& requestId, const QString& backupPlanId, const OQFilterPtr& filter) = 0;
    virtual void search(const QString& requestId, const QString& keyword, const QString& backupPlanId, int options) = 0;
    virtual void abortDirectoryContentsRequest(const QString& requestId) = 0;
    virtual void abortVersionsRequest(const QString& requestId) = 0;
    virtual void abortSnapshotsRequest(const QString& requestId) = 0;
    virtual void abortSearchRequest(const QString& requestId) = 0;
    // The names of the folders in a folder of the plan's backups; nothing when the service has no answer.
    virtual std::optional<QStringList> directoriesFromDirectory(
        const QString& path, const QString& backupPlanId, const OQFilterPtr& filter, int options)
        = 0;

    virtual void restoreLastVersionOfFiles(
        const QString& requestId, const QStringList& paths, const QString& toPath, const QString& backupPlanId)
        = 0;
    virtual void restoreLastVersionOfFiles(const QString& requestId, const QStringList& paths, const QString& srcUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId)
        = 0;
    virtual void restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& toPath, const QString& backupPlanId)
        = 0;
    virtual void restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& srcUser, const QString& toUser, int uid, int gid,
        const QString& backupPlanId)
        = 0;
    // An invalid snapshot date means the latest.
    virtual void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath,
        const QString& backupPlanId, const OQFilterPtr& filter, const QDateTime& snapshotDate, int options)
        = 0;
    virtual void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& fromUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId, const OQFilterPtr& filter,
        const QDateTime& snapshotDate, int options)
        = 0;
    virtual void abortRestoreRequest(const QString& requestId) = 0;
};
