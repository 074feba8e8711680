#include "service/OQServiceControl.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQServiceBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

void OQServiceControl::handleRestartOstreld()
{
    if (OQServiceBus::isSystemBus()) {
        OQLogWarning(QStringLiteral("Starting the system-wide service is not available yet"));
        return;
    }
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ostreld"));
    if (!QFileInfo(program).isExecutable() || !QProcess::startDetached(program, {}))
        OQLogError(QStringLiteral("Could not start %1").arg(program));
}
