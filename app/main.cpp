#include "app/OQApplication.h"
#include "app/OQMainController.h"
#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"
#include "platform/OQSingleApplication.h"
#include "platform/OQTerminationSignals.h"

#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <curl/curl.h>

namespace {
// A write to a closed socket or pipe must give an error, not end the process.
void ignoreSigpipe()
{
    struct sigaction action { };
    sigaction(SIGPIPE, nullptr, &action);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

// Qt's own warnings and those of the platform layer belong in the program's log.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const int level = type == QtDebugMsg ? OQLogger::Debug
        : type == QtInfoMsg              ? OQLogger::Info
        : type == QtWarningMsg           ? OQLogger::Warning
        : type == QtCriticalMsg          ? OQLogger::Error
                                         : OQLogger::Fatal;
    OQLoggerCfg::getLogger()->lineNumber(
        context.line, context.file ? context.file : "", context.function ? context.function : "", level, message);
}
}

int main(int argc, char** argv)
{
    ignoreSigpipe();
    curl_global_init(CURL_GLOBAL_ALL);

    OQApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrelquorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel Quorvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setDesktopFileName(QStringLiteral("ostrelquorvane"));

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption selfTest(QStringLiteral("self-test"), QStringLiteral("Start, connect once and quit."));
    options.addOption(selfTest);
    options.process(application);
    // Caught from the start: a signal that comes early is acted on once the event loop runs.
    OQTerminationSignals terminationSignals;
    // A second start brings the running client to the front instead of opening another one.
    OQSingleApplication singleApplication;
    if (!singleApplication.claim())
        return 0;
    OQBundle::mainBundle()->installTranslators();
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    // Desktops whose icon theme lacks an icon (or sessions without a theme) fall back to Adwaita's.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    if (!OQMainController::initializeClass())
        return 1;
    qInstallMessageHandler(logQtMessage);
    OQMainController mainController;
    QObject::connect(&singleApplication, &OQSingleApplication::reopenRequested, &mainController, [&mainController] {
        OQLogInfo(QStringLiteral("Asked to reopen by a second start"));
        mainController.applicationShouldHandleReopen();
        // A window that is open but behind others comes forward too: the user just asked for it.
        if (mainController.mainWindow()->isVisible())
            mainController.showMainWindow();
    });
    // The session ends (logout, shutdown): quit the ordinary way, so that the user's other programs hear
    // that the client closes, but without a panel that nobody is there to answer.
    QObject::connect(&terminationSignals, &OQTerminationSignals::terminationRequested, &mainController, [&] {
        mainController.handleSessionEnd();
        QApplication::quit();
    });
    // A self-test quits by itself: no one is there to answer the quit panel.
    if (!options.isSet(selfTest))
        QObject::connect(
            &application, &QCoreApplication::aboutToQuit, &mainController, &OQMainController::applicationWillTerminate);
    QTimer::singleShot(0, &mainController, [&] {
        if (options.isSet(selfTest)) {
            // A first start opens the setup wizard, which runs a loop of its own: the self-test closes it
            // from there, as a user who closes it at once would.
            QTimer::singleShot(0, &mainController, [] {
                if (OQBackupPlanSetupPanelController* wizard = OQBackupPlanSetupPanelController::sharedPanel())
                    wizard->closeWindow();
            });
        }
        mainController.applicationDidFinishLaunching();
        if (options.isSet(selfTest))
            QApplication::quit();
    });
    const int status = QApplication::exec();
    curl_global_cleanup();
    return status;
}
