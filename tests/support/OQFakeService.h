#pragma once

#include "kit/core/OQKitStrings.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "platform/OQException.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <memory>

// An in-process service: its plans, their live states and pause state, and a record of the commands
// it was sent. With `failing`, every command raises as a vanished service's would.
class OQFakeDaemonCommands final : public OQNullDaemonCommands {
public:
    bool initializationDone = true;
    QString version = QStringLiteral("7.1.2");
    bool paused = false;
    bool failing = false;
    QList<OQBackupPlanInfo> plans;
    QMap<QString, OQBackupPlanProperties> properties;

    QStringList removed;
    QStringList verified;
    int pauses = 0;
    int resumes = 0;
    QList<std::pair<OQBackupPlanInfo, bool>> modified;
    QString sshPublicKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyOfTheServiceForTests ostreld");
    // Host keys refused by plan id, and the approvals asked (plan id, fingerprint).
    QMap<QString, QString> pendingHostKeys;
    QList<std::pair<QString, QString>> approvedHostKeys;
    int pendingHostKeyQuestions = 0;

    bool isInitializationDone() override { return check(), initializationDone; }
    QString serviceVersion() override { return check(), version; }
    QString serviceSshPublicKey() override { return check(), sshPublicKey; }
    QString pendingHostKey(const QString& id) override
    {
        check();
        ++pendingHostKeyQuestions;
        return pendingHostKeys.value(id);
    }
    void approveHostKey(const QString& id, const QString& fingerprint) override
    {
        check();
        if (pendingHostKeys.value(id) != fingerprint)
            throw OQException(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such key"));
        pendingHostKeys.remove(id);
        approvedHostKeys.append({ id, fingerprint });
    }
    bool isPaused() override { return check(), paused; }
    void pause() override { check(), ++pauses; }
    void resume() override { check(), ++resumes; }
    QList<OQBackupPlanInfo> registeredBackupPlans() override { return check(), plans; }
    std::optional<OQBackupPlanInfo> backupPlanInfoForId(const QString& id) override
    {
        check();
        for (const OQBackupPlanInfo& plan : std::as_const(plans)) {
            if (plan.id() == id)
                return plan;
        }
        return std::nullopt;
    }
    std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(const QString& id) override
    {
        check();
        if (!properties.contains(id))
            return std::nullopt;
        return properties.value(id);
    }
    void modifyBackupPlan(const OQBackupPlanInfo& plan, bool changeSettings) override
    {
        check();
        modified.append({ plan, changeSettings });
    }
    void removeBackupPlan(const QString& id) override { check(), removed.append(id); }

    // The answer about any destination, and the plans the wizards sent.
    std::optional<OQBackupDestinationInfo> destination;
    QList<OQBackupPlanInfo> added;
    std::optional<OQBackupDestinationInfo> queryBackupDestination(const QVariantMap&) override
    {
        return check(), destination;
    }
    void addBackupPlan(const OQBackupPlanInfo& plan) override { check(), added.append(plan); }
    void verifyBackupPlan(const QString& id) override { check(), verified.append(id); }

    // The per-user settings, the service's log and the failed transfers of each plan.
    QMap<uint, OQGlobalSettingsInfo> globalSettings;
    int serviceLogLevel = 20;
    QString serviceLogFilePath;
    QMap<QString, QMap<QString, OQErrorInfo>> failedTransfers;

    OQGlobalSettingsInfo queryGlobalSettings(int uid) override
    {
        check();
        OQGlobalSettingsInfo settings = globalSettings.value(uint(uid));
        settings.setUid(uint(uid));
        return settings;
    }
    void updateGlobalSettings(const OQGlobalSettingsInfo& settings) override
    {
        check();
        globalSettings.insert(settings.uid(), settings);
    }
    int logLevel() override { return check(), serviceLogLevel; }
    void setLogLevel(int level) override { check(), serviceLogLevel = level; }
    QString logFilePath() override { return check(), serviceLogFilePath; }
    QMap<QString, OQErrorInfo> queryFailedTransfers(const QString& backupPlanId) override
    {
        return check(), failedTransfers.value(backupPlanId);
    }

    // Adds a plan with a live state; returns its id.
    QString addPlan(
        const QString& name, const QVariantMap& deviceInfo, const OQBackupPlanProperties& state = connectedState())
    {
        OQBackupPlanInfo plan;
        plan.generateId();
        plan.setName(name);
        plan.setDeviceInfo(deviceInfo);
        plans.append(plan);
        properties.insert(plan.id(), state);
        return plan.id();
    }

    static OQBackupPlanProperties connectedState()
    {
        OQBackupPlanProperties state;
        state.setConnected(true);
        state.setBackupState(OQBackupPlanProperties::BackupCompleted);
        return state;
    }

private:
    void check() const
    {
        if (failing)
            throw OQException(QStringLiteral("NSPortTimeoutException"), QStringLiteral("the service is gone"));
    }
};

// A service link to the fake: a name of the session bus that the test owns stands for the service,
// so that the link's start, death and return are those of a real service. Names differ from process
// to process, so that test programs may share a bus.
class OQFakeServiceLink final {
public:
    OQFakeServiceLink()
        : service(std::make_shared<OQFakeDaemonCommands>())
        , _serviceName(
              QStringLiteral("org.ostrel.test.p%1.service%2").arg(QCoreApplication::applicationPid()).arg(++_counter))
    {
        if (!isAvailable())
            return;
        std::shared_ptr<OQFakeDaemonCommands> commands = service;
        proxy = std::make_unique<OQDaemonProxy>(QDBusConnection::sessionBus(), _serviceName,
            [commands](const QDBusConnection&, const QString&) { return commands; });
    }
    ~OQFakeServiceLink() { stop(); }

    static bool isAvailable() { return QDBusConnection::sessionBus().isConnected(); }

    void start() { QDBusConnection::sessionBus().registerService(_serviceName); }
    void stop() { QDBusConnection::sessionBus().unregisterService(_serviceName); }

    std::shared_ptr<OQFakeDaemonCommands> service;
    std::unique_ptr<OQDaemonProxy> proxy;

private:
    QString _serviceName;
    static inline int _counter = 0;
};
