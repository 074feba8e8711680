#pragma once

#include "kit/core/OQFileDescriptor.h"

#include <QString>
#include <sys/stat.h>
#include <sys/sysmacros.h>

class OQBackupFilterItem;

// The steps every walk over the user's folders takes the same way (the client's tally and the
// service's scan), so that both take exactly the same files: folders are opened and entries are
// looked at relative to the open folder, so no path is resolved twice; links inside a walk are
// never followed, nor automounts triggered; kernel file systems are not walked.
namespace OQFileSystemEntries {

// A root is a path the user chose, so a link at its end is followed, as opening it by name does.
OQFileDescriptor openRoot(const QString& root);
OQFileDescriptor openSubFolder(int folderFd, const char* name);

// The attributes in `mask` of the entry `name` of the open folder, or of the open folder itself.
// Attributes the server would have to be asked for are taken from the cache.
bool statusOf(int folderFd, const char* name, unsigned mask, struct statx& status);
bool statusOfFolder(int folderFd, unsigned mask, struct statx& status);

// Kernel file systems whose entries are no files of the user's: walking them gives meaningless sizes
// (/proc/kcore claims the whole address space) or never ends.
bool isPseudoFileSystem(int folderFd);
// The same for a sub-folder about to be entered; only a mount point can lead onto another file system,
// so only there is the file system asked.
inline bool leadsOntoPseudoFileSystem(int subFolderFd, dev_t subFolderDevice, dev_t folderDevice)
{
    return subFolderDevice != folderDevice && isPseudoFileSystem(subFolderFd);
}

inline dev_t deviceOf(const struct statx& status)
{
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// Path arithmetic on the absolute, clean paths a walk builds. Names may hold any bytes (as
// OQFileNameCodec decodes them), so QDir and QFileInfo, which normalise, are kept away from them.
QString childPath(const QString& folderPath, const QString& name);
QString parentOf(const QString& path);
QString lastComponent(const QString& path);

// Refills what the filters judge an entry by, besides its name, from attributes fetched with
// at least STATX_MODE, STATX_UID, STATX_GID and STATX_SIZE.
void setItemAttributes(OQBackupFilterItem& item, const struct statx& status);

}
