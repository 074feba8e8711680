#include "ostreld/OQRequestAnswerer.h"

#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQRecordCodec.h"
#include "ostreld/OQNotificationSender.h"
#include "ostreld/OQPlanCommands.h"
#include "ostreld/OQServiceErrors.h"
#include "ostreld/OQUserHome.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "platform/OQException.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int workerThreads = 4;
// Requests of one user waiting for a worker; more are refused until some are answered.
constexpr std::size_t queuedRequestsPerUser = 64;
// One restore call, and what it answers, must fit in a message of the bus.
constexpr qsizetype maximumRestorePaths = 10000;
constexpr qsizetype reportedRestoreFailures = 500;

OQException tooManyRequests()
{
    return OQException(
        OQServiceErrors::Failed, QStringLiteral("Too many requests are waiting; ask again when some are answered"));
}

void checkPath(const QString& path)
{
    if (!QFileInfo(path).isAbsolute())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("Not an absolute path: \"%1\"").arg(path));
}

} // namespace

OQFilterPtr OQRequestAnswerer::filterFrom(const QVariantMap& dictionary, uint uid)
{
    if (dictionary.isEmpty())
        return nullptr;
    const QString home = OQUserHome::ofUid(uid);
    if (home.isEmpty())
        throw OQException(OQServiceErrors::Failed, QStringLiteral("User %1 has no home folder").arg(uid));
    try {
        return OQFiltersFactory::instanceFromDictionary(
            OQUserHome::expanded(OQRecordCodec::fromDBus(QVariant::fromValue(dictionary)), home).toMap());
    } catch (const OQException& exception) {
        throw OQException(
            OQServiceErrors::InvalidArgs, QStringLiteral("The filter cannot be used: %1").arg(exception.reason()));
    }
}

namespace {

QVariant wire(const QList<QVariantMap>& records)
{
    QList<QVariantMap> encoded;
    encoded.reserve(records.size());
    for (const QVariantMap& record : records)
        encoded.append(OQRecordCodec::toDBus(record));
    return QVariant::fromValue(encoded);
}

// The first failures, and one record telling how many more there were.
QVariant wire(const QList<OQErrorInfo>& errors)
{
    QList<QVariantMap> records;
    for (const OQErrorInfo& error : errors.first(std::min(errors.size(), reportedRestoreFailures - 1)))
        records.append(error.dictionary());
    if (errors.size() >= reportedRestoreFailures) {
        OQErrorInfo more;
        more.setTimestamp(QDateTime::currentDateTimeUtc());
        more.setExpandedMessage(
            QStringLiteral("%1 more items could not be restored.").arg(errors.size() - (reportedRestoreFailures - 1)));
        records.append(more.dictionary());
    }
    return wire(records);
}

} // namespace

struct OQRequestAnswerer::Work {
    OQRequestAnswerer* answerer = nullptr;
    QString client;
    RequestKey request;
    std::unique_ptr<OQPlanStore> store;
    std::unique_ptr<OQCatalog> catalog;

    bool aborted() const { return answerer->isAborted(request); }
    void send(const QString& notification, const QVariantList& arguments) const
    {
        answerer->send(client, notification, arguments);
    }
};

OQRequestAnswerer::OQRequestAnswerer(OQPlanCommands& plans, OQNotificationSender& notifications, QObject* parent)
    : QObject(parent)
    , _plans(plans)
    , _notifications(notifications)
    , _workers(workerThreads, queuedRequestsPerUser)
{
}

OQRequestAnswerer::~OQRequestAnswerer()
{
    {
        const QMutexLocker lock(&_mutex);
        for (auto it = _active.cbegin(); it != _active.cend(); ++it)
            _aborted.insert(it.key());
    }
    _workers.waitForDone();
}

OQBackupPlanInfo OQRequestAnswerer::checkedRequest(
    uint uid, const QString& requestId, const QString& backupPlanId) const
{
    if (requestId.isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("A request needs a request id"));
    return _plans.existingPlan(uid, backupPlanId);
}

void OQRequestAnswerer::send(const QString& client, const QString& notification, const QVariantList& arguments)
{
    // From a worker: the notification leaves from the main thread, after the call's reply.
    const QPointer<OQRequestAnswerer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, client, notification, arguments] {
            if (self)
                self->_notifications.toClient(client, notification, arguments);
        },
        Qt::QueuedConnection);
}

bool OQRequestAnswerer::isAborted(const RequestKey& request)
{
    const QMutexLocker lock(&_mutex);
    return _aborted.contains(request);
}

void OQRequestAnswerer::abortRequestsOf(const QString& client)
{
    const QMutexLocker lock(&_mutex);
    for (auto it = _active.cbegin(); it != _active.cend(); ++it) {
        if (it.value() == client)
            _aborted.insert(it.key());
    }
}

void OQRequestAnswerer::abortRequest(uint uid, const QString& requestId)
{
    if (requestId.isEmpty())
        throw OQException(OQServiceErrors::InvalidArgs, QStringLiteral("A request needs a request id"));
    const QMutexLocker lock(&_mutex);
    if (_active.contains({ uid, requestId }))
        _aborted.insert({ uid, requestId });
}

void OQRequestAnswerer::start(const QString& client, const RequestKey& request, uint actingUid, uint actingGid,
    const OQBackupPlanInfo& plan, std::function<void(Work&)> body)
{
    bool added = false;
    {
        const QMutexLocker lock(&_mutex);
        added = !_active.contains(request);
        _active.insert(request, client);
    }
    const bool queued
        = _workers.start(request.first, [this, client, request, actingUid, actingGid, plan, body = std::move(body)] {
              const QString& requestId = request.second;
              Work work;
              work.answerer = this;
              work.client = client;
              work.request = request;
              try {
                  // Aborted while it waited (its client may have left): not even the catalog is opened.
                  if (work.aborted())
                      throw OQException(OQServiceErrors::Failed, QStringLiteral("aborted before it started"));
                  OQUserCredentials credentials = OQUserCredentials::ofUser(actingUid);
                  // An account that cannot be resolved stays unresolved, whatever group was asked for.
                  if (credentials.isResolved() && actingGid != uint(-1) && actingGid != credentials.gid())
                      credentials = OQUserCredentials(actingUid, actingGid, credentials.groups());
                  OQPlanStore::prepareLocalState(plan);
                  const OQThreadIdentity identity(credentials);
                  try {
                      work.store = std::make_unique<OQPlanStore>(plan, false);
                      work.catalog = std::make_unique<OQCatalog>(work.store->catalogPath(), false, work.store->keys());
                  } catch (const OQException& exception) {
                      OQLogInfo(exception.logText(
                          QStringLiteral("Request %1 finds no backup of plan %2.").arg(requestId, plan.id())));
                  }
                  body(work);
              } catch (const OQException& exception) {
                  OQLogError(exception.logText(QStringLiteral("Request %1 failed.").arg(requestId)));
              }
              work.catalog.reset();
              const QMutexLocker lock(&_mutex);
              _active.remove(request);
              if (_aborted.remove(request))
                  OQLogInfo(QStringLiteral("Request %1 was aborted.").arg(requestId));
          });
    if (!queued) {
        const QMutexLocker lock(&_mutex);
        if (added)
            _active.remove(request);
        throw tooManyRequests();
    }
}

void OQRequestAnswerer::requestDirectoryContents(const QString& client, uint uid, const QString& requestId,
    const QString& path, const QString& backupPlanId, const QVariantMap& filterDictionary, int options,
    std::optional<double> snapshotDate)
{
    const OQBackupPlanInfo plan = checkedRequest(uid, requestId, backupPlanId);
    checkPath(path);
    const OQFilterPtr filter = filterFrom(filterDictionary, uid);
    start(client, { uid, requestId }, uid, uint(-1), plan, [=](Work& work) {
        const auto send = [&](const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool last) {
            if (work.aborted())
                return false;
            work.send(QStringLiteral("directoryContentsNotification"), { requestId, wire(files), wire(folders), last });
            return true;
        };
        if (work.catalog)
            OQCatalogBrowser(*work.catalog).directoryContents(path, filter, options, send, snapshotDate);
        else
            send({}, {}, true);
    });
}

void OQRequestAnswerer::requestVersions(
    const QString& client, uint uid, const QString& requestId, const QString& path, const QString& backupPlanId)
{
    const OQBackupPlanInfo plan = checkedRequest(uid, requestId, backupPlanId);
    checkPath(path);
    start(client, { uid, requestId }, uid, uint(-1), plan, [=](Work& work) {
        const QList<QVariantMap> versions
            = work.catalog ? OQCatalogBrowser(*work.catalog).versions(path) : QList<QVariantMap>();
        if (!work.aborted())
            work.send(QStringLiteral("versionsNotification"), { requestId, wire(versions) });
    });
}

void OQRequestAnswerer::requestSnapshots(const QString& client, uint uid, const QString& requestId,
    const QString& backupPlanId, const QVariantMap& filterDictionary)
{
    const OQBackupPlanInfo plan = checkedRequest(uid, requestId, backupPlanId);
    const OQFilterPtr filter = filterFrom(filterDictionary, uid);
    start(client, { uid, requestId }, uid, uint(-1), plan, [=](Work& work) {
        const auto send = [&](const QList<double>& dates, bool last) {
            if (work.aborted())
                return false;
            work.send(
                QStringLiteral("fetchSnapshotsResultsNotification"), { requestId, QVariant::fromValue(dates), last });
            return true;
        };
        if (work.catalog)
            OQCatalogBrowser(*work.catalog).snapshots(filter, send);
        else
            send({}, true);
    });
}

void OQRequestAnswerer::search(const QString& client, uint uid, const QString& requestId, const QString& keyword,
    const QString& backupPlanId, int options)
{
    const OQBackupPlanInfo plan = checkedRequest(uid, requestId, backupPlanId);
    start(client, { uid, requestId }, uid, uint(-1), plan, [=](Work& work) {
        const auto send = [&](const QList<QVariantMap>& files, bool last) {
            if (work.aborted())
                return false;
            work.send(QStringLiteral("searchResultsNotification"), { requestId, wire(files), last });
            return true;
        };
        if (work.catalog)
            OQCatalogBrowser(*work.catalog).search(keyword, options, send);
        else
            send({}, true);
    });
}

void OQRequestAnswerer::directoriesFromDirectory(uint uid, const QString& path, const QString& backupPlanId,
    const QVariantMap& filterDictionary, int options, std::function<void(const QStringList&)> answer)
{
    const OQBackupPlanInfo plan = _plans.existingPlan(uid, backupPlanId);
    checkPath(path);
    const OQFilterPtr filter = filterFrom(filterDictionary, uid);
    const bool queued = _workers.start(uid, [uid, path, plan, filter, options, answer = std::move(answer)] {
        QStringList directories;
        try {
            OQPlanStore::prepareLocalState(plan);
            const OQThreadIdentity identity(OQUserCredentials::ofUser(uid));
            OQPlanStore store(plan, false);
            OQCatalog catalog(store.catalogPath(), false, store.keys());
            directories = OQCatalogBrowser(catalog).directories(path, filter, options);
        } catch (const OQException& exception) {
            OQLogInfo(exception.logText(QStringLiteral("No folders to list in plan %1.").arg(plan.id())));
        }
        answer(directories);
    });
    if (!queued)
        throw tooManyRequests();
}

QString OQRequestAnswerer::homeOf(const QString& userName)
{
    if (userName.isEmpty())
        return QString();
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(userName.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return QString();
    return QString::fromLocal8Bit(found->pw_dir);
}

void OQRequestAnswerer::restore(const QString& client, uint uid, const QString& requestId, OQRestorer::Order order,
    uint targetUid, uint targetGid, const QString& backupPlanId)
{
    const OQBackupPlanInfo plan = checkedRequest(uid, requestId, backupPlanId);
    if (targetUid != uid && uid != 0)
        throw OQException(
            OQServiceErrors::AccessDenied, QStringLiteral("Only the superuser may restore files for another user"));
    if (targetGid != uint(-1) && uid != 0 && !OQUserCredentials::ofUser(uid).isMemberOf(targetGid))
        throw OQException(
            OQServiceErrors::AccessDenied, QStringLiteral("A user may restore files only with one of their groups"));
    if (order.paths.size() > maximumRestorePaths)
        throw OQException(OQServiceErrors::InvalidArgs,
            QStringLiteral("One restore takes at most %1 paths").arg(maximumRestorePaths));
    for (const QString& path : std::as_const(order.paths))
        checkPath(path);
    if (!order.toPath.isEmpty())
        checkPath(order.toPath);
    // Only the superuser restoring for itself gives the entries back their stored owners; for anyone
    // else the files are that user's own.
    order.keepOwners = targetUid == 0 && geteuid() == 0;
    const QString destination = order.toPath;
    start(client, { uid, requestId }, targetUid, targetGid, plan, [=](Work& work) {
        QList<OQErrorInfo> failed;
        if (!work.catalog) {
            for (const QString& path : order.paths) {
                OQErrorInfo error;
                error.setFilePath(path);
                error.setFileName(QFileInfo(path).fileName());
                error.setTimestamp(QDateTime::currentDateTimeUtc());
                error.setExpandedMessage(QStringLiteral("No backed up version of this item was found."));
                failed.append(error);
            }
        } else {
            OQRestorer restorer(
                *work.catalog, work.store->keys(), work.store->packReader(),
                [&](const QString& path) {
                    work.send(QStringLiteral("restoringNotification"), { requestId, path });
                },
                [&] { return work.aborted(); });
            failed = restorer.restore(order);
        }
        if (!work.aborted())
            work.send(
                QStringLiteral("restoreCompletedNotification"), { requestId, backupPlanId, destination, wire(failed) });
    });
}
