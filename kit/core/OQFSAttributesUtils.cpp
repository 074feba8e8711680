/*
 * Reads a file system entry's attributes into a filter item with lstat(2), and asks access(2)
 * whether the process may read or enter a path. Paths go through QFile::encodeName, the local
 * 8-bit form Qt uses for file names.
 */
#include "kit/core/OQFSAttributesUtils.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

bool OQFSAttributesUtils::fillItem(OQBackupFilterItem& item, const QString& folder, const QString& name)
{
    // The reset comes first, so even when lstat fails no field is left from the previous entry.
    item = OQBackupFilterItem();
    item.setParent(folder);
    item.setName(name);
    struct stat attributes { };
    if (::lstat(QFile::encodeName(item.path()).constData(), &attributes) != 0)
        return false;
    // Since lstat describes a link itself, a link to a folder is marked as a file here.
    item.setIsFile(!S_ISDIR(attributes.st_mode));
    item.setFileSize(attributes.st_size > 0 ? static_cast<quint64>(attributes.st_size) : 0);
    item.setModificationDate(QDateTime::fromSecsSinceEpoch(attributes.st_mtim.tv_sec, Qt::UTC)
                                 .addMSecs(attributes.st_mtim.tv_nsec / 1000000));
    item.setPOSIXPermissions(static_cast<quint16>(attributes.st_mode & 07777));
    item.setUid(attributes.st_uid);
    item.setGid(attributes.st_gid);
    return true;
}

bool OQFSAttributesUtils::hasReadPermission(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

bool OQFSAttributesUtils::hasExecutePermission(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}
