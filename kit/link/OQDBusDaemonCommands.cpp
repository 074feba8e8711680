/*
 * Implements each daemon command as one blocking D-Bus call through the generated proxy held in
 * _interface. Every call's pending reply passes through answered(), which waits for the answer or
 * the proxy's timeout and turns any error into an OQException, and the result is then unpacked.
 * Records going out pass through OQRecordCodec::toDBus, and records coming back pass through
 * recordFromDBus, whose empty optional becomes nullopt or a skipped plan. The wire helpers flatten
 * a null filter and an invalid date into values D-Bus can carry. The constructor registers the
 * custom D-Bus types before it builds the proxy, so the first call can already marshal records.
 */
#include "kit/link/OQDBusDaemonCommands.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "ostreld_interface.h"
#include "platform/OQException.h"

#include <QDBusPendingReply>
#include <limits>

namespace {

// Waits for the answer and turns a failure into the exception every caller expects.
template <typename... Types> QDBusPendingReply<Types...> answered(QDBusPendingReply<Types...> reply)
{
    // This blocks the calling thread until the answer arrives or the timeout set on the proxy runs
    // out; a timeout ends as an error reply.
    reply.waitForFinished();
    // The D-Bus error name, such as a missing service or no reply in time, becomes the exception's
    // name and its message the reason, so a caller can tell the kinds of failure apart.
    if (reply.isError())
        throw OQException(reply.error().name(), reply.error().message());
    // The reply is returned after the wait so callers can read value() or argumentAt<N>();
    // commands without a result simply discard it.
    return reply;
}

// Every outgoing record goes through this single codec step, so all record arguments share one
// wire shape.
QVariantMap wireRecord(const QVariantMap& dictionary)
{
    return OQRecordCodec::toDBus(dictionary);
}

QVariantMap wireFilter(const OQFilterPtr& filter)
{
    // D-Bus has no null, so a null filter travels as an empty map, which stands for no filter.
    return filter ? wireRecord(filter->dictionary()) : QVariantMap();
}

double wireDate(const QDateTime& date)
{
    // An invalid date is sent as NaN seconds so the argument is always present; per
    // OQDaemonCommands, an invalid snapshot date means the latest snapshot.
    return date.isValid() ? OQRecordCodec::dateToSeconds(date) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

OQDBusDaemonCommands::OQDBusDaemonCommands(const QDBusConnection& bus, const QString& serviceName, int timeout)
{
    // The types must be registered before the proxy exists, or the record and list arguments of
    // the first call could not be marshalled.
    oqRegisterDBusTypes();
    // The proxy targets serviceName at the contract's object path on the given bus. A missing
    // service shows up only when a call is made, as an OQException from answered().
    _interface = std::make_unique<OrgOstrelOstreld1Interface>(serviceName, oqServiceObjectPath(), bus);
    // This timeout holds for every later call through the proxy until setTimeout changes it.
    _interface->setTimeout(timeout);
}

OQDBusDaemonCommands::~OQDBusDaemonCommands() = default;

int OQDBusDaemonCommands::timeout() const
{
    return _interface->timeout();
}

void OQDBusDaemonCommands::setTimeout(int milliseconds)
{
    _interface->setTimeout(milliseconds);
}

bool OQDBusDaemonCommands::isInitializationDone()
{
    // Each getter follows the same pattern: it starts the call, blocks in answered(), then takes
    // the single return value.
    return answered(_interface->isInitializationDone()).value();
}

QString OQDBusDaemonCommands::serviceVersion()
{
    return answered(_interface->serviceVersion()).value();
}

QString OQDBusDaemonCommands::serviceSshPublicKey()
{
    return answered(_interface->serviceSshPublicKey()).value();
}

QString OQDBusDaemonCommands::pendingHostKey(const QString& backupPlanId)
{
    return answered(_interface->pendingHostKey(backupPlanId)).value();
}

void OQDBusDaemonCommands::approveHostKey(const QString& backupPlanId, const QString& fingerprint)
{
    // A command without a result still waits for its reply, so a refusal by the service surfaces
    // here as an exception instead of being lost.
    answered(_interface->approveHostKey(backupPlanId, fingerprint));
}

bool OQDBusDaemonCommands::isPaused()
{
    return answered(_interface->isPaused()).value();
}

void OQDBusDaemonCommands::pause()
{
    answered(_interface->pause());
}

void OQDBusDaemonCommands::resume()
{
    answered(_interface->resume());
}

QList<OQBackupPlanInfo> OQDBusDaemonCommands::registeredBackupPlans()
{
    QList<OQBackupPlanInfo> plans;
    // A plan whose record fails to decode is skipped, not treated as an error. If the service
    // sends three plans and the second is rejected, two plans are returned, in the order sent.
    for (const QVariantMap& wire : answered(_interface->registeredBackupPlans()).value()) {
        if (std::optional<QVariantMap> record = OQRecordCodec::recordFromDBus(wire))
            plans.append(OQBackupPlanInfo(*record));
    }
    return plans;
}

std::optional<OQBackupPlanInfo> OQDBusDaemonCommands::backupPlanInfoForId(const QString& backupPlanId)
{
    // A record that recordFromDBus rejects becomes nullopt, the same answer as no plan with this
    // id.
    if (std::optional<QVariantMap> record
        = OQRecordCodec::recordFromDBus(answered(_interface->backupPlanInfoForId(backupPlanId)).value()))
        return OQBackupPlanInfo(*record);
    return std::nullopt;
}

std::optional<OQBackupPlanProperties> OQDBusDaemonCommands::backupPlanPropertiesForId(const QString& backupPlanId)
{
    if (std::optional<QVariantMap> record
        = OQRecordCodec::recordFromDBus(answered(_interface->backupPlanPropertiesForId(backupPlanId)).value()))
        return OQBackupPlanProperties(*record);
    return std::nullopt;
}

void OQDBusDaemonCommands::addBackupPlan(const OQBackupPlanInfo& backupPlanInfo)
{
    answered(_interface->addBackupPlan(wireRecord(backupPlanInfo.dictionary())));
}

void OQDBusDaemonCommands::modifyBackupPlan(const OQBackupPlanInfo& backupPlanInfo, bool changeSettings)
{
    // The dictionary is encoded like addBackupPlan's; changeSettings is passed through unchanged.
    answered(_interface->modifyBackupPlan(wireRecord(backupPlanInfo.dictionary()), changeSettings));
}

void OQDBusDaemonCommands::removeBackupPlan(const QString& backupPlanId)
{
    answered(_interface->removeBackupPlan(backupPlanId));
}

void OQDBusDaemonCommands::verifyBackupPlan(const QString& backupPlanId)
{
    answered(_interface->verifyBackupPlan(backupPlanId));
}

std::optional<OQBackupDestinationInfo> OQDBusDaemonCommands::queryBackupDestination(const QVariantMap& deviceInfo)
{
    if (std::optional<QVariantMap> record
        = OQRecordCodec::recordFromDBus(answered(_interface->queryBackupDestination(wireRecord(deviceInfo))).value()))
        return OQBackupDestinationInfo(*record);
    return std::nullopt;
}

OQGlobalSettingsInfo OQDBusDaemonCommands::queryGlobalSettings(int uid)
{
    // Unlike the plan queries, no optional is involved here: the reply is wrapped in a QVariant
    // and decoded by fromDBus, and whatever that yields becomes the settings.
    return OQGlobalSettingsInfo(
        OQRecordCodec::fromDBus(QVariant::fromValue(answered(_interface->queryGlobalSettings(uid)).value())));
}

void OQDBusDaemonCommands::updateGlobalSettings(const OQGlobalSettingsInfo& globalSettings)
{
    answered(_interface->updateGlobalSettings(wireRecord(globalSettings.dictionary())));
}

int OQDBusDaemonCommands::logLevel()
{
    return answered(_interface->logLevel()).value();
}

void OQDBusDaemonCommands::setLogLevel(int level)
{
    answered(_interface->setLogLevel(level));
}

QString OQDBusDaemonCommands::logFilePath()
{
    return answered(_interface->logFilePath()).value();
}

QMap<QString, OQErrorInfo> OQDBusDaemonCommands::queryFailedTransfers(const QString& backupPlanId)
{
    // The reply is decoded as a whole, and each value is read with toMap(). For a reply {"k1":
    // {...}, "k2": 5}, k1 gets its error info, while k2 gets an OQErrorInfo built from an empty
    // map, because toMap() of a non-map is empty.
    const QVariantMap failed = OQRecordCodec::fromDBus(
        QVariant::fromValue(answered(_interface->queryFailedTransfers(backupPlanId)).value()));
    QMap<QString, OQErrorInfo> transfers;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        transfers.insert(it.key(), OQErrorInfo(it.value().toMap()));
    return transfers;
}

QUrl OQDBusDaemonCommands::beginFlickrAuthorization()
{
    // StrictMode makes a malformed string give an invalid QUrl instead of a tolerantly repaired
    // one, so the caller can detect it with isValid().
    return QUrl(answered(_interface->beginFlickrAuthorization()).value(), QUrl::StrictMode);
}

bool OQDBusDaemonCommands::isFlickrAuthorizationGranted()
{
    return answered(_interface->isFlickrAuthorizationGranted()).value();
}

OQDaemonCommands::FlickrAccount OQDBusDaemonCommands::completeFlickrAuthorization()
{
    const QVariantMap account = answered(_interface->completeFlickrAuthorization()).value();
    // Missing keys read as empty strings, so a map without them yields an account with an empty id
    // and an empty name.
    return { account.value(OQDeviceFlickrUserId).toString(), account.value(OQDeviceFlickrUserName).toString() };
}

QList<OQDaemonCommands::FlickrAccount> OQDBusDaemonCommands::flickrAccounts()
{
    // The reply maps user id to user name. QVariantMap is ordered by key, so the accounts come out
    // sorted by user id, not in the order they were authorised.
    const QVariantMap names = answered(_interface->flickrAccounts()).value();
    QList<FlickrAccount> accounts;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        accounts.append({ it.key(), it.value().toString() });
    return accounts;
}

void OQDBusDaemonCommands::requestDirectoryContents(
    const QString& requestId, const QString& path, const QString& backupPlanId, const OQFilterPtr& filter, int options)
{
    // Only the request is sent here; the contents arrive later as notifications that repeat
    // requestId.
    answered(_interface->requestDirectoryContents(requestId, path, backupPlanId, wireFilter(filter), options));
}

void OQDBusDaemonCommands::requestDirectoryContentsAtDate(const QString& requestId, const QString& path,
    const QString& backupPlanId, const OQFilterPtr& filter, const QDateTime& snapshotDate, int options)
{
    // Both the filter and the date go through the wire helpers, so a null filter and an invalid
    // date are still valid arguments.
    answered(_interface->requestDirectoryContentsAtDate(
        requestId, path, backupPlanId, wireFilter(filter), wireDate(snapshotDate), options));
}

void OQDBusDaemonCommands::requestVersions(const QString& requestId, const QString& path, const QString& backupPlanId)
{
    answered(_interface->requestVersions(requestId, path, backupPlanId));
}

void OQDBusDaemonCommands::requestSnapshots(
    const QString& requestId, const QString& backupPlanId, const OQFilterPtr& filter)
{
    answered(_interface->requestSnapshots(requestId, backupPlanId, wireFilter(filter)));
}

void OQDBusDaemonCommands::search(
    const QString& requestId, const QString& keyword, const QString& backupPlanId, int options)
{
    answered(_interface->search(requestId, keyword, backupPlanId, options));
}

void OQDBusDaemonCommands::abortDirectoryContentsRequest(const QString& requestId)
{
    answered(_interface->abortDirectoryContentsRequest(requestId));
}

void OQDBusDaemonCommands::abortVersionsRequest(const QString& requestId)
{
    answered(_interface->abortVersionsRequest(requestId));
}

void OQDBusDaemonCommands::abortSnapshotsRequest(const QString& requestId)
{
    answered(_interface->abortSnapshotsRequest(requestId));
}

void OQDBusDaemonCommands::abortSearchRequest(const QString& requestId)
{
    answered(_interface->abortSearchRequest(requestId));
}

std::optional<QStringList> OQDBusDaemonCommands::directoriesFromDirectory(
    const QString& path, const QString& backupPlanId, const OQFilterPtr& filter, int options)
{
    // The reply carries two values: a flag saying whether the service has an answer, and the list.
    // A false flag gives nullopt even though a list came along.
    const QDBusPendingReply<bool, QStringList> reply
        = answered(_interface->directoriesFromDirectory(path, backupPlanId, wireFilter(filter), options));
    if (!reply.argumentAt<0>())
        return std::nullopt;
    return reply.argumentAt<1>();
}

void OQDBusDaemonCommands::restoreLastVersionOfFiles(
    const QString& requestId, const QStringList& paths, const QString& toPath, const QString& backupPlanId)
{
    answered(_interface->restoreLastVersionOfFiles(requestId, paths, toPath, backupPlanId));
}

void OQDBusDaemonCommands::restoreLastVersionOfFiles(const QString& requestId, const QStringList& paths,
    const QString& srcUser, const QString& toUser, int uid, int gid, const QString& backupPlanId)
{
    // The per-user overload maps to the service's separate ToUser method, passing the users, uid
    // and gid through unchanged.
    answered(_interface->restoreLastVersionOfFilesToUser(requestId, paths, srcUser, toUser, uid, gid, backupPlanId));
}

void OQDBusDaemonCommands::restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
    const QString& fromPath, const QString& toPath, const QString& backupPlanId)
{
    answered(_interface->restoreVersion(requestId, versionId, metadataId, fromPath, toPath, backupPlanId));
}

void OQDBusDaemonCommands::restoreVersion(const QString& requestId, const QString& versionId, const QString& metadataId,
    const QString& fromPath, const QString& srcUser, const QString& toUser, int uid, int gid,
    const QString& backupPlanId)
{
    answered(_interface->restoreVersionToUser(
        requestId, versionId, metadataId, fromPath, srcUser, toUser, uid, gid, backupPlanId));
}

void OQDBusDaemonCommands::recursiveRestore(const QString& requestId, const QString& fromPath, const QString& toPath,
    const QString& backupPlanId, const OQFilterPtr& filter, const QDateTime& snapshotDate, int options)
{
    answered(_interface->recursiveRestore(
        requestId, fromPath, toPath, backupPlanId, wireFilter(filter), wireDate(snapshotDate), options));
}

void OQDBusDaemonCommands::recursiveRestore(const QString& requestId, const QString& fromPath, const QString& fromUser,
    const QString& toUser, int uid, int gid, const QString& backupPlanId, const OQFilterPtr& filter,
    const QDateTime& snapshotDate, int options)
{
    // Like the other recursiveRestore, except that the users, uid and gid go to the service's
    // ToUser variant.
    answered(_interface->recursiveRestoreToUser(requestId, fromPath, fromUser, toUser, uid, gid, backupPlanId,
        wireFilter(filter), wireDate(snapshotDate), options));
}

void OQDBusDaemonCommands::abortRestoreRequest(const QString& requestId)
{
    // Like the other abort commands, this only tells the service to stop; any outcome arrives as
    // notifications.
    answered(_interface->abortRestoreRequest(requestId));
}
