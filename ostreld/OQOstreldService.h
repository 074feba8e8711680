#pragma once

#include "ostreld/OQClientTracker.h"
#include "ostreld/OQDestinationAnswerer.h"
#include "ostreld/OQEngineSignals.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/OQOstreldOptions.h"
#include "ostreld/OQPlanChangeQueue.h"
#include "ostreld/OQPlanCommands.h"
#include "ostreld/OQRequestAnswerer.h"
#include "ostreld/OQServiceState.h"
#include "ostreld/engine/OQEngine.h"
#include "ostreld/photos/OQPhotoServices.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

// The object the service exports: the generated adaptor forwards every method of the interface
// here. Each method learns its caller's uid from the bus, decodes its records, hands the work to
// the plan commands or the request answerer, and turns any failure into an error reply, so that no
// argument can take the service down.
class OQOstreldService final : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    OQOstreldService(const QDBusConnection& bus, const OQOstreldOptions& options, QObject* parent = nullptr);

    // Exports the object and claims the name; false (logged) when either fails. Then announces the
    // start ("dummy", initializingNotification) and initializes on the next turn of the event loop.
    bool start();
    OQNotificationSender& notifications() { return _notifications; }

    bool isInitializationDone();
    QString serviceVersion();
    QString serviceSshPublicKey();
    QString pendingHostKey(const QString& backupPlanId);
    void approveHostKey(const QString& backupPlanId, const QString& fingerprint);
    bool isPaused();
    void pause();
    void resume();

    QList<QVariantMap> registeredBackupPlans();
    QVariantMap backupPlanInfoForId(const QString& backupPlanId);
    QVariantMap backupPlanPropertiesForId(const QString& backupPlanId);
    void addBackupPlan(const QVariantMap& backupPlanInfo);
    void modifyBackupPlan(const QVariantMap& backupPlanInfo, bool changeSettings);
    void removeBackupPlan(const QString& backupPlanId);
    void verifyBackupPlan(const QString& backupPlanId);
    QVariantMap queryBackupDestination(const QVariantMap& deviceInfo);

    QVariantMap queryGlobalSettings(int uid);
    void updateGlobalSettings(const QVariantMap& globalSettings);
    int logLevel();
    void setLogLevel(int level);
    QString logFilePath();
    QVariantMap queryFailedTransfers(const QString& backupPlanId);

    QString beginFlickrAuthorization();
    bool isFlickrAuthorizationGranted();
    QVariantMap completeFlickrAuthorization();
    QVariantMap flickrAccounts();

    void requestDirectoryContents(const QString& requestId, const QString& path, const QString& backupPlanId,
        const QVariantMap& filter, int options);
    void requestDirectoryContentsAtDate(const QString& requestId, const QString& path, const QString& backupPlanId,
        const QVariantMap& filter, double snapshotDate, int options);
    void requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId);
    void requestSnapshots(const QString& requestId, const QString& backupPlanId, const QVariantMap& filter);
    void search(const QString& requestId, const QString& keyword, const QString& backupPlanId, int options);
    void abortDirectoryContentsRequest(const QString& requestId);
    void abortVersionsRequest(const QString& requestId);
    void abortSnapshotsRequest(const QString& requestId);
    void abortSearchRequest(const QString& requestId);
    bool directoriesFromDirectory(const QString& path, const QString& backupPlanId, const QVariantMap& filter,
        int options, QStringList& directories);

    void restoreLastVersionOfFiles(
        const QString& requestId, const QStringList& paths, const QString& toPath, const QString& backupPlanId);
    void restoreLastVersionOfFilesToUser(const QString& requestId, const QStringList& paths, const QString& srcUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId);
    void restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& toPath, const QString& backupPlanId);
    void restoreVersionToUser(const QString& requestId, const QString& versionId, const QString& metadataId,
        const QString& fromPath, const QString& srcUser, const QString& toUser, int uid, int gid,
        const QString& backupPlanId);
    void recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath,
        const QString& backupPlanId, const QVariantMap& filter, double snapshotDate, int options);
    void recursiveRestoreToUser(const QString& requestId, const QString& fromPath, const QString& fromUser,
        const QString& toUser, int uid, int gid, const QString& backupPlanId, const QVariantMap& filter,
        double snapshotDate, int options);
    void abortRestoreRequest(const QString& requestId);

private:
    void initialize();
    uint callerUid();
    QString caller() const;
    template <typename Body> auto answer(const char* command, Body body) -> decltype(body());
    void replyWithError(const char* command, const QString& name, const QString& reason);
    // The error reply to `call` for a failure of the command.
    QDBusMessage errorReply(const QDBusMessage& call, const char* command, const QString& name, QString reason) const;
    // Applies a change of the caller's plans in its turn (OQPlanChangeQueue): at once when it has
    // no check and the caller no change waiting; otherwise the reply goes once it applied.
    void changeInTurn(const char* command, OQPlanChangeQueue::Check check, const OQPlanChangeQueue::Apply& apply);
    // The answer and the refusal of the call being answered, for a reply sent later.
    OQPhotoServices::Answer laterAnswer() const;
    OQPhotoServices::Refusal laterRefusal() const;
    void photoPlanAuthorizationChanged(uint uid, const QString& planId, bool notAuthorized);
    void runPhotoPlans(uint uid, const std::function<bool(const OQBackupPlanInfo&)>& which);
    // The SSH server of the caller's plan as its host keys are named: host and port.
    std::pair<QString, int> sshServerOf(const QString& backupPlanId);

    QDBusConnection _bus;
    OQOstreldOptions _options;
    OQClientTracker _clients;
    OQServiceState _state;
    OQNotificationSender _notifications;
    OQEngineSignals _engineSignals;
    // Before the engine: the photo plans' runs use it until the engine has stopped them.
    OQPhotoServices _photos;
    OQEngine _engine;
    OQPlanCommands _plans;
    OQRequestAnswerer _answers;
    OQDestinationAnswerer _destinations;
    OQPlanChangeQueue _changes;
    QTimer _busWatch;
};
