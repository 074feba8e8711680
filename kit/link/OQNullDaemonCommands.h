/*
 * Implements each command as a no-op that keeps no state and reaches no service. Queries answer an
 * empty or default value (false, an empty string, list or map, nullopt, zero), and commands
 * without a result simply return. A caller therefore gets the same empty answers however often and
 * in whatever order it calls. Fakes override only the calls whose answers they need.
 */
#pragma once

#include "kit/link/OQDaemonCommands.h"

// The commands while the service is not connected: like messages sent to nothing, they do nothing
// and answer nothing (false, empty, zero). Fakes of the service derive from it and answer what they need.
class OQNullDaemonCommands : public OQDaemonCommands {
public:
    // False, so code that checks initialization before acting sees the service as never ready.
    bool isInitializationDone() override { return false; }
    QString serviceVersion() override { return {}; }
    QString serviceSshPublicKey() override { return {}; }
    QString pendingHostKey(const QString&) override { return {}; }
    void approveHostKey(const QString&, const QString&) override { }
    bool isPaused() override { return false; }
    void pause() override { }
    void resume() override { }

    QList<OQBackupPlanInfo> registeredBackupPlans() override { return {}; }
    // nullopt rather than an empty record, so a caller can tell "no answer" apart from a plan
    // whose fields are all default.
    std::optional<OQBackupPlanInfo> backupPlanInfoForId(const QString&) override { return std::nullopt; }
    std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(const QString&) override { return std::nullopt; }
    void addBackupPlan(const OQBackupPlanInfo&) override { }
    void modifyBackupPlan(const OQBackupPlanInfo&, bool) override { }
    void removeBackupPlan(const QString&) override { }
    void verifyBackupPlan(const QString&) override { }
    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap&) override { return std::nullopt; }

    // A default-constructed OQGlobalSettingsInfo, whatever int is passed.
    OQGlobalSettingsInfo queryGlobalSettings(int) override { return {}; }
    void updateGlobalSettings(const OQGlobalSettingsInfo&) override { }
    // Zero, whatever setLogLevel was given earlier, since nothing is stored.
    int logLevel() override { return 0; }
    void setLogLevel(int) override { }
    QString logFilePath() override { return {}; }
    // An empty map, which reads as no failed transfers for any plan id.
    QMap<QString, OQErrorInfo> queryFailedTransfers(const QString&) override { return {}; }

    // An empty QUrl, so there is no authorisation page to open.
    QUrl beginFlickrAuthorization() override { return {}; }
    bool isFlickrAuthorizationGranted() override { return false; }
    FlickrAccount completeFlickrAuthorization() override { return {}; }
    QList<FlickrAccount> flickrAccounts() override { return {}; }

    // Sends no request, so no result notification for the request id comes from this call.
    void requestDirectoryContents(const QString&, const QString&, const QString&, const OQFilterPtr&, int) override { }
    void requestDirectoryContentsAtDate(
        const QString&, const QString&, const QString&, const OQFilterPtr&, const QDateTime&, int) override
    {
    }
    void requestVersions(const QString&, const QString&, const QString&) override { }
    void requestSnapshots(const QString&, const QString&, const OQFilterPtr&) override { }
    void search(const QString&, const QString&, const QString&, int) override { }
    void abortDirectoryContentsRequest(const QString&) override { }
    void abortVersionsRequest(const QString&) override { }
    void abortSnapshotsRequest(const QString&) override { }
    void abortSearchRequest(const QString&) override { }
    // nullopt rather than an empty list: no answer, not an empty directory.
    std::optional<QStringList> directoriesFromDirectory(
        const QString&, const QString&, const OQFilterPtr&, int) override
    {
        return std::nullopt;
    }

    // Both overloads do nothing, like the restoreVersion and recursiveRestore overloads below.
    void restoreLastVersionOfFiles(const QString&, const QStringList&, const QString&, const QString&) override { }
    void restoreLastVersionOfFiles(
        const QString&, const QStringList&, const QString&, const QString&, int, int, const QString&) override
    {
    }
    void restoreVersion(
        const QString&, const QString&, const QString&, const QString&, const QString&, const QString&) override
    {
    }
    void restoreVersion(const QString&, const QString&, const QString&, const QString&, const QString&, const QString&,
        int, int, const QString&) override
    {
    }
    void recursiveRestore(const QString&, const QString&, const QString&, const QString&, const OQFilterPtr&,
        const QDateTime&, int) override
    {
    }
    void recursiveRestore(const QString&, const QString&, const QString&, const QString&, int, int, const QString&,
        const OQFilterPtr&, const QDateTime&, int) override
    {
    }
    // Nothing was started, so there is nothing to abort.
    void abortRestoreRequest(const QString&) override { }
};
