#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQBackupPlanProperties.h"
#include "kit/core/OQGlobalSettingsInfo.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class OQEngine;
class OQEngineListener;
class OQNotificationSender;
class OQServiceState;

// The plan, pause and settings commands for one caller, known by the uid the bus gave for it.
// A caller sees and changes only its own plans and settings: another user's plan is "not found".
// Notifications about a user's plans go to that user's clients only.
class OQPlanCommands final {
public:
    // `planEvents` tells a plan's new properties the way the engine tells them.
    OQPlanCommands(
        OQServiceState& state, OQNotificationSender& notifications, OQEngineListener& planEvents, OQEngine& engine);

    // Hands every registered plan to the engine; once the state is initialized.
    void startEngine();

    // Plans as clients see them: without the passwords of their servers' accounts.
    QList<OQBackupPlanInfo> registeredBackupPlans(uint uid) const;
    std::optional<OQBackupPlanInfo> backupPlanInfoForId(uint uid, const QString& backupPlanId) const;
    // The caller's plan as the service keeps it (with its server's password, for the engine's use
    // only); raises NoSuchBackupPlan when the caller has none with this id.
    OQBackupPlanInfo existingPlan(uint uid, const QString& backupPlanId) const;
    // A device info a client asks about, with the password the caller's plan keeps for the same
    // account when it brings none.
    QVariantMap withStoredPassword(uint uid, const QVariantMap& deviceInfo) const;
    std::optional<OQBackupPlanProperties> backupPlanPropertiesForId(uint uid, const QString& backupPlanId) const;
    // A plan to add or change, made the caller's, and the check of its store on the destination:
    // slow on purpose (it hashes the password), so it may run on any thread; it answers why the
    // plan is refused, or nothing, and completes the plan a reattach takes from a secure store.
    // No check when there is nothing to compare.
    struct PlanChange {
        std::shared_ptr<OQBackupPlanInfo> plan;
        std::function<QString()> check;
    };
    // The plan is stored with the caller as its owner whatever uid it carries; a plan whose id the
    // caller already uses is refused, and so is a plan whose store on the destination was made with
    // another password (a plan to reattach must name a store there). Both outcomes are announced by
    // addBackupPlanNotification.
    void addBackupPlan(uint uid, const OQBackupPlanInfo& backupPlanInfo);
    PlanChange preparedAdd(uint uid, const OQBackupPlanInfo& backupPlanInfo) const;
    // Adds a prepared plan with the outcome of its check.
    void addPrepared(uint uid, const OQBackupPlanInfo& owned, const QString& refusal);
    void modifyBackupPlan(uint uid, const OQBackupPlanInfo& backupPlanInfo, bool changeSettings);
    PlanChange preparedModify(uint uid, const OQBackupPlanInfo& backupPlanInfo) const;
    void modifyPrepared(uint uid, const OQBackupPlanInfo& owned, bool changeSettings, const QString& refusal);
    void removeBackupPlan(uint uid, const QString& backupPlanId);
    void verifyBackupPlan(uint uid, const QString& backupPlanId);

    // Failed transfers of the plan by file path, as error records; empty for a plan the caller does not have.
    QVariantMap queryFailedTransfers(uint uid, const QString& backupPlanId) const;

    bool isPaused(uint uid) const;
    void pause(uint uid);
    void resume(uint uid);

    // Only the caller's own settings may be read or changed.
    OQGlobalSettingsInfo queryGlobalSettings(uint uid, qint64 requestedUid) const;
    void updateGlobalSettings(uint uid, const OQGlobalSettingsInfo& globalSettings);

    // Longest plan id accepted.
    static constexpr qsizetype maximumIdLength = 256;

private:
    std::optional<OQBackupPlanInfo> storedPlan(uint uid, const QString& backupPlanId) const;
    // The plan as the user's: their ids, and their home for every "~" of its folders.
    OQBackupPlanInfo ownedBy(uint uid, OQBackupPlanInfo backupPlanInfo) const;
    OQBackupPlanProperties propertiesOf(uint uid, const OQBackupPlanInfo& backupPlanInfo) const;
    void setPaused(uint uid, bool paused);

    OQServiceState& _state;
    OQNotificationSender& _notifications;
    OQEngineListener& _planEvents;
    OQEngine& _engine;
};
