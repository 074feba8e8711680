/*
 * Starts the service process and runs its event loop. Process-wide settings come first, then the
 * options, the state and log folders, the logger, curl, and the shared remote settings. Only then
 * is the bus connected and the service started on it. Bad arguments, or the system bus without the
 * superuser, end with 2, and any later failure ends with 1 after a message on stderr.
 */
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "ostreld/OQOstreldOptions.h"
#include "ostreld/OQOstreldService.h"
#include "ostreld/engine/OQHeapArenas.h"
#include "ostreld/engine/OQRemoteSettings.h"
#ifdef OQ_OSTRELD_TEST_HOOKS
#include "ostreld/OQTestHooks.h"
#endif

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    OQHeapArenas::shareOne();
    // With SIGPIPE ignored, writing to a peer that has closed fails with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The plans and the log are the users' business only.
    umask(077);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostreld"));

    const std::optional<OQOstreldOptions> options = OQOstreldOptions::fromArguments(QCoreApplication::arguments());
    // Exit code 2 marks a usage error; failures once running end with 1.
    if (!options)
        return 2;
    // Serving every user rests on acting as each of them, which only the superuser can.
    if (options->systemBus && geteuid() != 0) {
        std::fprintf(stderr, "ostreld: --system needs the superuser\n");
        return 2;
    }
    if (!QDir().mkpath(options->stateFolder) || !QDir().mkpath(options->logFolder)) {
        std::fprintf(stderr, "ostreld: cannot create %s or %s\n", qPrintable(options->stateFolder),
            qPrintable(options->logFolder));
        return 1;
    }
    OQLoggerCfg::initLogger(QStringLiteral("ostreld"), options->logFolder, options->debug);
    // Before any thread: transfers to servers run on the engine's.
    curl_global_init(CURL_GLOBAL_ALL);
    // The remote settings are shared before the service exists, so the transfers it starts find
    // them set.
    OQRemoteSettings::setShared(OQRemoteSettings::forStateFolder(options->stateFolder, options->extraCaFile));

    // Whether the session or the system bus is used follows the options, and the message goes to
    // both the log and stderr.
    QDBusConnection bus = options->systemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        OQLogFatal(QStringLiteral("No connection to the bus: %1").arg(bus.lastError().message()));
        std::fprintf(stderr, "ostreld: no connection to the bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    OQOstreldService service(bus, *options);
    if (!service.start()) {
        std::fprintf(stderr, "ostreld: cannot serve %s (see the log in %s)\n", qPrintable(OQKitStrings::daemonDO()),
            qPrintable(options->logFolder));
        return 1;
    }
#ifdef OQ_OSTRELD_TEST_HOOKS
    OQTestHooks hooks(service.notifications());
    if (!hooks.exportOn(bus))
        return 1;
#endif
    return QCoreApplication::exec();
}
