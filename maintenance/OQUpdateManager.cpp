/*
 * Checks for a newer published version. It decides from the user's preferences whether a check is
 * due, builds the request URL, downloads on a transfer thread and hands the answer back to the
 * manager's thread. A good answer is cached as a property list and recorded as the last check
 * date. It is then compared with the running version, which may open the update panel or an
 * up-to-date alert. _threadRunning keeps one request in flight, and _firstRun makes the first call
 * compare the cache and count the backup plans before any request.
 */
#include "maintenance/OQUpdateManager.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/link/OQServiceCall.h"
#include "maintenance/OQHttpClient.h"
#include "maintenance/OQTransferThreads.h"
#include "maintenance/OQUpdateInfo.h"
#include "maintenance/OQUpdatePanelController.h"
#include "maintenance/OQUpdateSchedule.h"
#include "maintenance/OQVersionValue.h"
#include "platform/OQAlert.h"
#include "platform/OQBundle.h"
#include "platform/OQUserDefaults.h"
#include "service/OQDaemonProxy.h"

#include <QLocale>
#include <QStringList>

namespace {

const QString updatePreferencesKey = QStringLiteral("updatePreferences");
const QString autoCheckForUpdatesKey = QStringLiteral("autoCheckForUpdates");
const QString updateCheckIntervalKey = QStringLiteral("updateCheckInterval");
const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheck");

QString dictionaryText(const QVariantMap& dictionary)
{
    QStringList entries;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        entries.append(QStringLiteral("    %1 = \"%2\";").arg(it.key(), it.value().toString()));
    // Formats the map as plist-like text for the log only; it is never parsed back.
    return QStringLiteral("{\n%1\n}").arg(entries.join(QLatin1Char('\n')));
}

// The user's language as a two- or three-letter code.
QString langCode()
{
    // Keeps the part before the first underscore: "fr_CA" gives "fr".
    return QLocale().name().section(QLatin1Char('_'), 0, 0);
}

QString queryParameter(const char* name, const QString& value)
{
    // The value is percent-encoded, so a space or '&' in it cannot break the query.
    return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

OQUpdateManager* OQUpdateManager::defaultManager()
{
    // Created on first use and kept for the rest of the process; it is given no proxy, so the
    // shared one is used.
    static OQUpdateManager* const manager = new OQUpdateManager;
    return manager;
}

OQUpdateManager::OQUpdateManager(OQDaemonProxy* daemonProxy, QObject* parent)
    : QObject(parent)
    , _daemonProxy(daemonProxy)
{
}

QString OQUpdateManager::version() const
{
    const OQBundle* bundle = OQBundle::mainBundle();
    // Without an information dictionary the version is set high, so no published version compares
    // newer and no update is offered.
    if (bundle->infoDictionary().isEmpty())
        return QStringLiteral("999.999.999");
    return QStringLiteral("%1.%2").arg(
        bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
        bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
}

QString OQUpdateManager::updateInfoPlistFilePath() const
{
    return OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserUpdateFolder())
        + QStringLiteral("/UpdateInfo.plist");
}

bool OQUpdateManager::shouldRunUpdateCheck() const
{
    const OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    const QVariantMap preferences = defaults->dictionaryForKey(updatePreferencesKey);
    // Missing preferences mean automatic checks at every start.
    const bool autoCheck = preferences.value(autoCheckForUpdatesKey, true).toBool();
    const qint64 interval
        = preferences.value(updateCheckIntervalKey, qint64(OQUpdateSchedule::AtEveryStart)).toLongLong();
    return OQUpdateSchedule::shouldCheck(
        autoCheck, interval, defaults->dateForKey(lastUpdateCheckKey), QDateTime::currentDateTime());
}

QUrl OQUpdateManager::updateRequestURL() const
{
    const QString updateURL
        = OQBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("OQUpdateURL")).toString();
    QStringList parameters { queryParameter("installed_version", version()),
        queryParameter("build_type", OQKitStrings::buildType()), queryParameter("lang", langCode()),
        queryParameter("OS", QStringLiteral("Linux")) };
    // The plan count is sent only after firstRunWork has learned it.
    if (_backupPlansCount != unknownBackupPlansCount)
        parameters.append(queryParameter("nb", QString::number(_backupPlansCount)));
    // A base URL that already has a query, such as one ending in "?a=1", gets the parameters after
    // '&'.
    const QString separator = updateURL.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    const QString address = updateURL + separator + parameters.join(QLatin1Char('&'));
    OQLogDebug(QStringLiteral("URL string for update is %1").arg(address));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Anything but a valid http or https URL with a host becomes an empty URL, which the request
    // thread turns into no data.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

void OQUpdateManager::checkForUpdate(bool force, bool showMessage)
{
    const bool scheduled = shouldRunUpdateCheck();
    _showMessage = showMessage;
    if (_firstRun) {
        // On the first call, the cached answer is compared before any download, and only when a
        // check is due; it may show the update panel but never the up-to-date alert.
        if (const std::optional<OQUpdateInfo> cached = OQUpdateInfo::updateInfoWithPlistFile(updateInfoPlistFilePath());
            cached && scheduled)
            compareWithRunningVersion(*cached, false, true);
        _firstRun = false;
        // Counting the plans here, before startRequest, lets the first request carry the nb
        // parameter.
        firstRunWork();
    }
    // A request in flight is never doubled; force bypasses only the schedule, not this guard.
    if (_threadRunning || !(force || scheduled))
        return;
    startRequest();
}

void OQUpdateManager::firstRunWork()
{
    OQDaemonProxy* proxy = _daemonProxy ? _daemonProxy : OQDaemonProxy::sharedInstance();
    if (!proxy->isConnected() && !proxy->connectToDaemon())
        return;
    if (const std::optional<QList<OQBackupPlanInfo>> plans
        = oqServiceCall([proxy] { return proxy->daemonProxy()->registeredBackupPlans(); }))
        _backupPlansCount = quint32(plans->size());
}

void OQUpdateManager::startRequest()
{
    // Set before the thread starts and cleared only in checkForUpdateDone.
    _threadRunning = true;
    const QUrl url = updateRequestURL();
    OQHttpClient::Options options;
    options.timeoutMilliseconds = _timeoutMilliseconds;
    options.maximumBytes = OQUpdateInfo::maximumDocumentBytes;
    // url and options are copied into the lambda; the thread uses the manager only to post the
    // result back.
    OQTransferThreads::start([this, url, options] {
        std::optional<QByteArray> data;
        if (url.isEmpty()) {
            OQLogError(QStringLiteral("Unable to create NSURL from the URL string"));
        } else {
            const OQHttpClient::Response response = OQHttpClient::get(url, options);
            // A transfer that did not complete is not logged here; any non-success leaves data
            // empty.
            if (response.isSuccess())
                data = response.body;
            else if (response.completed)
                OQLogError(QStringLiteral("The update service answered with the status %1").arg(response.status));
        }
        // Queued to the manager's thread, so checkForUpdateDone and its alerts run there, not on
        // the transfer thread.
        QMetaObject::invokeMethod(
            this, [this, data] { checkForUpdateDone(data); }, Qt::QueuedConnection);
    });
}

void OQUpdateManager::checkForUpdateDone(const std::optional<QByteArray>& data)
{
    if (!data) {
        OQLogError(QStringLiteral("NULL data for Update XML"));
    } else if (const std::optional<OQUpdateInfo> info = OQUpdateInfo::updateInfoWithData(*data)) {
        OQLogInfo(QStringLiteral("Update check was done with success. Here is the received update information:\n%1")
                      .arg(dictionaryText(info->toDictionary())));
        const QString cachePath = updateInfoPlistFilePath();
        // The last-check date is stored only when the cache was written; a failed write leaves the
        // date unchanged, so the schedule still counts from the previous check.
        if (info->writeToPlistFile(cachePath))
            OQUserDefaults::standardUserDefaults()->setObject(QDateTime::currentDateTimeUtc(), lastUpdateCheckKey);
        else
            OQLogError(QStringLiteral("Unable to save UpdateInfo to %1").arg(cachePath));
        // A check with showMessage shows either outcome; a silent one shows neither, not even the
        // update panel.
        compareWithRunningVersion(*info, _showMessage, _showMessage);
    } else {
        OQLogError(QStringLiteral("The update information could not be read"));
    }
    // Cleared in every branch, so a failed check does not block later ones.
    _threadRunning = false;
    emit updateCheckFinished();
}

void OQUpdateManager::compareWithRunningVersion(const OQUpdateInfo& info, bool noUpdateAlert, bool updateAlert) const
{
    const std::optional<OQVersionValue> running = OQVersionValue::fromString(version());
    const std::optional<OQVersionValue> published = OQVersionValue::fromString(info.updateNumber());
    // An unparsable version on either side ends the comparison silently, with no alert.
    if (!running || !published)
        return;
    // Only a strictly newer published version opens the panel; equal versions count as up to date.
    if (compareVersions(&*running, &*published) < 0 && updateAlert) {
        OQUpdatePanelController::displayUpdatePanelWithUpdateInfo(info);
    } else if (noUpdateAlert) {
        OQAlert(tr("Your Ostrel Quorvane is up to date"), tr("No updates are available. Please try again later."),
            { tr("OK") }, OQAlert::NSInformationalAlertStyle)
            .runModal();
    }
}
