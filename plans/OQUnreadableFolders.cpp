#include "plans/OQUnreadableFolders.h"

#include <QFile>
#include <sys/stat.h>

QStringList OQUnreadableFolders::ofInclusions(const OQFilterList& inclusions, const OQUserCredentials& user)
{
    QStringList unreadable;
    for (const OQFilterPtr& inclusion : inclusions) {
        if (!inclusion->isActive())
            continue;
        for (const QString& root : inclusion->rootDirectories()) {
            struct stat status { };
            if (unreadable.contains(root) || ::stat(QFile::encodeName(root).constData(), &status) != 0
                || !S_ISDIR(status.st_mode))
                continue;
            // The rule the tally and the service's scans apply for this user, whoever runs them.
            if (!user.mayRead(status.st_mode, status.st_uid, status.st_gid)
                || !user.maySearch(status.st_mode, status.st_uid, status.st_gid))
                unreadable.append(root);
        }
    }
    return unreadable;
}
