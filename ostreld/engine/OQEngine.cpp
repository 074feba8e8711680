#include "ostreld/engine/OQEngine.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQDestinationProbe.h"
#include "ostreld/engine/OQEngineListener.h"
#include "ostreld/engine/OQPlanRunner.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/photos/OQPhotoServices.h"

#include <QFileInfo>
#include <QPointer>
#include <unistd.h>

namespace {

// Runs at once, whatever the number of plans; a user's runs take at most all but one of them.
constexpr int runThreads = 3;
// Turns waiting per user: one per plan at most.
constexpr std::size_t queuedRunsPerUser = 256;

// Hands each event a runner tells on its own thread to the engine's thread, where the engine's
// listener hears it; an event still on its way when the engine goes is dropped.
class RunnerEventRelay final : public OQEngineListener {
public:
    RunnerEventRelay(QObject& engine, OQEngineListener& listener)
        : _engine(&engine)
        , _listener(listener)
    {
    }

    void propertiesChanged(uint uid, const QString& planId, const OQBackupPlanProperties& properties) override
    {
        post([=](OQEngineListener& listener) { listener.propertiesChanged(uid, planId, properties); });
    }
    void scanProgressed(uint uid, const QString& planId, quint64 scannedFiles) override
    {
        post([=](OQEngineListener& listener) { listener.scanProgressed(uid, planId, scannedFiles); });
    }
    void fileTransferring(uint uid, const QString& planId, const OQTransferInfo& transfer) override
    {
        post([=](OQEngineListener& listener) { listener.fileTransferring(uid, planId, transfer); });
    }
    void freeSpaceChanged(uint uid, const QString& planId, quint64 freeBytes) override
    {
        post([=](OQEngineListener& listener) { listener.freeSpaceChanged(uid, planId, freeBytes); });
    }

private:
    template <typename Event> void post(Event event)
    {
        QMetaObject::invokeMethod(
            _engine.data(),
            [engine = _engine, listener = &_listener, event] {
                if (engine)
                    event(*listener);
            },
            Qt::QueuedConnection);
    }

    const QPointer<QObject> _engine;
    OQEngineListener& _listener;
};

} // namespace

OQEngine::OQEngine(OQEngineListener& listener, bool actAsOwners, int backupIntervalSeconds,
    QString failedTransfersFolder, QObject* parent)
    : QObject(parent)
    , _relay(std::make_unique<RunnerEventRelay>(*this, listener))
    , _actAsOwners(actAsOwners)
    , _failedTransfersFolder(std::move(failedTransfersFolder))
    , _runs(runThreads, queuedRunsPerUser)
{
    _schedule.setInterval(std::chrono::seconds(backupIntervalSeconds));
    connect(&_schedule, &QTimer::timeout, this, &OQEngine::runAll);
    _reconnect.setInterval(std::chrono::minutes(1));
    connect(&_reconnect, &QTimer::timeout, this, &OQEngine::reconnect);
}

void OQEngine::setReconnectInterval(std::chrono::milliseconds interval)
{
    _reconnect.setInterval(interval);
}

// A run cut short by a server that stayed away goes on (storing nothing twice) once it answers; one
// that found its store in use runs once it is free.
void OQEngine::reconnect()
{
    for (const std::shared_ptr<OQPlanRunner>& runner : std::as_const(_runners)) {
        if (runner->waitsForDestination())
            runner->requestRun(false);
    }
}

OQEngine::~OQEngine()
{
    // Each runner ends its run at the next file before it goes (a run in progress holds its runner).
    for (const std::shared_ptr<OQPlanRunner>& runner : std::as_const(_runners))
        runner->stop();
    _runners.clear();
    _retiring.waitForDone();
}

void OQEngine::start(const QList<std::pair<uint, OQBackupPlanInfo>>& plans, const QHash<uint, bool>& paused)
{
    // One plan that cannot start never keeps the others from starting.
    for (const auto& [uid, plan] : plans) {
        try {
            planAdded(uid, plan, paused.value(uid));
        } catch (const std::exception& exception) {
            OQLogError(QStringLiteral("The backups of plan %1 of user %2 cannot start: %3")
                           .arg(plan.id())
                           .arg(uid)
                           .arg(QString::fromLocal8Bit(exception.what())));
        }
    }
    _schedule.start();
    _reconnect.start();
}

void OQEngine::runAll()
{
    for (const std::shared_ptr<OQPlanRunner>& runner : std::as_const(_runners))
        runner->requestRun(false);
}

QString OQEngine::checkDestination(uint uid, OQBackupPlanInfo& plan)
{
    if (OQPlanStore::isRemote(plan))
        return checkServerStore(plan);
    const QString destination = OQPlanStore::destinationOf(plan);
    if (destination.isEmpty() || !OQDestinationProbe::isConnected(plan.deviceInfo()))
        return plan.needsReattach() ? QStringLiteral("the destination cannot be reached") : QString();
    const QString folder = OQPlanStore::folderOf(destination, plan.id());
    if (!QFileInfo(folder).exists())
        return plan.needsReattach() ? QStringLiteral("the destination holds no such plan") : QString();
    constexpr int readAndSearch = OQBackupDestinationInfo::ReadPermission | OQBackupDestinationInfo::ExecutePermission;
    if ((OQDestinationProbe::permissions(folder, uid) & readAndSearch) != readAndSearch)
        return QStringLiteral("the plan's folder on the destination is not the caller's to read");
    return checkStoredPlan(plan, OQPlanStore::readDefinition(folder),
        [&] { return OQPlanStore::readWholeDefinition(folder, plan.password()); });
}

QString OQEngine::checkServerStore(OQBackupPlanInfo& plan)
{
    // Only a reattach asks the server here, once: any other plan's first run checks its store, and
    // refuses to write one made with another password.
    if (!plan.needsReattach())
        return QString();
    try {
        const std::unique_ptr<OQStorageBackend> backend = OQStoreBackends::openOnce(plan.deviceInfo());
        return checkStoredPlan(plan, OQPlanStore::readDefinitionOn(*backend, plan.id()),
            [&] { return OQPlanStore::readWholeDefinitionOn(*backend, plan.id(), plan.password()); });
    } catch (const OQException& exception) {
        OQLogInfo(exception.logText(QStringLiteral("A plan to reattach asked its server.")));
        return exception.name() == OQStoreErrors::DestinationGone
            ? QStringLiteral("the destination cannot be reached")
            : QStringLiteral("the plan on the destination cannot be read");
    }
}

QString OQEngine::checkStoredPlan(OQBackupPlanInfo& plan, const std::optional<OQBackupPlanInfo>& stored,
    const std::function<std::optional<OQBackupPlanInfo>()>& readWhole)
{
    if (!stored)
        return plan.needsReattach() ? QStringLiteral("the plan on the destination cannot be read") : QString();
    if (OQPlanStore::isSecure(*stored) != OQPlanStore::isSecure(plan))
        return QStringLiteral("the plan on the destination is stored with another security setting");
    if (!OQPlanStore::passwordMatches(*stored, plan.password()))
        return QStringLiteral("the password is not the one the plan was stored with");
    // A secure store shows the folders it backs up only with its password: a plan reattached to
    // it takes them from there.
    if (plan.needsReattach() && OQPlanStore::isSecure(*stored)) {
        const std::optional<OQBackupPlanInfo> whole = readWhole();
        if (!whole)
            return QStringLiteral("the plan on the destination cannot be read");
        plan.setInclusionFilters(whole->inclusionFilters());
        plan.setExclusionFilters(whole->exclusionFilters());
    }
    return QString();
}

void OQEngine::planAdded(uint uid, const OQBackupPlanInfo& plan, bool paused)
{
    const bool actAsOwner = _actAsOwners && uid != geteuid();
    auto runner = std::make_shared<OQPlanRunner>(plan, uid,
        actAsOwner ? OQUserCredentials::ofUser(uid) : OQUserCredentials::ofProcess(), actAsOwner, paused,
        OQFailedTransfersFile(_failedTransfersFolder, uid, plan.id()), *_relay, _runs);
    runner->requestRun(false);
    _runners.insert({ uid, plan.id() }, runner);
}

void OQEngine::planModified(uint uid, const OQBackupPlanInfo& plan)
{
    if (const std::shared_ptr<OQPlanRunner> runner = _runners.value({ uid, plan.id() })) {
        runner->setPlan(plan);
        runner->requestRun(false);
    }
}

void OQEngine::planRemoved(uint uid, const QString& backupPlanId)
{
    std::shared_ptr<OQPlanRunner> runner = _runners.take({ uid, backupPlanId });
    OQFailedTransfersFile failedTransfers(_failedTransfersFolder, uid, backupPlanId);
    // The runner ends its run, and writes the run's failures, before the file goes.
    _retiring.start(
        [runner = std::move(runner), failedTransfers = std::move(failedTransfers), uid, backupPlanId]() mutable {
            if (runner)
                runner->stop();
            runner.reset();
            failedTransfers.remove();
            if (OQPhotoServices* photos = OQPhotoServices::instance())
                photos->planRemoved(uid, backupPlanId);
        });
}

void OQEngine::verify(uint uid, const QString& backupPlanId)
{
    if (const std::shared_ptr<OQPlanRunner> runner = _runners.value({ uid, backupPlanId }))
        runner->requestRun(true);
}

void OQEngine::setPaused(uint uid, bool paused)
{
    for (auto it = _runners.cbegin(); it != _runners.cend(); ++it) {
        if (it.key().first == uid)
            it.value()->setPaused(paused);
    }
}

std::optional<OQBackupPlanProperties> OQEngine::properties(uint uid, const QString& backupPlanId) const
{
    if (const std::shared_ptr<OQPlanRunner> runner = _runners.value({ uid, backupPlanId }))
        return runner->properties();
    return std::nullopt;
}

QVariantMap OQEngine::failedTransfers(uint uid, const QString& backupPlanId) const
{
    if (const std::shared_ptr<OQPlanRunner> runner = _runners.value({ uid, backupPlanId }))
        return runner->failedTransfers();
    return {};
}
