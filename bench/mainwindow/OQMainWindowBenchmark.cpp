// How fast the client comes up with its plans, and how a burst of notices for one plan weighs on its
// main thread. Run under a session bus, with ostreld beside this program:
//   dbus-run-session -- oq_mainwindow_bench [--runs N] [--plans N] [--rate N] [--seconds N]
// The start-up figure is the wall time from starting a client process to its first complete frame of
// the main window listing every plan, against the real service over D-Bus. The burst figure comes from a
// client in this process whose service notices arrive over the bus from a second connection.

#include "app/OQBackupsTableView.h"
#include "app/OQMainController.h"
#include "app/OQMainWindow.h"
#include "bench/support/OQHeartbeat.h"
#include "bench/support/OQSampleStatistics.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "platform/OQBundle.h"
#include "platform/OQUserDefaults.h"
#include "support/OQFakeService.h"
#include "support/OQNotificationPlayer.h"
#include "support/OQWaitUntil.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
// This namespace-scope value is set during static initialisation, before main runs. The child's
// "shown" figure is therefore counted from that moment.
const Clock::time_point processStart = Clock::now();

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using OQSampleStatistics::median;
using OQSampleStatistics::percentile;

// HOME becomes the temporary path, and each XDG variable becomes a subfolder of it named after the
// variable. The folders are not created here.
void isolateHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toLocal8Bit());
}

// Both the measuring process and the client child use this setup. It runs after the QApplication
// exists, and it sets SetupPanelWasSeen to false in the user defaults.
void startClientApplication()
{
    QApplication::setApplicationName(QStringLiteral("ostrelquorvane"));
    QApplication::setWindowIcon(
        QIcon(OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvane"), QStringLiteral("png"))));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    OQMainController::initializeClass();
    OQUserDefaults::standardUserDefaults()->setBool(false, OQBackupPlanSetupPanelController::SetupPanelWasSeen);
}

// The child: a client as ostrelquorvane starts it, which says when its window first shows every plan.
int runClient(int plans)
{
    // QApplication keeps references to argc and argv. These locals live for the whole function,
    // which outlasts the application object.
    int argc = 1;
    char name[] = "oq_mainwindow_bench";
    char* argv[] = { name, nullptr };
    QApplication application(argc, argv);
    startClientApplication();
    OQMainController controller;
    controller.applicationDidFinishLaunching();
    auto* window = static_cast<OQMainWindow*>(controller.mainWindow());
    // The wait lasts up to 10 s. It needs the window to be exposed and its table to list exactly
    // `plans` rows. On a timeout the child exits with 1 and prints nothing, and the parent then
    // reports the run as failed.
    if (!oqWaitUntil(
            [&] {
                return window->windowHandle() && window->windowHandle()->isExposed()
                    && window->backupsTableView()->numberOfRows() == plans;
            },
            10000))
        return 1;
    // repaint paints at once, so the time printed next comes after a complete frame has been
    // drawn.
    window->repaint();
    std::printf("shown %.1f\n", millisecondsSince(processStart));
    // The parent reads this line through a pipe. Flushing stops the line from sitting in stdout's
    // buffer until the child exits.
    std::fflush(stdout);
    return 0;
}

// Each call gives the plan a new id, a folder device whose mount path is `destination`, and a
// single inclusion filter for `source`.
OQBackupPlanInfo folderPlan(const QString& name, const QString& source, const QString& destination)
{
    OQBackupPlanInfo plan;
    plan.generateId();
    plan.setName(name);
    plan.setDeviceInfo(
        { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, destination } });
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(source);
    folder->setIsInclusion(true);
    plan.setInclusionFilters({ folder });
    return plan;
}

// Start-up of `runs` client processes against ostreld holding `plans` plans.
bool benchmarkStartUp(const QString& program, int runs, int plans)
{
    // ostreld is expected in the same folder as this program. It keeps its state in a temporary
    // directory, so every benchmark starts with no plans.
    const QString ostreld = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ostreld"));
    QTemporaryDir state;
    QTemporaryDir folders;
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(ostreld, { QStringLiteral("--state-dir"), state.path() });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!service.waitForStarted()
        || !oqWaitUntil(
            [&] { return bus.interface()->isServiceRegistered(OQKitStrings::daemonDO()).value(); }, 10000)) {
        std::fprintf(stderr, "could not start %s\n", qPrintable(ostreld));
        return false;
    }
    OQDBusDaemonCommands commands(bus);
    oqWaitUntil([&] { return commands.isInitializationDone(); }, 10000);
    // Names are padded to at least two digits: index 3 gives "Plan 03" and index 120 gives "Plan
    // 120". All plans back up the same `folders` path into their own destination folder.
    for (int index = 0; index < plans; ++index) {
        const QString destination = folders.filePath(QStringLiteral("destination%1").arg(index));
        QDir().mkpath(destination);
        commands.addBackupPlan(
            folderPlan(QStringLiteral("Plan %1").arg(index, 2, 10, QLatin1Char('0')), folders.path(), destination));
    }
    oqWaitUntil([&] { return commands.registeredBackupPlans().size() == plans; }, 10000);

    QList<double> wall;
    QList<double> inside;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a fresh temporary home, so no client finds settings left by an earlier
        // run.
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
            environment.insert(QLatin1String(variable), home.filePath(QLatin1String(variable)));
        QProcess client;
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const Clock::time_point started = Clock::now();
        // The arguments match the test in main, argc == 4 with argv[1] "--client", so the child
        // takes the client path.
        client.start(program, { QStringLiteral("--client"), QStringLiteral("--plans"), QString::number(plans) });
        // Reading stops at the first whole line. It also stops when no data arrives for 20 s,
        // which leaves `line` empty and fails the run.
        while (!client.canReadLine() && client.waitForReadyRead(20000)) { }
        // Wall time is taken as soon as the line is readable. The child's exit is awaited
        // afterwards and is not counted.
        const double elapsed = millisecondsSince(started);
        const QByteArray line = client.readLine().trimmed();
        client.waitForFinished(20000);
        if (!line.startsWith("shown ")) {
            std::fprintf(stderr, "client run %d failed\n", run);
            return false;
        }
        wall.append(elapsed);
        // mid(6) drops the "shown " prefix, which leaves the child's own figure counted from its
        // processStart.
        inside.append(line.mid(6).toDouble());
    }
    service.terminate();
    service.waitForFinished();

    std::printf("start-up with %d plans, %d runs (real ostreld over the session bus)\n", plans, runs);
    std::printf("  process start to first full frame: median %.0f ms, min %.0f ms, max %.0f ms\n", median(wall),
        *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()));
    std::printf("  of which inside main():            median %.0f ms\n", median(inside));
    return true;
}

// Counts what reaches the client, as the rows receive it.
class DeliveryCounter final : public OQDaemonNotificationsTarget {
public:
    // Only property-change notices are counted. The burst sends nothing else, so the count can be
    // compared with the number sent.
    void backupPlanPropertiesChangedNotification(const QString&, const QVariantMap&) override { ++delivered; }
    int delivered = 0;
};

// Fields vary with the index so that each notice differs. For index 3 the backup is in progress
// (odd index) and the plan is scanning (3 % 3 == 0). It has 51 scanned files, 3 stored files of
// 12288 bytes, 99997 pending files, and 500 GiB minus 12288 bytes free.
QVariantMap burstProperties(int index)
{
    OQBackupPlanProperties properties;
    properties.setConnected(true);
    properties.setBackupState(
        index % 2 ? OQBackupPlanProperties::BackupInProgress : OQBackupPlanProperties::BackupCompleted);
    properties.setScanState(index % 3 == 0 ? OQBackupPlanProperties::Scanning : OQBackupPlanProperties::ScanIdle);
    properties.setScannedFiles(quint64(index) * 17);
    properties.setStoredFilesCount(quint64(index));
    properties.setStoredFilesBytes(quint64(index) * 4096);
    properties.setPendingFilesCount(quint64(100000 - index));
    properties.setPendingFilesBytes(quint64(100000 - index) * 4096);
    properties.setDeviceFreeSpace(quint64(500) * 1024 * 1024 * 1024 - quint64(index) * 4096);
    properties.setLastUpdateTime(QDateTime::currentDateTime());
    return properties.dictionary();
}

// `rate` property notices a second for `seconds` seconds, for one of `plans` plans; a 5 ms heartbeat
// on the main thread shows how long it is kept from other work.
bool benchmarkBurst(int plans, int rate, int seconds)
{
    // The emitter takes the service's bus name for itself. If another process already owns the
    // name, the benchmark stops.
    OQNotificationPlayer emitter(QDBusConnection::SessionBus, OQKitStrings::daemonDO());
    if (!emitter.isPlaying()) {
        std::fprintf(stderr, "the service name is taken\n");
        return false;
    }
    auto fake = std::make_shared<OQFakeDaemonCommands>();
    for (int index = 0; index < plans; ++index)
        fake->addPlan(QStringLiteral("Plan %1").arg(index, 2, 10, QLatin1Char('0')),
            { { OQDeviceClassId, OQDevicesFactory::OnlineDiskDeviceClassId } });
    const QString planId = fake->plans.constFirst().id();
    // Commands go to the in-process fake, while notices reach the client over the session bus from
    // the emitter.
    OQDaemonProxy proxy(QDBusConnection::sessionBus(), OQKitStrings::daemonDO(),
        [fake](const QDBusConnection&, const QString&) { return fake; });
    OQMainController controller(&proxy);
    controller.applicationDidFinishLaunching();
    DeliveryCounter counter;
    OQDaemonNotificationsRegistration registration(&counter);
    // The predicate never holds, so this call serves as a 300 ms pause before measuring.
    oqWaitUntil([] { return false; }, 300);

    QElapsedTimer clock;
    QList<double> gaps;
    qint64 lastBeat = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    // Each tick stores the time since the previous tick in milliseconds. The first gap is measured
    // from the clock's start and not from an earlier beat, so it is removed after the run.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.append((now - lastBeat) / 1e6);
        lastBeat = now;
    });

    // For example, the defaults give 1000 × 5 = 5000 notices.
    const int total = rate * seconds;
    std::atomic<bool> sending { true };
    const double cpuBefore = OQHeartbeat::threadCpuMilliseconds();
    clock.start();
    heartbeat.start();
    std::thread sender([&] {
        const Clock::time_point start = Clock::now();
        for (int index = 0; index < total; ++index) {
            // Send times are absolute offsets from start, so a late send does not delay the ones
            // after it. With rate 1000, notice 2500 is due at 2.5 s. The qint64 cast keeps index *
            // 1000000 from overflowing int once index passes 2147.
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(index) * 1000000 / rate));
            emitter.send(QStringLiteral("backupPlanPropertiesChangedNotification"),
                { planId, OQRecordCodec::toDBus(burstProperties(index)) });
        }
        sending = false;
    });
    // The wait ends once sending has finished and every notice has arrived, with a limit of 10 s
    // beyond the burst's length.
    oqWaitUntil([&] { return !sending && counter.delivered >= total; }, (seconds + 10) * 1000);
    const double elapsed = clock.nsecsElapsed() / 1e6;
    // The printed line treats this difference as the main thread's CPU time over the burst.
    const double cpu = OQHeartbeat::threadCpuMilliseconds() - cpuBefore;
    heartbeat.stop();
    // The thread is joined before `emitter`, `planId` and `sending`, which it uses by reference,
    // go out of scope. Destroying a joinable std::thread would also call std::terminate.
    sender.join();
    registration.reset();
    if (!gaps.isEmpty())
        gaps.removeFirst();

    std::printf("burst of %d property notices a second for one of %d plans, %d s\n", rate, plans, seconds);
    std::printf("  delivered %d of %d in %.0f ms\n", counter.delivered, total, elapsed);
    std::printf("  main thread busy %.0f ms of CPU (%.0f%%), %.1f us per notice\n", cpu, 100 * cpu / elapsed,
        1000 * cpu / qMax(1, counter.delivered));
    std::printf("  5 ms heartbeat: median gap %.1f ms, 99th percentile %.1f ms, longest %.1f ms\n", median(gaps),
        percentile(gaps, 0.99), gaps.isEmpty() ? 0 : *std::max_element(gaps.begin(), gaps.end()));
    // The result is true only when exactly as many notices arrived as were sent.
    return counter.delivered == total;
}
}

int main(int argc, char** argv)
{
    // Unless a platform is already chosen, Qt draws offscreen, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The child started by the start-up measurement: --client --plans N.
    if (argc == 4 && qstrcmp(argv[1], "--client") == 0)
        return runClient(QByteArray(argv[3]).toInt());
    QTemporaryDir home;
    isolateHome(home);
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"),
        QStringLiteral("Client starts to time (default 10; 0 skips them)."), QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption plans(QStringLiteral("plans"), QStringLiteral("Plans listed (default 20)."),
        QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Notices a second (default 1000)."),
        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of the burst (default 5)."),
        QStringLiteral("n"), QStringLiteral("5"));
    options.addOptions({ runs, plans, rate, seconds });
    options.process(application);
    if (!OQFakeServiceLink::isAvailable()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 1;
    }
    startClientApplication();
    const int startUps = options.value(runs).toInt();
    // With --runs 0 the start-up runs are skipped and count as passed. The burst always runs, even
    // when start-up has failed.
    const bool started = startUps == 0
        || benchmarkStartUp(QCoreApplication::applicationFilePath(), startUps, options.value(plans).toInt());
    const bool burst
        = benchmarkBurst(options.value(plans).toInt(), options.value(rate).toInt(), options.value(seconds).toInt());
    return started && burst ? 0 : 1;
}
