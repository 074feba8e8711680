#pragma once

#include "kit/core/OQBackupDestinationInfo.h"
#include "ostreld/photos/OQFlickrAccounts.h"
#include "ostreld/photos/OQFlickrClient.h"
#include "ostreld/photos/OQPhotoSettings.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>
#include <functional>
#include <memory>

class OQAuthorizationCallback;
class OQException;

// The service's side of the photo services: their settings, each user's Flickr accounts and the steps
// that authorise a new one, the upload records of the photo plans, and the retries of plans whose
// service failed (waits doubled at each failure). Made once by the service on its main thread; the photo
// plans' runs reach it through instance() from their own threads.
class OQPhotoServices final : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const QVariant&)>;
    using Refusal = std::function<void(const OQException&)>;
    enum class Outcome { Completed, Stopped, NotAuthorized, ServerFailed };

    explicit OQPhotoServices(const QString& stateFolder, QObject* parent = nullptr);
    ~OQPhotoServices() override;

    // The service's, while it lives; null in a process without one.
    static OQPhotoServices* instance();
    // Whether a plan with this device info uploads to a photo service.
    static bool handles(const QVariantMap& deviceInfo);
    static bool isFlickr(const QVariantMap& deviceInfo);

    const OQPhotoSettings& settings() const { return _settings; }
    OQFlickrAccounts& flickrAccounts() { return _accounts; }

    // The authorisation of a new Flickr account: asks Flickr for a request token and answers the page to
    // open in the browser. A new beginning drops one in progress.
    void beginFlickrAuthorization(uint uid, const Answer& answer, const Refusal& refusal);
    // Whether the browser came back with the user's consent.
    bool isFlickrAuthorizationGranted(uint uid) const;
    // Trades the consent for the account's token, keeps it and answers the account (userId, userName).
    void completeFlickrAuthorization(uint uid, const Answer& answer, const Refusal& refusal);
    // The accounts the user authorised: user id -> user name.
    QVariantMap flickrAccountNames(uint uid) const;
    // Whether a photo plan with this device info can upload now.
    OQBackupDestinationInfo destination(uint uid, const QVariantMap& deviceInfo) const;
    // What a photo plan's row shows before its first run reports: connected when the service is set up
    // and the plan's account is authorised, as far as is known here without asking the photo service.
    // False in a process without photo services. Any thread.
    static bool looksConnected(uint uid, const QVariantMap& deviceInfo);

    QString recordPath(uint uid, const QString& planId) const;
    // Told by a photo run as it ends, on its thread: schedules a retry after a failure, and tells when the
    // plan's authorisation changed.
    void runEnded(uint uid, const QString& planId, Outcome outcome, bool planWasNotAuthorized);
    // The plan is gone and its runs have ended: forgets what it uploaded and its retries. Any thread.
    void planRemoved(uint uid, const QString& planId);

signals:
    // A plan that failed may be run again now.
    void retryWanted(uint uid, const QString& planId);
    // The plan's account can (no longer) be used: OQDeviceNotAuthorized changes.
    void planAuthorizationChanged(uint uid, const QString& planId, bool notAuthorized);
    // The user authorised this account (again): its plans may run.
    void flickrAccountAuthorized(uint uid, const QString& userId);

private:
    struct Pending {
        QPointer<OQAuthorizationCallback> callback;
        OQFlickrClient::Token requestToken;
    };
    void scheduleRetry(uint uid, const QString& planId, Outcome outcome);

    const QString _stateFolder;
    const OQPhotoSettings _settings;
    OQFlickrAccounts _accounts;
    QHash<uint, Pending> _pending;
    QHash<QString, int> _failures;
    // The network steps of authorisations, off the main thread.
    QThreadPool _steps;
};
