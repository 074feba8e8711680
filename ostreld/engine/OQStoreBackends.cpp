/*
 * Keeps the process-wide settings of server stores in one static structure under a mutex, and uses
 * them to open back-ends and to make each user's local folder. Readers copy the opener or the
 * delays out under the lock and use the copy after releasing it, so a slow connection never holds
 * the mutex and a later setOpener or setRetryDelays affects only later opens.
 */
#include "ostreld/engine/OQStoreBackends.h"

#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQRemoteBackends.h"
#include "ostreld/engine/OQRetryingBackend.h"
#include "ostreld/engine/OQStoreErrors.h"

#include <QFile>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct Settings {
    std::mutex mutex;
    QString localFolder;
    OQStoreBackends::Opener opener;
    // About half a minute in all: a server restarting, a connection changing hands.
    OQStoreBackends::Delays delays { 1s, 2s, 4s, 8s, 16s };
};

Settings& settings()
{
    static Settings shared;
    return shared;
}

// An existing path is accepted at mkdir, then lstat, which does not follow links, checks that a
// real directory sits there, so a link planted in its place is refused.
void makePrivateFolder(const QString& folder, mode_t mode, uint owner)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), mode) != 0 && errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1 is no folder").arg(folder));
    // The superuser serving every user keeps each user's stores as that user's: runs and requests
    // reach them acting as the user.
    if (geteuid() == 0 && status.st_uid != owner && ::chown(path.constData(), owner, uid_t(-1)) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot give %1 to its user").arg(folder));
}

} // namespace

bool OQStoreBackends::isRemote(const QVariantMap& deviceInfo)
{
    // A mount path wins: a device naming both a mount path and a host is not remote.
    return deviceInfo.value(OQDeviceMountPath).toString().isEmpty()
        && !deviceInfo.value(OQDeviceDestinationHost).toString().isEmpty();
}

std::unique_ptr<OQStorageBackend> OQStoreBackends::openOnce(const QVariantMap& deviceInfo)
{
    Opener opener;
    {
        const std::lock_guard lock(settings().mutex);
        opener = settings().opener;
    }
    // An opener set by setOpener replaces the default; an empty one falls back to OQRemoteBackends
    // with the password held in the device info.
    if (opener)
        return opener(deviceInfo);
    return OQRemoteBackends::open(deviceInfo, deviceInfo.value(OQDeviceDestinationPassword).toString());
}

std::unique_ptr<OQStorageBackend> OQStoreBackends::open(const QVariantMap& deviceInfo, std::function<bool()> cancelled)
{
    Delays delays;
    {
        const std::lock_guard lock(settings().mutex);
        delays = settings().delays;
    }
    // Only the back-end's calls are retried; opening it is tried once and its failure reaches the
    // caller.
    return std::make_unique<OQRetryingBackend>(openOnce(deviceInfo), std::move(delays), std::move(cancelled));
}

void OQStoreBackends::setLocalFolder(const QString& folder)
{
    const std::lock_guard lock(settings().mutex);
    settings().localFolder = folder;
}

QString OQStoreBackends::localFolderOf(uint uid, const QString& storeName)
{
    QString root;
    {
        const std::lock_guard lock(settings().mutex);
        root = settings().localFolder;
    }
    if (root.isEmpty())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("No local folder for server stores"));
    // Searchable by all, readable by none: each user reaches their own folder only.
    makePrivateFolder(root, 0711, geteuid());
    // Example: root R, uid 501 and store "home" give R/501/home, each level made in turn so the
    // folder above exists first.
    const QString user = root + QLatin1Char('/') + QString::number(uid);
    makePrivateFolder(user, 0700, uid);
    const QString store = user + QLatin1Char('/') + storeName;
    makePrivateFolder(store, 0700, uid);
    return store;
}

void OQStoreBackends::setOpener(Opener opener)
{
    const std::lock_guard lock(settings().mutex);
    settings().opener = std::move(opener);
}

void OQStoreBackends::setRetryDelays(Delays delays)
{
    const std::lock_guard lock(settings().mutex);
    settings().delays = std::move(delays);
}
