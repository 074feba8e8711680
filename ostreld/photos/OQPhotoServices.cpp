/*
 * Runs Flickr authorisation and follows the photo plans' runs. beginFlickrAuthorization opens a
 * local callback and fetches a request token on a worker. completeFlickrAuthorization trades the
 * browser's verifier for an account stored in OQFlickrAccounts. runEnded turns a run's outcome
 * into signals and retries. Network steps run on _steps and post their results back to this
 * object's thread with QMetaObject::invokeMethod. begin must come before complete for the same
 * uid, and complete is refused until the callback holds a verifier.
 */
#include "ostreld/photos/OQPhotoServices.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "ostreld/photos/OQAuthorizationCallback.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "platform/OQException.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <atomic>

namespace {

// Atomic so that the static looksConnected can read it from any thread.
std::atomic<OQPhotoServices*> theInstance = nullptr;

QString failureKey(uint uid, const QString& planId)
{
    return QStringLiteral("%1/%2").arg(uid).arg(planId);
}

} // namespace

OQPhotoServices::OQPhotoServices(const QString& stateFolder, QObject* parent)
    : QObject(parent)
    , _stateFolder(stateFolder)
    , _settings(OQPhotoSettings::load(stateFolder))
    , _accounts(QDir(stateFolder).filePath(QStringLiteral("FlickrAccounts")))
{
    _steps.setMaxThreadCount(2);
    // Only an account becoming usable is passed on; a change to an unusable account emits nothing
    // here.
    connect(&_accounts, &OQFlickrAccounts::accountChanged, this, [this](uint uid, const QString& userId, bool usable) {
        if (usable)
            emit flickrAccountAuthorized(uid, userId);
    });
    theInstance = this;
}

OQPhotoServices::~OQPhotoServices()
{
    // The instance is cleared first, then the destructor waits for running steps, because their
    // lambdas use this and its members.
    theInstance = nullptr;
    _steps.waitForDone();
}

OQPhotoServices* OQPhotoServices::instance()
{
    return theInstance;
}

bool OQPhotoServices::isFlickr(const QVariantMap& deviceInfo)
{
    return deviceInfo.value(OQDeviceClassId).toString() == OQDevicesFactory::FlickrDeviceClassId;
}

bool OQPhotoServices::handles(const QVariantMap& deviceInfo)
{
    return isFlickr(deviceInfo)
        || deviceInfo.value(OQDeviceClassId).toString() == OQDevicesFactory::ShutterflyDeviceClassId;
}

void OQPhotoServices::beginFlickrAuthorization(uint uid, const Answer& answer, const Refusal& refusal)
{
    if (!_settings.hasFlickrApplication())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("No Flickr application key is configured"));
    // A second begin for the same uid replaces the first: the old callback is deleted later, so
    // the old worker's late result finds it gone or no longer pending and refuses.
    if (Pending previous = _pending.take(uid); previous.callback)
        previous.callback->deleteLater();
    auto* callback = new OQAuthorizationCallback(this);
    if (!callback->listen()) {
        delete callback;
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("No local port for the authorisation"));
    }
    _pending.insert(uid, { callback, {} });
    const QUrl callbackUrl = callback->url();
    // The worker takes a copy of the settings and a QPointer to the callback, and uses this only
    // to post its result.
    _steps.start([this, uid, callback = QPointer(callback), callbackUrl, answer, refusal, settings = _settings] {
        try {
            const OQFlickrClient client(settings);
            const OQFlickrClient::Token token = client.requestToken(callbackUrl);
            const QUrl page = client.authorizeUrl(token.token);
            QMetaObject::invokeMethod(this, [this, uid, callback, token, page, answer, refusal] {
                // Only the callback that is still pending for uid may take the token; any other
                // result goes to refusal.
                if (!callback || _pending.value(uid).callback != callback) {
                    refusal(
                        OQException(OQPhotoErrors::ServerFailed, QStringLiteral("Another authorisation was begun")));
                    return;
                }
                _pending[uid].requestToken = token;
                callback->expectToken(token.token);
                answer(page.toString(QUrl::FullyEncoded));
            });
        } catch (const OQException& exception) {
            OQLogWarning(exception.logText(QStringLiteral("A Flickr authorisation of user %1 failed.").arg(uid)));
            QMetaObject::invokeMethod(this, [refusal, exception] { refusal(exception); });
        }
    });
}

bool OQPhotoServices::isFlickrAuthorizationGranted(uint uid) const
{
    const Pending pending = _pending.value(uid);
    return pending.callback && !pending.callback->verifier().isEmpty();
}

void OQPhotoServices::completeFlickrAuthorization(uint uid, const Answer& answer, const Refusal& refusal)
{
    if (!isFlickrAuthorizationGranted(uid))
        throw OQException(OQPhotoErrors::NotAuthorized, QStringLiteral("The user has not authorised the account yet"));
    // The entry is taken before the worker starts, so a second complete for the same uid fails the
    // granted test and throws.
    Pending pending = _pending.take(uid);
    const QByteArray verifier = pending.callback->verifier();
    pending.callback->deleteLater();
    _steps.start([this, uid, token = pending.requestToken, verifier, answer, refusal, settings = _settings] {
        try {
            const OQFlickrClient::Account account = OQFlickrClient(settings).accessToken(token, verifier);
            _accounts.store(uid, { account.userId, account.userName, account.token.token, account.token.secret });
            const QVariantMap answered { { OQDeviceFlickrUserId, account.userId },
                { OQDeviceFlickrUserName, account.userName } };
            QMetaObject::invokeMethod(this, [answer, answered] { answer(answered); });
        } catch (const OQException& exception) {
            OQLogWarning(exception.logText(QStringLiteral("A Flickr authorisation of user %1 failed.").arg(uid)));
            QMetaObject::invokeMethod(this, [refusal, exception] { refusal(exception); });
        }
    });
}

QVariantMap OQPhotoServices::flickrAccountNames(uint uid) const
{
    QVariantMap names;
    for (const OQFlickrAccounts::Account& account : _accounts.accounts(uid))
        names.insert(account.userId, account.userName);
    return names;
}

OQBackupDestinationInfo OQPhotoServices::destination(uint uid, const QVariantMap& deviceInfo) const
{
    OQBackupDestinationInfo destination;
    if (isFlickr(deviceInfo)) {
        const std::optional<OQFlickrAccounts::Account> account
            = _accounts.account(uid, deviceInfo.value(OQDeviceFlickrUserId).toString());
        // A Flickr destination counts as connected only with an application key and a stored,
        // unrevoked account for the device's user id; any other handled device only needs a valid
        // Shutterfly upload URL.
        destination.setDeviceIsConnected(_settings.hasFlickrApplication() && account && !account->revoked);
    } else {
        destination.setDeviceIsConnected(_settings.shutterflyUploadUrl.isValid());
    }
    return destination;
}

bool OQPhotoServices::looksConnected(uint uid, const QVariantMap& deviceInfo)
{
    const OQPhotoServices* services = instance();
    // False without an instance, or when the device is flagged NotAuthorized, before the
    // destination is even looked at.
    return services && !deviceInfo.value(OQDeviceNotAuthorized).toBool()
        && services->destination(uid, deviceInfo).deviceIsConnected();
}

QString OQPhotoServices::recordPath(uint uid, const QString& planId) const
{
    // A plan id is the client's text: the file's name is its hash, never the id itself.
    const QByteArray name = QCryptographicHash::hash(planId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QDir(_stateFolder)
        .filePath(QStringLiteral("PhotoUploads/%1-%2.json").arg(uid).arg(QString::fromLatin1(name)));
}

void OQPhotoServices::runEnded(uint uid, const QString& planId, Outcome outcome, bool planWasNotAuthorized)
{
    QMetaObject::invokeMethod(this, [this, uid, planId, outcome, planWasNotAuthorized] {
        const bool notAuthorized = outcome == Outcome::NotAuthorized;
        // The flag flips to not authorised on a NotAuthorized run and back only after a Completed
        // one; a flagged plan whose run ends ServerFailed stays flagged and emits nothing.
        if (notAuthorized != planWasNotAuthorized && (notAuthorized || outcome == Outcome::Completed))
            emit planAuthorizationChanged(uid, planId, notAuthorized);
        scheduleRetry(uid, planId, outcome);
    });
}

void OQPhotoServices::planRemoved(uint uid, const QString& planId)
{
    const QString path = recordPath(uid, planId);
    // An absent record is fine; only a file that exists but cannot be removed is logged.
    if (QFile::exists(path) && !QFile::remove(path))
        OQLogWarning(QStringLiteral("The upload record of removed plan %1 cannot be removed").arg(planId));
    // The count is dropped on this object's thread, so a retry timer already set finds no key and
    // does not fire.
    QMetaObject::invokeMethod(this, [this, key = failureKey(uid, planId)] { _failures.remove(key); });
}

void OQPhotoServices::scheduleRetry(uint uid, const QString& planId, Outcome outcome)
{
    const QString key = failureKey(uid, planId);
    // Any outcome other than ServerFailed clears the count, so the next failure starts again from
    // the first delay.
    if (outcome != Outcome::ServerFailed) {
        _failures.remove(key);
        return;
    }
    const int failures = ++_failures[key];
    // The delay doubles with each consecutive failure and is capped at longestRetrySeconds; the
    // shift is held at 20 so it stays in range. With firstRetrySeconds 30, failures 1, 2 and 3
    // wait 30, 60 and 120 s.
    const qint64 delay = std::min<qint64>(
        qint64(_settings.firstRetrySeconds) << std::min(failures - 1, 20), _settings.longestRetrySeconds);
    OQLogInfo(QStringLiteral("The uploads of plan %1 are tried again in %2 s").arg(planId).arg(delay));
    // A plan removed, or done, meanwhile is not tried again.
    QTimer::singleShot(std::chrono::seconds(delay), this, [this, uid, planId, key] {
        // The key is gone when a later outcome or planRemoved cleared it in the meantime.
        if (_failures.contains(key))
            emit retryWanted(uid, planId);
    });
}
