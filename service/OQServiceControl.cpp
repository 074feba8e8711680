#include "service/OQServiceControl.h"

#include "helper/OQHelperStatus.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQServiceBus.h"
#include "platform/OQBundle.h"
#include "service/OQHelperToolRunner.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString pkexecPath = QStringLiteral("/usr/bin/pkexec");

// A path whose file and every folder above it belong to root and are writable by no one else: nothing a
// user could swap for a program of their own before pkexec runs it as root.
bool isRootOwnedAlongTheWay(const QString& path)
{
    QString current = path;
    while (true) {
        struct stat status { };
        if (::lstat(QFile::encodeName(current).constData(), &status) != 0 || status.st_uid != 0
            || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return false;
        if (current == QLatin1String("/"))
            return true;
        current = QFileInfo(current).path();
    }
}

}

void OQServiceControl::handleRestartOstreld()
{
    // The pane keeps saying that the service is not running until the connection succeeds; a failure
    // is in the log.
    startOstreld(true);
}

int OQServiceControl::startOstreld(bool start)
{
    if (OQServiceBus::isSystemBus())
        return runHelperTool(start);
    return start ? startSessionOstreld() : stopSessionOstreld();
}

QString OQServiceControl::helperToolPath()
{
    return QStringLiteral(OQ_HELPER_TOOL_PATH);
}

int OQServiceControl::startSessionOstreld()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ostreld"));
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, {})) {
        OQLogError(QStringLiteral("Could not start %1").arg(program));
        return ENOENT;
    }
    return 0;
}

int OQServiceControl::stopSessionOstreld()
{
    QDBusConnectionInterface* bus = OQServiceBus::connection().interface();
    if (!bus)
        return ENOTCONN;
    const QString name = OQKitStrings::daemonDO();
    const QDBusReply<uint> pid = bus->servicePid(name);
    const QDBusReply<uint> uid = bus->serviceUid(name);
    if (!pid.isValid() || !uid.isValid())
        return ESRCH;
    // Only a service of this user's own is stopped this way.
    if (uid.value() != ::getuid())
        return EPERM;
    return ::kill(pid_t(pid.value()), SIGTERM) == 0 ? 0 : errno;
}

int OQServiceControl::runHelperTool(bool start)
{
    const QString helper = helperToolPath();
    if (!QFileInfo(helper).isExecutable())
        return ENOENT;
    if (!isRootOwnedAlongTheWay(helper))
        return EPERM;
    const QString definition
        = OQBundle::mainBundle()->objectForInfoDictionaryKey(QStringLiteral("OQDaemonPList")).toString();
    const OQHelperToolRunner runner(pkexecPath, { helper });
    const int status
        = runner.execute(start ? OQHelperMessages::Command::load : OQHelperMessages::Command::unload, definition);
    if (status != OQHelperStatus::success && status != OQHelperStatus::userCanceled)
        OQLogError(QStringLiteral("The helper could not %1 the service: status %2")
                       .arg(start ? QStringLiteral("start") : QStringLiteral("stop"))
                       .arg(status));
    return status;
}
