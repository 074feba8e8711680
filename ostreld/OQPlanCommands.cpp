/*
 * Carries out the plan, pause and settings commands of one caller against the registry and the
 * engine. Every command first reaches the registry through `_state.registry()`; plans shown to
 * clients pass through `withoutSecrets`, while plans stored pass through `ownedBy`. Adding and
 * changing a plan is split in three: a `prepared…` step makes the plan the caller's and builds a
 * check closure, the check may run on any thread, and the `…Prepared` step applies its outcome;
 * `addBackupPlan` and `modifyBackupPlan` do all three at once on the calling thread. For a change,
 * the registry is written first, then clients are told, then the engine.
 */
#include "ostreld/OQPlanCommands.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/OQPlanRegistry.h"
#include "ostreld/OQServiceErrors.h"
#include "ostreld/OQServiceState.h"
#include "ostreld/OQUserHome.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQDeviceSecrets.h"
#include "ostreld/engine/OQEngine.h"
#include "ostreld/engine/OQEngineListener.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/photos/OQPhotoServices.h"
#include "platform/OQException.h"

namespace {

// An empty id is refused, one of exactly `maximumIdLength` (256) characters passes, and one of 257
// is refused.
void checkId(const QString& backupPlanId)
{
    if (backupPlanId.isEmpty() || backupPlanId.size() > OQPlanCommands::maximumIdLength)
        throw OQException(OQServiceErrors::InvalidArgs,
            QStringLiteral("A backup plan needs an id of 1 to %1 characters").arg(OQPlanCommands::maximumIdLength));
}

// The bus form of a map, used as the payload of the settings notification.
QVariant wire(const QVariantMap& dictionary)
{
    return OQRecordCodec::toDBus(dictionary);
}

// Taken by value, so only this copy loses the passwords and the caller's plan keeps them.
OQBackupPlanInfo withoutSecrets(OQBackupPlanInfo plan)
{
    plan.setDeviceInfo(OQDeviceSecrets::without(plan.deviceInfo()));
    return plan;
}

} // namespace

OQPlanCommands::OQPlanCommands(
    OQServiceState& state, OQNotificationSender& notifications, OQEngineListener& planEvents, OQEngine& engine)
    : _state(state)
    , _notifications(notifications)
    , _planEvents(planEvents)
    , _engine(engine)
{
}

// `isPaused` is asked once per plan, so a user with three plans writes the same pause flag into
// `paused` three times; a user without plans gets no entry.
void OQPlanCommands::startEngine()
{
    QList<std::pair<uint, OQBackupPlanInfo>> plans;
    QHash<uint, bool> paused;
    for (const auto& [uid, dictionary] : _state.registry().allPlans()) {
        plans.append({ uid, OQBackupPlanInfo(dictionary) });
        paused.insert(uid, isPaused(uid));
    }
    _engine.start(plans, paused);
}

// Records the registry cannot decode are left out, so the list can be shorter than the rows of the
// user.
QList<OQBackupPlanInfo> OQPlanCommands::registeredBackupPlans(uint uid) const
{
    QList<OQBackupPlanInfo> plans;
    for (const QVariantMap& dictionary : _state.registry().plans(uid))
        plans.append(withoutSecrets(OQBackupPlanInfo(dictionary)));
    return plans;
}

// The plan with its secrets; a record that cannot be decoded comes back as `nullopt`, the same as
// no plan.
std::optional<OQBackupPlanInfo> OQPlanCommands::storedPlan(uint uid, const QString& backupPlanId) const
{
    if (const std::optional<QVariantMap> dictionary = _state.registry().plan(uid, backupPlanId))
        return OQBackupPlanInfo(*dictionary);
    return std::nullopt;
}

std::optional<OQBackupPlanInfo> OQPlanCommands::backupPlanInfoForId(uint uid, const QString& backupPlanId) const
{
    if (const std::optional<OQBackupPlanInfo> plan = storedPlan(uid, backupPlanId))
        return withoutSecrets(*plan);
    return std::nullopt;
}

// Each of the user's plans is applied in turn, in registry order, and each one gets the result of
// the one before it, so a user with no plans gets `deviceInfo` back unchanged.
QVariantMap OQPlanCommands::withStoredPassword(uint uid, const QVariantMap& deviceInfo) const
{
    QVariantMap filled = deviceInfo;
    for (const QVariantMap& dictionary : _state.registry().plans(uid))
        filled = OQDeviceSecrets::keptFrom(filled, OQBackupPlanInfo(dictionary).deviceInfo());
    return filled;
}

// Unlike `backupPlanInfoForId`, this keeps the secrets, and a missing plan raises an error instead
// of returning nothing.
OQBackupPlanInfo OQPlanCommands::existingPlan(uint uid, const QString& backupPlanId) const
{
    std::optional<OQBackupPlanInfo> plan = storedPlan(uid, backupPlanId);
    if (!plan)
        throw OQException(
            OQServiceErrors::NoSuchBackupPlan, QStringLiteral("No backup plan with id %1").arg(backupPlanId));
    return *std::move(plan);
}

std::optional<OQBackupPlanProperties> OQPlanCommands::backupPlanPropertiesForId(
    uint uid, const QString& backupPlanId) const
{
    if (const std::optional<OQBackupPlanInfo> info = backupPlanInfoForId(uid, backupPlanId))
        return propertiesOf(uid, *info);
    return std::nullopt;
}

// Whatever uid and gid the client put in the plan are replaced by the caller's. A bad id or a user
// without a home raises an error before anything is stored.
OQBackupPlanInfo OQPlanCommands::ownedBy(uint uid, OQBackupPlanInfo backupPlanInfo) const
{
    checkId(backupPlanInfo.id());
    backupPlanInfo.setUid(uid);
    backupPlanInfo.setGid(OQUserCredentials::ofUser(uid).gid());
    // Left as they are, tildes would be expanded with the service's own home at every use.
    const QString home = OQUserHome::ofUid(uid);
    if (home.isEmpty())
        throw OQException(OQServiceErrors::Failed, QStringLiteral("User %1 has no home folder").arg(uid));
    const auto expanded = [&](const OQFilterList& filters) {
        OQFilterList result;
        for (const OQFilterPtr& filter : filters)
            result.append(OQUserHome::expanded(filter, home));
        return result;
    };
    backupPlanInfo.setInclusionFilters(expanded(backupPlanInfo.inclusionFilters()));
    backupPlanInfo.setExclusionFilters(expanded(backupPlanInfo.exclusionFilters()));
    QVariantMap device = backupPlanInfo.deviceInfo();
    // Only a plan whose device has a mount path gets that path expanded, so a device without one
    // is left exactly as it came.
    if (device.contains(OQDeviceMountPath)) {
        device.insert(OQDeviceMountPath, OQUserHome::expanded(device.value(OQDeviceMountPath), home));
        backupPlanInfo.setDeviceInfo(device);
    }
    return backupPlanInfo;
}

// Without engine properties for the plan, it starts from default properties. The pause state is
// always set from the registry, and for a remote or photo store nothing else is changed here.
OQBackupPlanProperties OQPlanCommands::propertiesOf(uint uid, const OQBackupPlanInfo& backupPlanInfo) const
{
    OQBackupPlanProperties properties = _engine.properties(uid, backupPlanInfo.id()).value_or(OQBackupPlanProperties());
    properties.setPauseState(isPaused(uid) ? OQBackupPlanProperties::Paused : OQBackupPlanProperties::Running);
    // A server's or a photo service's state is the one its runs found: it is never asked on this thread.
    if (OQStoreBackends::isRemote(backupPlanInfo.deviceInfo()) || OQPhotoServices::handles(backupPlanInfo.deviceInfo()))
        return properties;
    properties.setConnected(OQDestinationProbe::isConnected(backupPlanInfo.deviceInfo()));
    // With the mount path "/media/disk" and no connection, the plan reports
    // `BackupFolderNotFound`; a device with no mount path gets no such error.
    if (!properties.connected() && !backupPlanInfo.deviceInfo().value(OQDeviceMountPath).toString().isEmpty())
        properties.setBackupPlanErrors(properties.backupPlanErrors() | OQBackupPlanProperties::BackupFolderNotFound);
    if (properties.connected()) {
        const QString folder = backupPlanInfo.deviceInfo().value(OQDeviceMountPath).toString();
        properties.setDeviceFreeSpace(
            OQDestinationProbe::freeSpace(folder).value_or(OQBackupPlanProperties::UnknownFreeSpace));
    }
    return properties;
}

// The slow check runs right here, on the calling thread, before the plan is added.
void OQPlanCommands::addBackupPlan(uint uid, const OQBackupPlanInfo& backupPlanInfo)
{
    const PlanChange change = preparedAdd(uid, backupPlanInfo);
    const QString refusal = change.check();
    addPrepared(uid, *change.plan, refusal);
}

OQPlanCommands::PlanChange OQPlanCommands::preparedAdd(uint uid, const OQBackupPlanInfo& backupPlanInfo) const
{
    // The check and the `PlanChange` share one plan object, so whatever the check completes in it
    // is what `addPrepared` later stores.
    auto owned = std::make_shared<OQBackupPlanInfo>(ownedBy(uid, backupPlanInfo));
    return { owned, [uid, owned] { return OQEngine::checkDestination(uid, *owned); } };
}

void OQPlanCommands::addPrepared(uint uid, const OQBackupPlanInfo& owned, const QString& refusal)
{
    // The stored copy never asks for a reattach, whatever the client sent.
    OQBackupPlanInfo added = owned;
    added.setNeedsReattach(false);
    // When the check refused the plan, the registry is not touched. `addPlan` returns false when
    // the id is taken, and throws when a user limit is exceeded, in which case no notification is
    // sent.
    const bool stored = refusal.isEmpty() && _state.registry().addPlan(uid, added.id(), added.dictionary());
    if (stored) {
        try {
            _engine.planAdded(uid, added, isPaused(uid));
        } catch (const std::exception& exception) {
            // A plan kept without its runner would fail again at every start of the service.
            _state.registry().removePlan(uid, added.id());
            throw OQException(OQServiceErrors::Failed,
                QStringLiteral("The backups of the plan cannot start: %1")
                    .arg(QString::fromLocal8Bit(exception.what())));
        }
        OQLogInfo(QStringLiteral("Added backup plan %1").arg(added.description()));
    } else {
        OQLogWarning(QStringLiteral("Refused backup plan %1 of user %2: %3")
                         .arg(added.id())
                         .arg(uid)
                         .arg(refusal.isEmpty() ? QStringLiteral("the id is taken") : refusal));
    }
    // Sent both when the plan is added and when it is refused, with `stored` telling which.
    _notifications.toUser(uid, QStringLiteral("addBackupPlanNotification"), { added.id(), stored });
}

void OQPlanCommands::modifyBackupPlan(uint uid, const OQBackupPlanInfo& backupPlanInfo, bool changeSettings)
{
    const PlanChange change = preparedModify(uid, backupPlanInfo);
    // The check is empty when the caller has no plan with this id; the empty refusal then lets
    // `modifyPrepared` report `NoSuchBackupPlan`.
    const QString refusal = change.check ? change.check() : QString();
    modifyPrepared(uid, *change.plan, changeSettings, refusal);
}

OQPlanCommands::PlanChange OQPlanCommands::preparedModify(uint uid, const OQBackupPlanInfo& backupPlanInfo) const
{
    auto owned = std::make_shared<OQBackupPlanInfo>(ownedBy(uid, backupPlanInfo));
    // Cleared before the check runs, so the check sees the same flag that will be stored.
    owned->setNeedsReattach(false);
    const std::optional<OQBackupPlanInfo> stored = storedPlan(uid, owned->id());
    if (!stored)
        return { owned, {} };
    // Secrets the client did not send are kept from the stored plan, so the check compares against
    // the password the plan really has.
    owned->setDeviceInfo(OQDeviceSecrets::keptFrom(owned->deviceInfo(), stored->deviceInfo()));
    // The next run would write the plan's password over the store's: it must be the store's own.
    return { owned, [uid, owned] { return OQEngine::checkDestination(uid, *owned); } };
}

void OQPlanCommands::modifyPrepared(
    uint uid, const OQBackupPlanInfo& owned, bool changeSettings, const QString& refusal)
{
    // A refusal raises an error before the registry is touched, so the stored plan stays as it
    // was.
    if (!refusal.isEmpty())
        throw OQException(OQServiceErrors::AccessDenied, QStringLiteral("The plan cannot be changed: %1").arg(refusal));
    // Also raises an error when the plan disappeared between the prepared step and this one.
    if (!_state.registry().modifyPlan(uid, owned.id(), owned.dictionary()))
        throw OQException(
            OQServiceErrors::NoSuchBackupPlan, QStringLiteral("No backup plan with id %1").arg(owned.id()));
    OQLogInfo(
        QStringLiteral("Modified backup plan (settings changed: %1) %2").arg(changeSettings).arg(owned.description()));
    // Told before the engine hears of the change: told after, what was read before a run it starts
    // might reach the clients after that run's own first word, and read as that run's end.
    _planEvents.propertiesChanged(uid, owned.id(), propertiesOf(uid, owned));
    _engine.planModified(uid, owned);
}

// The engine is told only when a row was really deleted; the notification is sent either way, with
// `removed` telling which.
void OQPlanCommands::removeBackupPlan(uint uid, const QString& backupPlanId)
{
    const bool removed = _state.registry().removePlan(uid, backupPlanId);
    if (removed)
        _engine.planRemoved(uid, backupPlanId);
    OQLogInfo(QStringLiteral("Remove backup plan %1 of user %2: %3")
                  .arg(backupPlanId)
                  .arg(uid)
                  .arg(QLatin1String(removed ? "done" : "no such plan")));
    _notifications.toUser(uid, QStringLiteral("removeBackupPlanNotification"), { backupPlanId, removed });
}

void OQPlanCommands::verifyBackupPlan(uint uid, const QString& backupPlanId)
{
    // Called only for its error: a plan the caller does not have raises `NoSuchBackupPlan` before
    // the engine is asked.
    existingPlan(uid, backupPlanId);
    OQLogInfo(QStringLiteral("Verification of backup plan %1 requested").arg(backupPlanId));
    _engine.verify(uid, backupPlanId);
}

QVariantMap OQPlanCommands::queryFailedTransfers(uint uid, const QString& backupPlanId) const
{
    // Like every plan command it waits for the registry to be open.
    _state.registry();
    return OQRecordCodec::toDBus(_engine.failedTransfers(uid, backupPlanId));
}

bool OQPlanCommands::isPaused(uint uid) const
{
    return _state.registry().isPaused(uid);
}

void OQPlanCommands::pause(uint uid)
{
    setPaused(uid, true);
}

void OQPlanCommands::resume(uint uid)
{
    setPaused(uid, false);
}

void OQPlanCommands::setPaused(uint uid, bool paused)
{
    // Written first, because `propertiesOf` reads the pause state back from the registry.
    _state.registry().setPaused(uid, paused);
    // Told before the engine pauses or resumes the runs, as for a plan modified.
    for (const OQBackupPlanInfo& plan : registeredBackupPlans(uid))
        _planEvents.propertiesChanged(uid, plan.id(), propertiesOf(uid, plan));
    _engine.setPaused(uid, paused);
    _notifications.toUser(uid, paused ? QStringLiteral("pausedNotification") : QStringLiteral("resumedNotification"));
}

OQGlobalSettingsInfo OQPlanCommands::queryGlobalSettings(uint uid, qint64 requestedUid) const
{
    // A `requestedUid` of -1 can never equal a uint, so it is denied; the check is done in qint64
    // so that no negative value wraps onto a real uid.
    if (requestedUid != qint64(uid))
        throw OQException(OQServiceErrors::AccessDenied, QStringLiteral("Only the caller's own settings can be read"));
    const std::optional<QVariantMap> stored = _state.registry().globalSettings(uid);
    // A user without stored settings gets default settings that carry only the uid.
    OQGlobalSettingsInfo settings(stored.value_or(QVariantMap()));
    settings.setUid(uid);
    return settings;
}

void OQPlanCommands::updateGlobalSettings(uint uid, const OQGlobalSettingsInfo& globalSettings)
{
    // The uid inside the settings must be the caller's, otherwise they could be stored under one
    // user and announced to another.
    if (globalSettings.uid() != uid)
        throw OQException(
            OQServiceErrors::AccessDenied, QStringLiteral("Only the caller's own settings can be changed"));
    _state.registry().setGlobalSettings(uid, globalSettings.dictionary());
    _notifications.toUser(
        uid, QStringLiteral("globalSettingsUpdatedNotification"), { wire(globalSettings.dictionary()) });
}
