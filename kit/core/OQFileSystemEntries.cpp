/*
 * Wraps the Linux calls a folder walk uses. It opens a root by path, opens sub-folders and fetches
 * attributes relative to an open folder with statx, spots kernel file systems with fstatfs, and
 * does path arithmetic on plain strings.
 */
#include "kit/core/OQFileSystemEntries.h"

#include "kit/core/OQBackupFilterItem.h"
#include "kit/core/OQFileNameCodec.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace {

// No-follow makes a link report itself, no-automount keeps a lookup from mounting anything, and
// don't-sync lets the kernel answer from cached attributes.
constexpr int statusFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;

}

OQFileDescriptor OQFileSystemEntries::openRoot(const QString& root)
{
    return OQFileDescriptor(::open(OQFileNameCodec::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OQFileDescriptor OQFileSystemEntries::openSubFolder(int folderFd, const char* name)
{
    // O_NOFOLLOW makes the open fail on a link, and O_DIRECTORY on anything that is not a folder,
    // so a link to a folder is never entered.
    return OQFileDescriptor(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool OQFileSystemEntries::statusOf(int folderFd, const char* name, unsigned mask, struct statx& status)
{
    return ::statx(folderFd, name, statusFlags, mask, &status) == 0;
}

bool OQFileSystemEntries::statusOfFolder(int folderFd, unsigned mask, struct statx& status)
{
    // The empty name together with AT_EMPTY_PATH makes statx describe folderFd itself.
    return ::statx(folderFd, "", AT_EMPTY_PATH | statusFlags, mask, &status) == 0;
}

bool OQFileSystemEntries::isPseudoFileSystem(int folderFd)
{
    struct statfs fileSystem;
    if (::fstatfs(folderFd, &fileSystem) != 0)
        return false;
    switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
}

QString OQFileSystemEntries::childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

QString OQFileSystemEntries::parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Examples: "/home/a" gives "/home"; "/a" (slash at 0) and a path without any slash both give
    // "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString OQFileSystemEntries::lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void OQFileSystemEntries::setItemAttributes(OQBackupFilterItem& item, const struct statx& status)
{
    item.setFileSize(status.stx_size);
    item.setPOSIXPermissions(static_cast<quint16>(status.stx_mode));
    item.setUid(status.stx_uid);
    item.setGid(status.stx_gid);
}
