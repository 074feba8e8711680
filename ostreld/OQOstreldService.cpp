/*
 * Implements the exported bus object: the constructor builds the service's parts and wires
 * photo-service signals back to the engine, and start() exports the object, claims the bus name
 * and defers the state's initialization to the event loop. Every bus method runs its work inside
 * answer(), which turns a thrown exception into an error reply, and learns the caller's uid from
 * the client tracker. Plan changes go through changeInTurn and the per-user change queue; browsing
 * and restores go to the request answerer. Several methods mark their reply as delayed and send it
 * later from a saved copy of the call.
 */
#include "ostreld/OQOstreldService.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "ostreld/OQPlanRegistry.h"
#include "ostreld/OQServiceErrors.h"
#include "ostreld/OQServiceSshKey.h"
#include "ostreld/engine/OQEngineKeys.h"
#include "ostreld/engine/OQKnownHosts.h"
#include "ostreld/engine/OQRemoteSettings.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "ostreld_adaptor.h"
#include "platform/OQException.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <limits>
#include <type_traits>

namespace {

// Limit, in characters, of the reason text in an error reply; longer reasons are cut.
constexpr qsizetype maximumReasonLength = 300;

// Reads the interface name from the generated adaptor's class info, so the notifications carry the
// same interface name the adaptor exports.
QString interfaceName()
{
    const QMetaObject& adaptor = OQOstreldAdaptor::staticMetaObject;
    return QString::fromUtf8(adaptor.classInfo(adaptor.indexOfClassInfo("D-Bus Interface")).value());
}

// On the system bus the folder lies inside the state folder.
QString incompatibleFolder(const OQOstreldOptions& options)
{
    // A user's own service puts unreadable plans where the client tells the user to look.
    return options.systemBus ? QDir(options.stateFolder).filePath(QStringLiteral("IncompatibleBackupPlans"))
                             : OQKitStrings::ostrelQuorvaneDBBackupFolder();
}

QVariantMap decoded(const QVariantMap& wire)
{
    return OQRecordCodec::fromDBus(QVariant::fromValue(wire));
}

// Like decoded, but refuses a record that decodes to nothing, naming it with `what`, e.g. "The
// backup plan is empty".
QVariantMap decodedRecord(const QVariantMap& wire, const char* what)
{
    QVariantMap record = decoded(wire);
    if (record.isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("The %1 is empty").arg(QLatin1String(what)));
    return record;
}

// The id comes as text and must parse as a positive 64-bit integer, so "0", "-3" or "abc" raise
// InvalidArgs before any restore starts.
OQRestorer::Order versionOrder(const QString& versionId, const QString& fromPath, const QString& toPath)
{
    bool isNumber = false;
    const qint64 id = versionId.toLongLong(&isNumber);
    if (!isNumber || id <= 0)
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("\"%1\" is not a version id").arg(versionId));
    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Version;
    order.paths = { fromPath };
    order.versionId = id;
    order.toPath = toPath;
    return order;
}

// Dates travel as milliseconds at heart; a snapshot's own date must find its own versions. No date
// means the latest.
double snapshotDateFromWire(double seconds)
{
    // Rounds to the millisecond, then adds half a millisecond: 1700.1234 becomes 1700.123, then
    // 1700.1235, so a version stored at 1700.123 still counts as at or before the date. NaN or an
    // infinite value becomes +infinity.
    return std::isfinite(seconds) ? std::round(seconds * 1000.0) / 1000.0 + 0.0005
                                  : std::numeric_limits<double>::infinity();
}

// The filter's tildes are the home of `uid`, whose plan it is.
OQRestorer::Order recursiveOrder(uint uid, const QString& fromPath, const QString& toPath, const QVariantMap& filter,
    double snapshotDate, int options)
{
    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { fromPath };
    order.toPath = toPath;
    order.filter = OQRequestAnswerer::filterFrom(filter, uid);
    order.snapshotDate = snapshotDateFromWire(snapshotDate);
    // A bit test: includeDeleted is true whenever the OQRequestIncludesDeletedItems bit is set in
    // options.
    order.includeDeleted = options & OQRequestIncludesDeletedItems;
    return order;
}

// Uids and gids arrive as signed ints; negatives are refused rather than cast, where -1 would
// become 4294967295.
uint checkedUid(int uid)
{
    if (uid < 0)
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("%1 is not a user id").arg(uid));
    return uint(uid);
}

} // namespace

// Members are built in declaration order, which this list follows: each part exists before the
// later parts that take it, e.g. _plans takes _state, _notifications, _engineSignals and _engine.
OQOstreldService::OQOstreldService(const QDBusConnection& bus, const OQOstreldOptions& options, QObject* parent)
    : QObject(parent)
    , _bus(bus)
    , _options(options)
    , _clients(bus)
    , _state(QDir(options.stateFolder).filePath(QStringLiteral("plans.db")), incompatibleFolder(options))
    , _notifications(bus, interfaceName(), options.systemBus, _clients)
    , _engineSignals(_notifications)
    , _photos(options.stateFolder)
    , _engine(_engineSignals, options.systemBus, options.backupInterval,
          QDir(options.stateFolder).filePath(QStringLiteral("FailedTransfers")))
    , _plans(_state, _notifications, _engineSignals, _engine)
    , _answers(_plans, _notifications)
    , _destinations(bus)
{
    // The bus types are registered before the adaptor exists and before any call can arrive.
    oqRegisterDBusTypes();
    OQStoreBackends::setLocalFolder(QDir(options.stateFolder).filePath(QStringLiteral("ServerStores")));
    // The adaptor takes this object as parent, so it goes with the service.
    new OQOstreldAdaptor(this);
    // When a client leaves the bus, the requests it opened are aborted, because their answers
    // would reach nobody.
    connect(&_clients, &OQClientTracker::clientLeft, this,
        [this](const QString& client) { _answers.abortRequestsOf(client); });
    // A retry wanted for one photo plan runs only the plan with that id.
    connect(&_photos, &OQPhotoServices::retryWanted, this, [this](uint uid, const QString& planId) {
        runPhotoPlans(uid, [&](const OQBackupPlanInfo& plan) { return plan.id() == planId; });
    });
    connect(
        &_photos, &OQPhotoServices::planAuthorizationChanged, this, &OQOstreldService::photoPlanAuthorizationChanged);
    // A newly authorized Flickr account runs the user's Flickr plans bound to that account, and
    // those with no account recorded yet.
    connect(&_photos, &OQPhotoServices::flickrAccountAuthorized, this, [this](uint uid, const QString& userId) {
        runPhotoPlans(uid, [&](const OQBackupPlanInfo& plan) {
            const QString planUser = plan.deviceInfo().value(OQDeviceFlickrUserId).toString();
            return OQPhotoServices::isFlickr(plan.deviceInfo()) && (planUser.isEmpty() || planUser == userId);
        });
    });
}

// Before initialization there are no plans to look at, so signals arriving that early are dropped.
void OQOstreldService::runPhotoPlans(uint uid, const std::function<bool(const OQBackupPlanInfo&)>& which)
{
    if (!_state.isInitializationDone())
        return;
    for (const OQBackupPlanInfo& plan : _plans.registeredBackupPlans(uid)) {
        // Each of the user's plans that a photo service handles and `which` accepts goes to the
        // engine through planModified.
        if (OQPhotoServices::handles(plan.deviceInfo()) && which(plan))
            _engine.planModified(uid, plan);
    }
}

// The plan's row tells "not authorized" from the plan's device info: the plan is changed, and its clients
// are told to read it again.
void OQOstreldService::photoPlanAuthorizationChanged(uint uid, const QString& planId, bool notAuthorized)
{
    if (!_state.isInitializationDone())
        return;
    std::optional<OQBackupPlanInfo> plan = _plans.backupPlanInfoForId(uid, planId);
    // No such plan, or the flag already as wanted: nothing is written and no client is told;
    // toBool reads an absent key as false, so an absent key with notAuthorized false also returns
    // here.
    if (!plan || plan->deviceInfo().value(OQDeviceNotAuthorized).toBool() == notAuthorized)
        return;
    QVariantMap device = plan->deviceInfo();
    // The key is removed rather than set to false, so an authorized plan's device info carries no
    // such key.
    if (notAuthorized)
        device.insert(OQDeviceNotAuthorized, true);
    else
        device.remove(OQDeviceNotAuthorized);
    plan->setDeviceInfo(device);
    // Clients hear of the change only when the registry accepted it.
    if (_state.registry().modifyPlan(uid, planId, plan->dictionary()))
        _notifications.toUser(uid, QStringLiteral("addBackupPlanNotification"), { planId, true });
}

OQPhotoServices::Answer OQOstreldService::laterAnswer() const
{
    // message() is only valid while the call is handled, so the call and the connection are copied
    // into the callback, which the photo services may run after this method returned.
    return [call = message(), bus = _bus](const QVariant& value) mutable { bus.send(call.createReply(value)); };
}

OQPhotoServices::Refusal OQOstreldService::laterRefusal() const
{
    // NotAuthorized from the photo code becomes AccessDenied on the bus and any other name Failed;
    // the reason is cut at maximumReasonLength, without the ellipsis errorReply adds.
    return [call = message(), bus = _bus](const OQException& exception) mutable {
        bus.send(call.createErrorReply(
            exception.name() == OQPhotoErrors::NotAuthorized ? OQServiceErrors::AccessDenied : OQServiceErrors::Failed,
            exception.reason().left(maximumReasonLength)));
    };
}

bool OQOstreldService::start()
{
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object already there.
    if (!_bus.registerObject(oqServiceObjectPath(), this)) {
        OQLogFatal(QStringLiteral("Cannot export the service object: %1").arg(_bus.lastError().message()));
        return false;
    }
    if (!_bus.registerService(OQKitStrings::daemonDO())) {
        OQLogFatal(QStringLiteral("Cannot claim the name %1 (is ostreld already running?): %2")
                       .arg(OQKitStrings::daemonDO(), _bus.lastError().message()));
        return false;
    }
    OQLogInfo(QStringLiteral("ostreld serves %1 on the %2 bus, state in %3")
                  .arg(OQKitStrings::daemonDO(),
                      _options.systemBus ? QStringLiteral("system") : QStringLiteral("session"), _options.stateFolder));
    // The bus daemon drops a connection that breaks its rules; a service without its name serves
    // nobody, and its manager starts it again only once it is gone.
    connect(&_busWatch, &QTimer::timeout, this, [this] {
        // Polled every second; a lost connection ends the event loop with exit code 3.
        if (_bus.isConnected())
            return;
        OQLogFatal(QStringLiteral("The connection to the bus is lost"));
        QCoreApplication::exit(3);
    });
    _busWatch.start(std::chrono::seconds(1));
    // Both are sent before initialize runs, so clients hear that the service is starting.
    _notifications.toEveryone(QStringLiteral("dummy"));
    _notifications.toEveryone(QStringLiteral("initializingNotification"));
    // A zero timeout runs initialize once start has returned and the event loop turns.
    QTimer::singleShot(0, this, &OQOstreldService::initialize);
    return true;
}

void OQOstreldService::initialize()
{
    try {
        // A true result makes the service tell everyone where the incompatible plans were put.
        if (_state.initialize())
            _notifications.toEveryone(
                QStringLiteral("incompatibleBackupPlansNotification"), { _state.incompatibleFolder() });
    } catch (const OQException& exception) {
        // Plans that cannot be opened end the service with exit code 1, and the engine is not
        // started.
        OQLogFatal(exception.logText(QStringLiteral("The service cannot open its plans.")));
        QCoreApplication::exit(1);
        return;
    }
    // The engine starts only after the plans loaded.
    _plans.startEngine();
    OQLogInfo(QStringLiteral("Initialization done"));
    _notifications.toEveryone(QStringLiteral("initializationDoneNotification"));
}

// The unique bus name of the sender of the call being handled; only valid while a call is handled.
QString OQOstreldService::caller() const
{
    return message().service();
}

uint OQOstreldService::callerUid()
{
    return _clients.uidOf(caller());
}

// Maps a failure to a bus error. The platform's argument exceptions become InvalidArgs, names
// starting with "org." pass through, and any other name becomes Failed.
QDBusMessage OQOstreldService::errorReply(
    const QDBusMessage& call, const char* command, const QString& name, QString reason) const
{
    // Argument checks of the kit raise the platform's exception names; on the bus they are bad arguments.
    const bool badArgument
        = name == OQException::NSInvalidArgumentException || name == OQException::NSInternalInconsistencyException;
    const bool busName = name.startsWith(QLatin1String("org."));
    const QString errorName = badArgument ? OQServiceErrors::InvalidArgs : busName ? name : OQServiceErrors::Failed;
    // Under Failed the original name would be lost, so it leads the reason: name X with reason R
    // gives "X: R".
    if (!badArgument && !busName)
        reason = QStringLiteral("%1: %2").arg(name, reason);
    // Reasons quote the caller's arguments: a short prefix tells enough.
    if (reason.size() > maximumReasonLength)
        reason = reason.left(maximumReasonLength) + QStringLiteral("…");
    OQLogWarning(
        QStringLiteral("%1 refused for %2: %3 %4").arg(QLatin1String(command), call.service(), errorName, reason));
    return call.createErrorReply(errorName, reason);
}

// With the reply marked delayed, Qt sends no normal reply for the call and drops the method's
// return value, so only this error reply goes out.
void OQOstreldService::replyWithError(const char* command, const QString& name, const QString& reason)
{
    setDelayedReply(true);
    _bus.send(errorReply(message(), command, name, reason));
}

void OQOstreldService::changeInTurn(
    const char* command, OQPlanChangeQueue::Check check, const OQPlanChangeQueue::Apply& apply)
{
    const uint uid = callerUid();
    // Fast path: no check and nothing waiting for this uid, so the change applies inside the call,
    // and an exception from apply reaches answer()'s handler.
    if (!check && !_changes.isBusy(uid)) {
        apply(QString());
        return;
    }
    // Otherwise the reply waits: the call is copied into the callback, which sends the plain reply
    // or the error when the queue runs it; the exceptions are caught there, because answer() has
    // returned by then.
    setDelayedReply(true);
    const bool queued
        = _changes.enqueue(uid, std::move(check), [this, command, apply, call = message()](const QString& checked) {
              try {
                  apply(checked);
                  _bus.send(call.createReply());
              } catch (const OQException& exception) {
                  _bus.send(errorReply(call, command, exception.name(), exception.reason()));
              } catch (const std::exception& exception) {
                  _bus.send(errorReply(call, command, OQServiceErrors::Failed, QString::fromUtf8(exception.what())));
              }
          });
    // A refused enqueue throws after the reply was marked delayed, and answer() sends that error
    // through replyWithError.
    if (!queued)
        throw OQException(OQServiceErrors::Failed, QStringLiteral("Too many changes of plans are waiting"));
}

// Runs a bus method's body, turning OQException and std::exception into an error reply; after a
// failure a method with a result returns a default value, which is not sent since the reply is
// delayed.
template <typename Body> auto OQOstreldService::answer(const char* command, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const OQException& exception) {
        replyWithError(command, exception.name(), exception.reason());
    } catch (const std::exception& exception) {
        replyWithError(command, OQServiceErrors::Failed, QString::fromUtf8(exception.what()));
    }
    // if constexpr keeps bodies returning void from reaching a return with a value.
    if constexpr (!std::is_void_v<decltype(body())>)
        return {};
}

bool OQOstreldService::isInitializationDone()
{
    return _state.isInitializationDone();
}

QString OQOstreldService::serviceVersion()
{
    return OQKitStrings::version();
}

QString OQOstreldService::serviceSshPublicKey()
{
    return answer("serviceSshPublicKey",
        [&] { return OQServiceSshKey::publicKeyLine(OQRemoteSettings::shared().sshIdentityFile); });
}

std::pair<QString, int> OQOstreldService::sshServerOf(const QString& backupPlanId)
{
    // Another user's plan is no plan of the caller's: the same answer as an unknown id.
    const std::optional<OQBackupPlanInfo> plan = _plans.backupPlanInfoForId(callerUid(), backupPlanId);
    if (!plan)
        throw OQException(OQServiceErrors::NoSuchBackupPlan, QStringLiteral("No backup plan %1").arg(backupPlanId));
    const QVariantMap& device = plan->deviceInfo();
    // The stored host may carry a port, as in "nas:2222"; parsing it as an sftp URL splits the
    // two, and port(22) gives 22 when none is written.
    const QUrl server(QStringLiteral("sftp://") + device.value(OQDeviceDestinationHost).toString());
    // The protocol is compared case-insensitively, so "SFTP" passes; a host that parses as empty
    // is refused as well.
    if (device.value(OQDeviceDestinationProtocol).toString().compare(QLatin1String("sftp"), Qt::CaseInsensitive) != 0
        || server.host().isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs,
            QStringLiteral("The backup plan %1 does not back up to an SSH server").arg(backupPlanId));
    return { server.host(), server.port(22) };
}

QString OQOstreldService::pendingHostKey(const QString& backupPlanId)
{
    return answer("pendingHostKey", [&] {
        const auto [host, port] = sshServerOf(backupPlanId);
        // The fingerprint of a key refused for this host and port, which approveHostKey can then
        // accept.
        return OQKnownHosts::refusedFingerprint(OQRemoteSettings::shared().knownHostsFile, host, port);
    });
}

void OQOstreldService::approveHostKey(const QString& backupPlanId, const QString& fingerprint)
{
    answer("approveHostKey", [&] {
        const auto [host, port] = sshServerOf(backupPlanId);
        // approve fails when no key with that fingerprint waits for that host and port.
        if (!OQKnownHosts::approve(OQRemoteSettings::shared().knownHostsFile, host, port, fingerprint))
            throw OQException(OQServiceErrors::InvalidArgs,
                QStringLiteral("No host key of %1 with the fingerprint %2 waits").arg(host, fingerprint));
        OQLogInfo(QStringLiteral("The SSH host key %1 of %2 port %3 is approved for the backup plan %4")
                      .arg(fingerprint, host)
                      .arg(port)
                      .arg(backupPlanId));
    });
}

bool OQOstreldService::isPaused()
{
    return answer("isPaused", [&] { return _plans.isPaused(callerUid()); });
}

void OQOstreldService::pause()
{
    answer("pause", [&] { _plans.pause(callerUid()); });
}

void OQOstreldService::resume()
{
    answer("resume", [&] { _plans.resume(callerUid()); });
}

QList<QVariantMap> OQOstreldService::registeredBackupPlans()
{
    return answer("registeredBackupPlans", [&] {
        QList<QVariantMap> plans;
        for (const OQBackupPlanInfo& plan : _plans.registeredBackupPlans(callerUid()))
            plans.append(OQRecordCodec::toDBus(plan.dictionary()));
        return plans;
    });
}

QVariantMap OQOstreldService::backupPlanInfoForId(const QString& backupPlanId)
{
    return answer("backupPlanInfoForId", [&] {
        const std::optional<OQBackupPlanInfo> plan = _plans.backupPlanInfoForId(callerUid(), backupPlanId);
        // An unknown id, or another user's, gives an empty map rather than an error.
        return plan ? OQRecordCodec::toDBus(plan->dictionary()) : QVariantMap();
    });
}

QVariantMap OQOstreldService::backupPlanPropertiesForId(const QString& backupPlanId)
{
    return answer("backupPlanPropertiesForId", [&] {
        const std::optional<OQBackupPlanProperties> properties
            = _plans.backupPlanPropertiesForId(callerUid(), backupPlanId);
        return properties ? OQRecordCodec::toDBus(properties->dictionary()) : QVariantMap();
    });
}

void OQOstreldService::addBackupPlan(const QVariantMap& backupPlanInfo)
{
    answer("addBackupPlan", [&] {
        const uint uid = callerUid();
        const OQPlanCommands::PlanChange change
            = _plans.preparedAdd(uid, OQBackupPlanInfo(decodedRecord(backupPlanInfo, "backup plan")));
        changeInTurn("addBackupPlan", change.check,
            [this, uid, plan = change.plan](const QString& refusal) { _plans.addPrepared(uid, *plan, refusal); });
    });
}

void OQOstreldService::modifyBackupPlan(const QVariantMap& backupPlanInfo, bool changeSettings)
{
    answer("modifyBackupPlan", [&] {
        const uint uid = callerUid();
        const OQPlanCommands::PlanChange change
            = _plans.preparedModify(uid, OQBackupPlanInfo(decodedRecord(backupPlanInfo, "backup plan")));
        changeInTurn(
            "modifyBackupPlan", change.check, [this, uid, changeSettings, plan = change.plan](const QString& refusal) {
                // changeSettings is captured with the plan, so a queued change keeps the caller's
                // choice.
                _plans.modifyPrepared(uid, *plan, changeSettings, refusal);
            });
    });
}

void OQOstreldService::removeBackupPlan(const QString& backupPlanId)
{
    answer("removeBackupPlan", [&] {
        changeInTurn("removeBackupPlan", {},
            [this, uid = callerUid(), backupPlanId](const QString&) { _plans.removeBackupPlan(uid, backupPlanId); });
    });
}

void OQOstreldService::verifyBackupPlan(const QString& backupPlanId)
{
    answer("verifyBackupPlan", [&] {
        changeInTurn("verifyBackupPlan", {},
            [this, uid = callerUid(), backupPlanId](const QString&) { _plans.verifyBackupPlan(uid, backupPlanId); });
    });
}

QVariantMap OQOstreldService::queryBackupDestination(const QVariantMap& deviceInfo)
{
    return answer("queryBackupDestination", [&] {
        const uint uid = callerUid();
        // decoded rather than decodedRecord: an empty device record is not refused here.
        const QVariantMap device = decoded(deviceInfo);
        // Photo destinations are answered within the call; others later, by the destination
        // answerer with the saved call, after the user's stored password is added to the device
        // record.
        if (OQPhotoServices::handles(device))
            return OQRecordCodec::toDBus(_photos.destination(uid, device).dictionary());
        setDelayedReply(true);
        _destinations.answer(message(), uid, _plans.withStoredPassword(uid, device));
        // Not sent: the reply is marked delayed.
        return QVariantMap();
    });
}

QVariantMap OQOstreldService::queryGlobalSettings(int uid)
{
    return answer("queryGlobalSettings",
        [&] { return OQRecordCodec::toDBus(_plans.queryGlobalSettings(callerUid(), uid).dictionary()); });
}

void OQOstreldService::updateGlobalSettings(const QVariantMap& globalSettings)
{
    answer("updateGlobalSettings", [&] {
        _plans.updateGlobalSettings(
            callerUid(), OQGlobalSettingsInfo(decodedRecord(globalSettings, "settings record")));
    });
}

int OQOstreldService::logLevel()
{
    return _state.logLevel();
}

void OQOstreldService::setLogLevel(int level)
{
    answer("setLogLevel", [&] {
        // On the system bus the log belongs to the machine's administrator.
        if (_options.systemBus && callerUid() != 0)
            throw OQException(
                OQServiceErrors::AccessDenied, QStringLiteral("Only the superuser may change the service's log level"));
        _state.setLogLevel(level);
    });
}

QString OQOstreldService::logFilePath()
{
    // Reads the shared logger's file path directly, outside answer().
    return OQLoggerCfg::getLogger()->logFilePath();
}

QString OQOstreldService::beginFlickrAuthorization()
{
    answer("beginFlickrAuthorization", [&] {
        const uint uid = callerUid();
        // The reply is marked delayed before the photo services start, so their later answer or
        // refusal is the only reply; the value returned below is not sent.
        setDelayedReply(true);
        _photos.beginFlickrAuthorization(uid, laterAnswer(), laterRefusal());
    });
    return {};
}

bool OQOstreldService::isFlickrAuthorizationGranted()
{
    return answer("isFlickrAuthorizationGranted", [&] { return _photos.isFlickrAuthorizationGranted(callerUid()); });
}

QVariantMap OQOstreldService::completeFlickrAuthorization()
{
    answer("completeFlickrAuthorization", [&] {
        const uint uid = callerUid();
        // Same delayed pattern: the photo services reply through the saved call.
        setDelayedReply(true);
        _photos.completeFlickrAuthorization(uid, laterAnswer(), laterRefusal());
    });
    return {};
}

QVariantMap OQOstreldService::flickrAccounts()
{
    return answer("flickrAccounts", [&] { return _photos.flickrAccountNames(callerUid()); });
}

QVariantMap OQOstreldService::queryFailedTransfers(const QString& backupPlanId)
{
    return answer("queryFailedTransfers", [&] { return _plans.queryFailedTransfers(callerUid(), backupPlanId); });
}

void OQOstreldService::requestDirectoryContents(
    const QString& requestId, const QString& path, const QString& backupPlanId, const QVariantMap& filter, int options)
{
    answer("requestDirectoryContents", [&] {
        // The caller's bus name goes with each request, so clientLeft can abort the requests of a
        // client that left.
        _answers.requestDirectoryContents(caller(), callerUid(), requestId, path, backupPlanId, filter, options);
    });
}

void OQOstreldService::requestDirectoryContentsAtDate(const QString& requestId, const QString& path,
    const QString& backupPlanId, const QVariantMap& filter, double snapshotDate, int options)
{
    answer("requestDirectoryContentsAtDate", [&] {
        _answers.requestDirectoryContents(
            caller(), callerUid(), requestId, path, backupPlanId, filter, options, snapshotDateFromWire(snapshotDate));
    });
}

void OQOstreldService::requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId)
{
    answer("requestVersions", [&] { _answers.requestVersions(caller(), callerUid(), requestId, path, backupPlanId); });
}

void OQOstreldService::requestSnapshots(
    const QString& requestId, const QString& backupPlanId, const QVariantMap& filter)
{
    answer(
        "requestSnapshots", [&] { _answers.requestSnapshots(caller(), callerUid(), requestId, backupPlanId, filter); });
}

void OQOstreldService::search(
    const QString& requestId, const QString& keyword, const QString& backupPlanId, int options)
{
    answer("search", [&] { _answers.search(caller(), callerUid(), requestId, keyword, backupPlanId, options); });
}

void OQOstreldService::abortDirectoryContentsRequest(const QString& requestId)
{
    // All four abort methods end in the same abortRequest, keyed by the caller's uid and the
    // request id.
    answer("abortDirectoryContentsRequest", [&] { _answers.abortRequest(callerUid(), requestId); });
}

void OQOstreldService::abortVersionsRequest(const QString& requestId)
{
    answer("abortVersionsRequest", [&] { _answers.abortRequest(callerUid(), requestId); });
}

void OQOstreldService::abortSnapshotsRequest(const QString& requestId)
{
    answer("abortSnapshotsRequest", [&] { _answers.abortRequest(callerUid(), requestId); });
}

void OQOstreldService::abortSearchRequest(const QString& requestId)
{
    answer("abortSearchRequest", [&] { _answers.abortRequest(callerUid(), requestId); });
}

bool OQOstreldService::directoriesFromDirectory(
    const QString& path, const QString& backupPlanId, const QVariantMap& filter, int options, QStringList& directories)
{
    // The out parameter and the false result are not sent; the callback later replies with (true,
    // found).
    directories.clear();
    answer("directoriesFromDirectory", [&] {
        _answers.directoriesFromDirectory(callerUid(), path, backupPlanId, filter, options,
            [call = message(), bus = _bus](const QStringList& found) mutable {
                bus.send(call.createReply({ true, found }));
            });
        // Marked delayed after the request is handed over, so an exception thrown by the answerer
        // before this step leaves answer() to send the error.
        setDelayedReply(true);
    });
    return false;
}

void OQOstreldService::restoreLastVersionOfFiles(
    const QString& requestId, const QStringList& paths, const QString& toPath, const QString& backupPlanId)
{
    answer("restoreLastVersionOfFiles", [&] {
        const uint uid = callerUid();
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::LastVersions;
        order.paths = paths;
        order.toPath = toPath;
        // The caller is the owner of the restored files; the To-User variants take uid and gid
        // from the call instead, through checkedUid.
        _answers.restore(caller(), uid, requestId, order, uid, uint(-1), backupPlanId);
    });
}

void OQOstreldService::restoreLastVersionOfFilesToUser(const QString& requestId, const QStringList& paths,
    const QString& srcUser, const QString& toUser, int uid, int gid, const QString& backupPlanId)
{
    answer("restoreLastVersionOfFilesToUser", [&] {
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::LastVersions;
        order.paths = paths;
        // The source and target homes come from the user names, for paths under one user's home
        // restored to another's.
        order.sourceHome = OQRequestAnswerer::homeOf(srcUser);
        order.targetHome = OQRequestAnswerer::homeOf(toUser);
        _answers.restore(caller(), callerUid(), requestId, order, checkedUid(uid), checkedUid(gid), backupPlanId);
    });
}

void OQOstreldService::restoreVersion(const QString& requestId, const QString& versionId, const QString& /*metadataId*/,
    const QString& fromPath, const QString& toPath, const QString& backupPlanId)
{
    answer("restoreVersion", [&] {
        const uint uid = callerUid();
        // versionOrder throws on a bad id before the restore is handed over.
        _answers.restore(
            caller(), uid, requestId, versionOrder(versionId, fromPath, toPath), uid, uint(-1), backupPlanId);
    });
}

void OQOstreldService::restoreVersionToUser(const QString& requestId, const QString& versionId,
    const QString& /*metadataId*/, const QString& fromPath, const QString& srcUser, const QString& toUser, int uid,
    int gid, const QString& backupPlanId)
{
    answer("restoreVersionToUser", [&] {
        // No destination path is given; the order carries the source and target homes instead.
        OQRestorer::Order order = versionOrder(versionId, fromPath, QString());
        order.sourceHome = OQRequestAnswerer::homeOf(srcUser);
        order.targetHome = OQRequestAnswerer::homeOf(toUser);
        _answers.restore(caller(), callerUid(), requestId, order, checkedUid(uid), checkedUid(gid), backupPlanId);
    });
}

void OQOstreldService::recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath,
    const QString& backupPlanId, const QVariantMap& filter, double snapshotDate, int options)
{
    answer("recursiveRestore", [&] {
        const uint uid = callerUid();
        _answers.restore(caller(), uid, requestId, recursiveOrder(uid, fromPath, toPath, filter, snapshotDate, options),
            uid, uint(-1), backupPlanId);
    });
}

void OQOstreldService::recursiveRestoreToUser(const QString& requestId, const QString& fromPath,
    const QString& fromUser, const QString& toUser, int uid, int gid, const QString& backupPlanId,
    const QVariantMap& filter, double snapshotDate, int options)
{
    answer("recursiveRestoreToUser", [&] {
        // The filter's tildes resolve to the caller's home, even though the files go to toUser's.
        OQRestorer::Order order = recursiveOrder(callerUid(), fromPath, QString(), filter, snapshotDate, options);
        order.sourceHome = OQRequestAnswerer::homeOf(fromUser);
        order.targetHome = OQRequestAnswerer::homeOf(toUser);
        _answers.restore(caller(), callerUid(), requestId, order, checkedUid(uid), checkedUid(gid), backupPlanId);
    });
}

void OQOstreldService::abortRestoreRequest(const QString& requestId)
{
    // Restores are aborted like the other requests, by uid and request id.
    answer("abortRestoreRequest", [&] { _answers.abortRequest(callerUid(), requestId); });
}
