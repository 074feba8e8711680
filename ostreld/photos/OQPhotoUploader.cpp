/*
 * Runs one photo plan. The scanner's visitor callbacks collect the File entries into _photos. Each
 * one is then checked against the plan's upload record and sent through a Destination built from
 * the device info: Flickr with the user's stored token, or Shutterfly with the plan's user name
 * and password. The record is saved after every photo, so a run that ends early keeps what it
 * sent. Refused photos become failed transfers. Any other OQException ends the loop and maps to
 * NotAuthorized or ServerFailed, and then finish() and OQPhotoServices::runEnded are told.
 */
#include "ostreld/photos/OQPhotoUploader.h"

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQThreadIdentity.h"
#include "ostreld/photos/OQFlickrClient.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "ostreld/photos/OQPhotoRecord.h"
#include "ostreld/photos/OQShutterflyClient.h"
#include "platform/OQException.h"

#include <QDateTime>
#include <QFileInfo>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record's key for a path: the path itself, or its bytes when they are not all UTF-8.
QString recordKey(const QString& path)
{
    // Keys must match from run to run. A path with kept bytes is keyed by the base64 of its
    // encoded name, behind a "base64:" marker.
    return OQFileNameCodec::hasKeptBytes(path)
        ? QStringLiteral("base64:") + QString::fromLatin1(OQFileNameCodec::encodeName(path).toBase64())
        : path;
}

// Hashes the whole file with libsodium's generic hash at its default length, from offset 0, in
// reads of 1 << 16 = 65536 bytes. A read error raises Refused, so send() turns it into a failed
// transfer instead of ending the run.
QByteArray contentHash(int fd)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0)
            throw OQException(OQPhotoErrors::Refused, QStringLiteral("The photo cannot be read"));
        if (got == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.constData()), size_t(got));
    }
    QByteArray hash(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), size_t(hash.size()));
    return hash;
}

} // namespace

// Where the photos go: the upload and, where the service has them, the album.
class OQPhotoUploader::Destination {
public:
    virtual ~Destination() = default;
    virtual QString upload(const OQPhotoHttp::File& photo, const QString& title) = 0;
    // The photo's id once it took the place of the photo of that id, or empty when that one is gone.
    virtual QString replace(const QString& photoId, const OQPhotoHttp::File& photo, const QString& title) = 0;
    // Puts the photo in the plan's album, making the album when it has none (or it is gone).
    virtual void collect(const QString& photoId, QString& albumId) = 0;
};

// Holds one account's token for the whole run. The photoset name is only used when an album must
// be made.
class OQPhotoUploader::FlickrDestination final : public Destination {
public:
    FlickrDestination(const OQPhotoSettings& settings, OQFlickrClient::Token token, QString photosetName)
        : _client(settings)
        , _token(std::move(token))
        , _photosetName(std::move(photosetName))
    {
    }
    QString upload(const OQPhotoHttp::File& photo, const QString& title) override
    {
        return _client.upload(_token, photo, title);
    }
    // The title is not passed on, so a replaced Flickr photo is sent without one.
    QString replace(const QString& photoId, const OQPhotoHttp::File& photo, const QString&) override
    {
        return _client.replace(_token, photoId, photo);
    }
    void collect(const QString& photoId, QString& albumId) override
    {
        // When addPhoto() returns false, a new photoset is made around this photo. Its id replaces
        // albumId in the record, which send() then saves.
        if (!albumId.isEmpty() && _client.addPhoto(_token, albumId, photoId))
            return;
        albumId = _client.createPhotoset(_token, _photosetName, photoId);
    }

private:
    const OQFlickrClient _client;
    const OQFlickrClient::Token _token;
    const QString _photosetName;
};

class OQPhotoUploader::ShutterflyDestination final : public Destination {
public:
    explicit ShutterflyDestination(OQShutterflyClient client)
        : _client(std::move(client))
    {
    }
    QString upload(const OQPhotoHttp::File& photo, const QString& title) override
    {
        return _client.upload(photo, title);
    }
    QString replace(const QString& photoId, const OQPhotoHttp::File& photo, const QString& title) override
    {
        return _client.replace(photoId, photo, title);
    }
    // Nothing is collected for Shutterfly, so the record's albumId stays as it is.
    void collect(const QString&, QString&) override { }

private:
    const OQShutterflyClient _client;
};

bool OQPhotoUploader::handles(const OQBackupPlanInfo& plan)
{
    return OQPhotoServices::handles(plan.deviceInfo());
}

OQPhotoUploader::OQPhotoUploader(const OQBackupPlanInfo& plan, uint uid, OQUserCredentials credentials, bool actAsOwner,
    OQBackupRun::Observer& observer, PropertiesChange changeProperties)
    : _plan(plan)
    , _uid(uid)
    , _credentials(std::move(credentials))
    , _actAsOwner(actAsOwner)
    , _observer(observer)
    , _changeProperties(std::move(changeProperties))
{
}

OQPhotoUploader::~OQPhotoUploader() = default;

// Any plan that is not Flickr goes to Shutterfly. A Flickr plan needs a stored account for its
// user id that is not revoked, or the run ends NotAuthorized before scanning. An empty photoset
// name falls back to the plan's name.
std::unique_ptr<OQPhotoUploader::Destination> OQPhotoUploader::destination(OQPhotoServices& services) const
{
    const QVariantMap& device = _plan.deviceInfo();
    if (!OQPhotoServices::isFlickr(device)) {
        return std::make_unique<ShutterflyDestination>(OQShutterflyClient(services.settings().shutterflyUploadUrl,
            device.value(OQDeviceDestinationUserName).toString(),
            device.value(OQDeviceDestinationPassword).toString()));
    }
    const std::optional<OQFlickrAccounts::Account> account
        = services.flickrAccounts().account(_uid, device.value(OQDeviceFlickrUserId).toString());
    if (!account || account->revoked)
        throw OQException(OQPhotoErrors::NotAuthorized, QStringLiteral("The plan's Flickr account is not authorised"));
    QString photoset = device.value(OQDeviceFlickrPhotosetName).toString();
    if (photoset.isEmpty())
        photoset = _plan.name();
    return std::make_unique<FlickrDestination>(
        services.settings(), OQFlickrClient::Token { account->token, account->tokenSecret }, photoset);
}

OQPhotoServices::Outcome OQPhotoUploader::run()
{
    using Outcome = OQPhotoServices::Outcome;
    OQPhotoServices* services = OQPhotoServices::instance();
    const QString planId = _plan.id();
    // Read before the run, so runEnded() can compare it with the outcome and tell whether the
    // authorisation changed.
    const bool wasNotAuthorized = _plan.deviceInfo().value(OQDeviceNotAuthorized).toBool();
    // Without services there is no record path and no account. The run reports ServerFailed
    // without touching the properties or calling runEnded().
    if (!services) {
        OQLogError(QStringLiteral("Plan %1 shares photos, and this process has no photo services").arg(planId));
        return Outcome::ServerFailed;
    }
    const QString recordPath = services->recordPath(_uid, planId);
    OQPhotoRecord record = OQPhotoRecord::load(recordPath);
    // Resets what the row shows during a run. Connected holds until finish() sets it from the
    // outcome.
    _changeProperties([&](OQBackupPlanProperties& properties) {
        properties.setBackupPlanErrors(0);
        properties.setConnected(true);
        properties.setBackupState(OQBackupPlanProperties::BackupInProgress);
        properties.setScanState(OQBackupPlanProperties::Scanning);
        properties.setScannedFiles(0);
        properties.setPendingFilesCount(0);
        properties.setPendingFilesBytes(0);
        properties.setDeviceFreeSpace(OQBackupPlanProperties::UnknownFreeSpace);
    });
    Outcome outcome = Outcome::Completed;
    try {
        const std::unique_ptr<Destination> target = destination(*services);
        {
            // The identity lasts only for the scan block. It is the owner's when _actAsOwner is
            // set, otherwise OQUserCredentials(0, 0).
            const OQThreadIdentity identity(_actAsOwner ? _credentials : OQUserCredentials(0, 0));
            // The scan fills _photos completely before any upload, so each transfer can report the
            // full count.
            OQSourceScanner(_plan.inclusionFilters(), _plan.exclusionFilters(), _credentials, {}).scan(*this);
        }
        for (const Photo& photo : std::as_const(_photos)) {
            // A stop is checked only between photos, so a photo being sent finishes first.
            if (_observer.stopRequested()) {
                outcome = Outcome::Stopped;
                break;
            }
            send(photo, *target, record, recordPath);
        }
    } catch (const OQException& exception) {
        OQLogWarning(exception.logText(QStringLiteral("The uploads of plan %1 stopped.").arg(planId)));
        outcome = exception.name() == OQPhotoErrors::NotAuthorized ? Outcome::NotAuthorized : Outcome::ServerFailed;
        // Only a Flickr account is marked revoked, which makes the next run's destination() refuse
        // at once. A refused Shutterfly login just ends this run NotAuthorized.
        if (outcome == Outcome::NotAuthorized && OQPhotoServices::isFlickr(_plan.deviceInfo())) {
            const std::optional<OQFlickrAccounts::Account> account
                = services->flickrAccounts().account(_uid, _plan.deviceInfo().value(OQDeviceFlickrUserId).toString());
            if (account)
                services->flickrAccounts().markRevoked(_uid, account->userId);
        }
    }
    // Runs for every outcome, including a failure in destination() before any scan.
    finish(outcome, record);
    services->runEnded(_uid, planId, outcome, wasNotAuthorized);
    return outcome;
}

void OQPhotoUploader::send(
    const Photo& photo, Destination& destination, OQPhotoRecord& record, const QString& recordPath)
{
    const QString key = recordKey(photo.path);
    const auto known = record.photos.constFind(key);
    // Equal size and mtime skip the photo without opening it. A photo whose mtime changed but
    // whose size did not is still opened and hashed.
    if (known != record.photos.cend() && known->size == photo.size && known->mtimeNs == photo.mtimeNs)
        return;
    try {
        OQFileDescriptor file(-1);
        {
            // Reached as the plan's owner, never through a link that took the photo's place.
            const OQThreadIdentity identity(_actAsOwner ? _credentials : OQUserCredentials(0, 0));
            // O_NOFOLLOW refuses a symbolic link as the last component. O_NONBLOCK keeps open()
            // from waiting on a FIFO, which S_ISREG then rejects.
            file = OQFileDescriptor(::open(
                OQFileNameCodec::encodeName(photo.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        }
        struct stat status { };
        if (!file.isValid() || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode))
            throw OQException(OQPhotoErrors::Refused, QStringLiteral("The photo cannot be opened"));
        const QByteArray hash = contentHash(file.fd());
        OQPhotoRecord::Photo sent { qint64(status.st_size), photo.mtimeNs, hash, QString() };
        // The content is the same, so the new size and mtime are recorded with the old id. The
        // next run then skips the photo on size and time alone.
        if (known != record.photos.cend() && known->hash == hash) {
            // Touched, not changed: nothing to send again.
            sent.photoId = known->photoId;
        } else {
            OQTransferInfo transfer;
            transfer.setFilePath(OQFileNameCodec::displayName(photo.path));
            transfer.setTotalBytes(quint64(status.st_size));
            // The total counts every scanned photo, including the ones skipped as unchanged.
            transfer.setTransferFilesCount(quint64(_photos.size()));
            transfer.setTransferredFilesCount(_sentFiles);
            transfer.setStoredFilesCount(quint64(record.photos.size()));
            _observer.transferring(transfer);
            // completeBaseName drops only the last extension: "a.b.jpg" gives the title "a.b".
            const QString title = QFileInfo(OQFileNameCodec::displayName(photo.path)).completeBaseName();
            const OQPhotoHttp::File content { "photo", file.fd(), qint64(status.st_size),
                OQFileNameCodec::encodeName(QFileInfo(photo.path).fileName()) };
            // A changed photo takes the place of the one sent before, keeping its album; one deleted online
            // meanwhile is sent as a new photo.
            if (known != record.photos.cend() && !known->photoId.isEmpty())
                sent.photoId = destination.replace(known->photoId, content, title);
            // Covers new photos and changed ones whose photo was deleted online. Only these are
            // collected into the album, while a replaced photo keeps its place.
            if (sent.photoId.isEmpty()) {
                sent.photoId = destination.upload(content, title);
                destination.collect(sent.photoId, record.albumId);
            }
            ++_sentFiles;
            OQLogInfo(
                QStringLiteral("Uploaded %1 of plan %2").arg(OQFileNameCodec::displayName(photo.path), _plan.id()));
        }
        // Saving after each photo means a later failure in the run loses no record of what was
        // already sent.
        record.photos.insert(key, sent);
        record.save(recordPath);
    } catch (const OQException& exception) {
        // NotAuthorized and ServerFailed go on to run(). A refused photo is not recorded, so it is
        // tried again on the next run.
        if (exception.name() != OQPhotoErrors::Refused)
            throw;
        _observer.failed(photo.path, exception.reason());
    }
}

// Stored counts come from the record, whose entries are never removed here. Connected is false
// after NotAuthorized or ServerFailed. Only ServerFailed sets ServerUnreachable. Only a completed
// run moves to BackupCompleted and updates the last update time.
void OQPhotoUploader::finish(OQPhotoServices::Outcome outcome, const OQPhotoRecord& record)
{
    using Outcome = OQPhotoServices::Outcome;
    quint64 storedBytes = 0;
    for (const OQPhotoRecord::Photo& photo : record.photos)
        storedBytes += quint64(photo.size);
    _changeProperties([&](OQBackupPlanProperties& properties) {
        properties.setScanState(OQBackupPlanProperties::ScanIdle);
        properties.setStoredFilesCount(quint64(record.photos.size()));
        properties.setStoredFilesBytes(storedBytes);
        properties.setPendingFilesCount(0);
        properties.setPendingFilesBytes(0);
        properties.setConnected(outcome == Outcome::Completed || outcome == Outcome::Stopped);
        properties.setBackupPlanErrors(
            outcome == Outcome::ServerFailed ? quint32(OQBackupPlanProperties::ServerUnreachable) : 0U);
        properties.setBackupState(outcome == Outcome::Completed ? OQBackupPlanProperties::BackupCompleted
                                                                : OQBackupPlanProperties::BackupPending);
        if (outcome == Outcome::Completed)
            properties.setLastUpdateTime(QDateTime::currentDateTimeUtc());
    });
}

bool OQPhotoUploader::stopRequested()
{
    return _observer.stopRequested();
}

// Only entries of kind File that the scanner took are kept, so folders and other kinds are
// skipped.
void OQPhotoUploader::folderListed(const QString& path, const OQSourceScanner::Entry&, bool,
    const OQSourceScanner::TakenEntries& taken, const QStringList&, bool)
{
    for (qsizetype index = 0; index < taken.size(); ++index) {
        if (taken.attributes(index).kind != OQEntryKind::File)
            continue;
        const OQSourceScanner::Entry entry = taken.entry(index);
        _photos.append({ OQFileSystemEntries::childPath(path, entry.name), entry.size, entry.mtimeNs });
    }
}

void OQPhotoUploader::refused(const QString& path, const QString& reason)
{
    _observer.failed(path, reason);
}

void OQPhotoUploader::progress(quint64 scannedFiles)
{
    _observer.scanning(scannedFiles);
}
