/*
 * Describes a destination for the kit. For a folder, it checks the mount path, works out the
 * permissions of `uid` (from access(2) when `uid` is this process's effective user, otherwise from
 * the mode bits), lists plans through OQPlanStore and reads free space with statvfs. For a server,
 * it opens a back-end once, lists its plans and free space, and turns any OQException into the
 * connected state and permissions.
 */
#include "ostreld/engine/OQDestinationProbe.h"

#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQUserCredentials.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQStoreBackends.h"
#include "ostreld/engine/OQStoreErrors.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// access(2) answers for this process; it is right only when the caller is the service's own user.
int permissionsOfThisProcess(const QByteArray& path)
{
    int permissions = 0;
    // Each right is tested on its own; a missing path fails all three tests and gives 0.
    if (access(path.constData(), R_OK) == 0)
        permissions |= OQBackupDestinationInfo::ReadPermission;
    if (access(path.constData(), W_OK) == 0)
        permissions |= OQBackupDestinationInfo::WritePermission;
    if (access(path.constData(), X_OK) == 0)
        permissions |= OQBackupDestinationInfo::ExecutePermission;
    return permissions;
}

// Another user's rights from the mode bits, the owner and the groups (access control lists are
// not read). The superuser may read and write anything and search any folder.
int permissionsOfUser(const QByteArray& path, uint uid)
{
    struct stat status { };
    if (stat(path.constData(), &status) != 0)
        return 0;
    // The superuser is answered only after stat succeeds, so a missing path gives 0 even for uid
    // 0.
    if (uid == 0)
        return OQBackupDestinationInfo::AllPermissions;
    // Only one class applies, owner before group before others, as the kernel does. Shifting moves
    // the bits into the "other" positions so the S_I*OTH tests serve all three. Mode 0750 for a
    // group member: (0750 & 0070) >> 3 = 05, which gives read and search.
    mode_t bits = status.st_mode & S_IRWXO;
    if (status.st_uid == uid)
        bits = (status.st_mode & S_IRWXU) >> 6;
    else if (OQUserCredentials::ofUser(uid).isMemberOf(status.st_gid))
        bits = (status.st_mode & S_IRWXG) >> 3;
    int permissions = 0;
    if (bits & S_IROTH)
        permissions |= OQBackupDestinationInfo::ReadPermission;
    if (bits & S_IWOTH)
        permissions |= OQBackupDestinationInfo::WritePermission;
    if (bits & S_IXOTH)
        permissions |= OQBackupDestinationInfo::ExecutePermission;
    return permissions;
}

} // namespace

QString OQDestinationProbe::mountPath(const QVariantMap& deviceInfo)
{
    return deviceInfo.value(OQDeviceMountPath).toString();
}

bool OQDestinationProbe::isConnected(const QVariantMap& deviceInfo)
{
    const QString path = mountPath(deviceInfo);
    // A relative path is refused even when it names a folder under the current directory.
    return QFileInfo(path).isAbsolute() && QFileInfo(path).isDir();
}

OQBackupDestinationInfo OQDestinationProbe::queryServer(const QVariantMap& deviceInfo)
{
    OQBackupDestinationInfo destination;
    try {
        const std::unique_ptr<OQStorageBackend> backend = OQStoreBackends::openOnce(deviceInfo);
        destination.setBackupPlans(OQPlanStore::plansOn(*backend));
        destination.setDeviceIsConnected(true);
        // What the account may do is learnt by doing it: a server that lists is taken as writable
        // until a run hears otherwise.
        destination.setPermissions(OQBackupDestinationInfo::AllPermissions);
        // Disk space is flagged as available only when the back-end reports a figure.
        if (const std::optional<qint64> free = backend->freeSpace()) {
            destination.setFreeDiskSpace(*free);
            destination.setDiskSpaceInfoIsAvail(true);
        }
    } catch (const OQException& exception) {
        OQLogInfo(exception.logText(QStringLiteral("A server destination was asked for.")));
        // Any failure other than DestinationGone, such as a refused login or a refused listing,
        // counts as a server that was reached; permissions then drop to 0 even if plans were
        // already set.
        destination.setDeviceIsConnected(exception.name() != OQStoreErrors::DestinationGone);
        destination.setPermissions(0);
    }
    return destination;
}

std::optional<OQBackupDestinationInfo> OQDestinationProbe::query(const QVariantMap& deviceInfo, uint uid)
{
    if (OQStoreBackends::isRemote(deviceInfo))
        return queryServer(deviceInfo);
    const QString path = mountPath(deviceInfo);
    if (path.isEmpty())
        return std::nullopt;
    OQBackupDestinationInfo destination;
    // An existing but disconnected mount path gives a default, not-connected destination; nothing
    // is returned only for an empty path.
    if (!isConnected(deviceInfo))
        return destination;
    destination.setDeviceIsConnected(true);
    destination.setPermissions(permissions(path, uid));
    destination.setBackupPlans(OQPlanStore::plansIn(path, uid));
    if (const std::optional<quint64> free = freeSpace(path)) {
        // The unsigned byte count is clamped to the largest qint64, so it cannot turn negative.
        destination.setFreeDiskSpace(qint64(std::min<quint64>(*free, quint64(std::numeric_limits<qint64>::max()))));
        destination.setDiskSpaceInfoIsAvail(true);
    }
    return destination;
}

std::optional<quint64> OQDestinationProbe::freeSpace(const QString& folder)
{
    struct statvfs status { };
    if (statvfs(QFile::encodeName(folder).constData(), &status) != 0)
        return std::nullopt;
    // f_bavail counts the blocks left to unprivileged users in f_frsize units: 1000 blocks of 4096
    // bytes give 4096000.
    return quint64(status.f_bavail) * quint64(status.f_frsize);
}

int OQDestinationProbe::permissions(const QString& folder, uint uid)
{
    const QByteArray path = QFile::encodeName(folder);
    // The kernel's own check is used only for the effective user; any other uid falls back to the
    // mode bits.
    return uid == geteuid() ? permissionsOfThisProcess(path) : permissionsOfUser(path, uid);
}
