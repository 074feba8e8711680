#pragma once

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

// Small facts about directory entries shared by every walk over the user's folders (the client's
// tally and the service's scan), so that both take exactly the same files.
namespace OQFileSystemEntries {

inline bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Kernel file systems whose entries are no files of the user's: walking them gives meaningless sizes
// (/proc/kcore claims the whole address space) or never ends.
inline bool isPseudoFileSystem(int folderFd)
{
    struct statfs fileSystem;
    if (fstatfs(folderFd, &fileSystem) != 0)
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

inline dev_t deviceOf(const struct statx& status)
{
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

}
