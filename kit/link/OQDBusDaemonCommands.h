/*
 * Declares the D-Bus binding of the daemon command interface: a non-copyable object that owns the
 * generated proxy and overrides every command of OQDaemonCommands. The bus and the service name
 * are fixed at construction. The timeout is set there too but can be changed between calls. By
 * default it reaches the daemon name from OQKitStrings on the session bus.
 */
#pragma once

#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonCommands.h"

#include <QDBusConnection>
#include <memory>

// Only forward-declared, so the generated proxy header stays out of this one. For the same reason
// the destructor is defined in the .cpp, where the unique_ptr's type is complete.
class OrgOstrelOstreld1Interface;

// OQDaemonCommands over D-Bus: each command is one blocking call to the service registered as
// `serviceName` on `bus`, bounded by the timeout. A call that fails (no such service, an error
// reply, no reply in time) raises OQException whose name is the D-Bus error name and whose reason
// is the error's message. Records travel through OQRecordCodec.
class OQDBusDaemonCommands final : public OQDaemonCommands {
public:
    // Ten seconds in milliseconds, the unit the proxy's timeout uses; a single command can block
    // its caller this long before it fails.
    static constexpr int defaultTimeout = 10000;

    // The defaults reach the daemon on the session bus; either argument can be replaced, for
    // example with the system bus.
    explicit OQDBusDaemonCommands(const QDBusConnection& bus = QDBusConnection::sessionBus(),
        const QString& serviceName = OQKitStrings::daemonDO(), int timeout = defaultTimeout);
    // Declared here and defaulted in the .cpp, because deleting the incomplete proxy type needs
    // its full definition.
    ~OQDBusDaemonCommands() override;
    // Copying is deleted because the object owns its proxy through a unique_ptr. Declaring the
    // copy operations also suppresses the implicit moves.
    OQDBusDaemonCommands(const OQDBusDaemonCommands&) = delete;
    OQDBusDaemonCommands& operator=(const OQDBusDaemonCommands&) = delete;

    // Milliseconds a call may wait for its answer.
    int timeout() const;
    // Affects only calls sent after it.
    void setTimeout(int milliseconds);

    bool isInitializationDone() override;
    QString serviceVersion() override;
    QString serviceSshPublicKey() override;
    QString pendingHostKey(const QString& backupPlanId) override;
    void approveHostKey(const QString& backupPlanId, const QString& fingerprint) override;
    bool isPaused() override;
    void pause() override;
    void resume() override;

    // Queries that return optional give nullopt when the service's record does not decode; the
    // plan list skips such records.
    QList<OQBackupPlanInfo> registeredBackupPlans() override;
    std::optional<OQBackupPlanInfo> backupPlanInfoForId(const QString& backupPlanId) override;
    std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(const QString& backupPlanId) override;
    void addBackupPlan(const OQBackupPlanInfo& backupPlanInfo) override;
    void modifyBackupPlan(const OQBackupPlanInfo& backupPlanInfo, bool changeSettings) override;
    void removeBackupPlan(const QString& backupPlanId) override;
    void verifyBackupPlan(const QString& backupPlanId) override;
    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap& deviceInfo) override;

    OQGlobalSettingsInfo queryGlobalSettings(int uid) override;
    void updateGlobalSettings(const OQGlobalSettingsInfo& globalSettings) override;
    int logLevel() override;
    void setLogLevel(int level) override;
    QString logFilePath() override;
    QMap<QString, OQErrorInfo> queryFailedTransfers(const QString& backupPlanId) override;

    QUrl beginFlickrAuthorization() override;
    bool isFlickrAuthorizationGranted() override;
    FlickrAccount completeFlickrAuthorization() override;
    QList<FlickrAccount> flickrAccounts() override;

    // These request methods return once the service has accepted the request; the results come
    // later as notifications carrying the same request id.
    void requestDirectoryContents(const QString& requestId, const QString& path, const QString& backupPlanId,
        const OQFilterPtr& filter, int options) override;
    void requestDirectoryContentsAtDate(const QString& requestId, const QString& path, const QString& backupPlanId,
        const OQFilterPtr& filter, const QDateTime& snapshotDate, int options) override;
    void requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId) override;
    void requestSnapshots(const QString& requestId, const QString& backupPlanId, const OQFilterPtr& filter) override;
    void search(const QString& requestId, const QString& keyword, const QString& backupPlanId, int options) override;
    void abortDirectoryContentsRequest(const QString& requestId) override;
    void abortVersionsRequest(const QString& requestId) override;
    void abortSnapshotsRequest(const QString& requestId) override;
    void abortSearchRequest(const QString& requestId) override;
    // The one browse command answered in its reply instead of by notification.
    std::optional<QStringList> directoriesFromDirectory(
        const QString& path, const QString& backupPlanId, const OQFilterPtr& filter, int options) override;

    void restoreLastVersionOfFiles(const QString& requestId, const QStringList& paths, const QString& toPath,
        const QString& backupPlanId) override;
    void restoreLastVersionOfFiles(const QString& requestId, const QStringList& paths, const QString& srcUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId) override;
    void restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& toPath, const QString& backupPlanId) override;
    void restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& srcUser, const QString& toUser, int uid, int gid,
        const QString& backupPlanId) override;
    void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath,
        const QString& backupPlanId, const OQFilterPtr& filter, const QDateTime& snapshotDate, int options) override;
    void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& fromUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId, const OQFilterPtr& filter,
        const QDateTime& snapshotDate, int options) override;
    void abortRestoreRequest(const QString& requestId) override;

private:
    // Created in the constructor and never reset, so every command may dereference it.
    std::unique_ptr<OrgOstrelOstreld1Interface> _interface;
};
