/*
 * Answers the kit's fixed names and builds the per-user folder paths. The folder methods build on
 * one another: companyUserSupportFolder takes the writable generic data location and writes it
 * with a tilde, ostrelQuorvaneUserSupportFolder adds one folder to it, and supportSubfolder adds
 * one more name. The result is a tilde path unless the data location lies outside the home folder.
 * Methods whose paths go straight to file code (the expanded logs folder, the incompatible-plans
 * folder and the crash logs) pass them through expandTilde first.
 */
#include "kit/core/OQKitStrings.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

namespace {

// Returns a tilde path whenever the support folder is one; for example, with a data location of
// /home/user/.local/share, "Logs" gives "~/.local/share/Ostrel/OstrelQuorvane/Logs".
QString supportSubfolder(const QString& name)
{
    return OQKitStrings::ostrelQuorvaneUserSupportFolder() + QLatin1Char('/') + name;
}

} // namespace

QString OQKitStrings::daemonDO()
{
    return QStringLiteral("org.ostrel.ostreld");
}

QString OQKitStrings::generateGUID()
{
    // QUuid writes lower-case hex, and toUpper makes every GUID come out in the same upper-case
    // form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString OQKitStrings::clientWillCloseNotification()
{
    return QStringLiteral("OQOstrelQuorvaneWillCloseNotification");
}

QString OQKitStrings::clientDidBecomeFocusedNotification()
{
    return QStringLiteral("OQOstrelQuorvaneDidBecomeFocusedNotification");
}

QString OQKitStrings::clientQueryFocusedNotification()
{
    return QStringLiteral("OQOstrelQuorvaneQueryFocusedNotification");
}

QString OQKitStrings::clientOpenRestoreBackupPlanWindowNotification()
{
    return QStringLiteral("OQOstrelQuorvaneOpenRestoreBackupPlanWindowNotification");
}

QString OQKitStrings::clientHideStatusItemChangedNotification()
{
    return QStringLiteral("OQOstrelQuorvaneHideStatusItemChangedNotification");
}

QString OQKitStrings::clientRestoreWindowDidBecomeFocusedNotification()
{
    return QStringLiteral("OQRestoreWindowDidBecomeFocusedNotification");
}

QString OQKitStrings::clientRestoreWindowQueryFocusedNotification()
{
    return QStringLiteral("OQRestoreWindowQueryFocusedNotification");
}

QString OQKitStrings::companyUserSupportFolder()
{
    // The XDG data folder stands in for "Application Support"; it follows XDG_DATA_HOME and the
    // test mode of QStandardPaths.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // A data location outside the home folder comes back cleaned but still absolute, so the
    // callers' tilde expansion leaves it unchanged.
    return abbreviateWithTilde(dataFolder + QStringLiteral("/Ostrel"));
}

QString OQKitStrings::ostrelQuorvaneUserSupportFolder()
{
    return companyUserSupportFolder() + QStringLiteral("/OstrelQuorvane");
}

QString OQKitStrings::ostrelQuorvaneUserLogsFolder()
{
    return supportSubfolder(QStringLiteral("Logs"));
}

QString OQKitStrings::ostrelQuorvaneUserUpdateFolder()
{
    return supportSubfolder(QStringLiteral("Update"));
}

QString OQKitStrings::ostrelQuorvaneUserImportedQuickPicksFolder()
{
    return supportSubfolder(QStringLiteral("QuickPicks"));
}

QString OQKitStrings::ostrelQuorvaneUserDestinationImages()
{
    return supportSubfolder(QStringLiteral("DestinationImages"));
}

QString OQKitStrings::ostrelQuorvaneUserFlickrTokenFolder()
{
    return supportSubfolder(QStringLiteral("FlickrToken"));
}

QString OQKitStrings::ostrelQuorvaneLogsFolder()
{
    // Expanded here so that log files are opened with an absolute path.
    return expandTilde(ostrelQuorvaneUserLogsFolder());
}

QString OQKitStrings::ostrelQuorvaneDBBackupFolder()
{
    return expandTilde(supportSubfolder(QStringLiteral("IncompatibleBackupPlans")));
}

QString OQKitStrings::ostrelQuorvaneRestoreDestinationFolder()
{
    return QStringLiteral("Ostrel Restores");
}

QString OQKitStrings::internetDiskHost()
{
    return QStringLiteral("disk.ostrel.org");
}

QString OQKitStrings::internetDiskUserDomain()
{
    return QStringLiteral("ostrel.org");
}

QString OQKitStrings::version()
{
    return QStringLiteral(OQ_VERSION);
}

QString OQKitStrings::buildType()
{
    return QStringLiteral(OQ_BUILD_TYPE);
}

QString OQKitStrings::build()
{
    return QStringLiteral(OQ_BUILD_NUMBER);
}

QString OQKitStrings::scoutProjectConfiguration()
{
    return QStringLiteral("Quorvane Configuration");
}

QString OQKitStrings::scoutProjectFeedback()
{
    return QStringLiteral("Quorvane Feedback");
}

QString OQKitStrings::scoutProjectCrashReport()
{
    return QStringLiteral("Quorvane Crash Reports");
}

QString OQKitStrings::ostrelDaemonCrashLogFile()
{
    // Built on the already expanded logs folder, so the crash log paths are absolute too.
    return ostrelQuorvaneLogsFolder() + QStringLiteral("/ostreld.crash.log");
}

QString OQKitStrings::ostrelClientCrashLogFile()
{
    return ostrelQuorvaneLogsFolder() + QStringLiteral("/OstrelQuorvane.crash.log");
}

QString OQKitStrings::ostrelAgentCrashLogFile()
{
    return ostrelQuorvaneLogsFolder() + QStringLiteral("/OstrelAgent.crash.log");
}

QString OQKitStrings::expandTilde(const QString& path)
{
    // Only a bare tilde or a tilde followed by a slash is expanded; a path such as "~name/x" comes
    // back unchanged.
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) keeps the slash: with home /home/user, "~/Logs" becomes "/home/user/Logs".
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString OQKitStrings::abbreviateWithTilde(const QString& path)
{
    // Both sides are cleaned first, so a trailing slash or a "." segment in either one does not
    // defeat the comparison.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == home)
        return QStringLiteral("~");
    // The slash appended to home stops a sibling such as /home/user2 from matching /home/user, and
    // a home of "/" is excluded, so such paths stay absolute.
    if (home != QLatin1String("/") && cleaned.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + cleaned.mid(home.size());
    return cleaned;
}
