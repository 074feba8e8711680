// ostrelquorvane-tray: the status icon of the user's backups in the desktop's panel.

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"
#include "service/OQDaemonProxy.h"
#include "tray/OQStatusItemController.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ostrelquorvane-tray"));
    // This program has no main window; it must keep running when its last window closes, so that
    // only the menu's Quit ends it.
    app.setQuitOnLastWindowClosed(false);
    OQBundle::mainBundle()->installTranslators();
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString logs = OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserLogsFolder());
    QDir().mkpath(logs);
    OQLoggerCfg::initLogger(QStringLiteral("OstrelQuorvaneTray"), logs, false);
    // The connection is requested before the controller is built. The controller checks
    // isConnected itself and also listens for the later connect notice.
    OQDaemonProxy::sharedInstance()->connectToDaemon();
    // Lives on main's stack for as long as the event loop runs.
    OQStatusItemController statusItem;
    return app.exec();
}
