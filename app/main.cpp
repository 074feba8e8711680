#include "app/OQMainController.h"
#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"

#include <QApplication>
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

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ostrelquorvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel Quorvane"));
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setDesktopFileName(QStringLiteral("ostrelquorvane"));

    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption selfTest(QStringLiteral("self-test"), QStringLiteral("Start, connect once and quit."));
    options.addOption(selfTest);
    options.process(application);
    OQBundle::mainBundle()->installTranslators();
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    // Desktops whose icon theme lacks an icon (or sessions without a theme) fall back to Adwaita's.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    if (!OQMainController::initializeClass())
        return 1;
    qInstallMessageHandler(logQtMessage);
    OQMainController mainController;
    // A self-test quits by itself: no one is there to answer the quit panel.
    if (!options.isSet(selfTest))
        QObject::connect(
            &application, &QCoreApplication::aboutToQuit, &mainController, &OQMainController::applicationWillTerminate);
    QTimer::singleShot(0, &mainController, [&] {
        mainController.applicationDidFinishLaunching();
        if (options.isSet(selfTest))
            QApplication::quit();
    });
    const int status = QApplication::exec();
    curl_global_cleanup();
    return status;
}
