// Measures the backup engine on generated data against the standard tools:
//   first backup of 832 MB in 20,000 files (half random, half compressible): engine, restic, rsync -a,
//   in rounds (each tool after the page cache was written out), with the median of the ratios;
//   unchanged second backup of 200,000 small files in 5,000 folders: engine, restic, du -s --apparent-size
//   (with the peak memory of each);
//   listing a folder of 100,000 entries from the catalog (first and last batch);
//   a keyword search over a catalog of 1,000,000 entries (first results and the end).
// Each tool runs as a child process timed from outside, on warm caches.
//
//   oq_engine_bench WORK_FOLDER [--small] [--runs N]
//   (--small: a tenth of every size, for a quick look; --runs: rounds of the first backup, 3 by default)

#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQPlanStore.h"
#include "platform/OQException.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0; // user and system, all threads
    long peakKiB = 0;
    int status = -1;
};

// Runs a program to its end; its wall time, CPU time and peak resident memory.
Measure run(const QStringList& arguments, const QString& workingFolder = QString())
{
    std::vector<QByteArray> encoded;
    for (const QString& argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!workingFolder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, QFile::encodeName(workingFolder).constData());
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    Measure measure;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        return measure;
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    measure.seconds = timer.nsecsElapsed() / 1e9;
    measure.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measure.peakKiB = usage.ru_maxrss;
    measure.status = status;
    return measure;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// 20,000 files averaging 41.6 KB: the even ones random, the odd ones text that compresses.
void makeLargeTree(const QString& folder, int scale)
{
    QRandomGenerator generator(1);
    const int files = 20000 / scale;
    const QByteArray words = "backup snapshot catalog version restore folder archive object pack journal ";
    for (int i = 0; i < files; ++i) {
        const QString sub = QStringLiteral("%1/g%2").arg(folder).arg(i / 200);
        if (i % 200 == 0)
            QDir().mkpath(sub);
        const qsizetype size = 20000 + qsizetype(generator.bounded(43200));
        QByteArray content(size, Qt::Uninitialized);
        if (i % 2 == 0) {
            generator.fillRange(reinterpret_cast<quint32*>(content.data()), size / 4);
        } else {
            for (qsizetype at = 0; at < size; ++at)
                content[at] = words[(at * 7 + i + at / 97) % words.size()];
        }
        writeFile(QStringLiteral("%1/f%2").arg(sub).arg(i), content);
    }
}

// 200,000 files of 10 to 500 bytes in 5,000 folders.
void makeSmallTree(const QString& folder, int scale)
{
    QRandomGenerator generator(2);
    const int folders = 5000 / scale;
    for (int d = 0; d < folders; ++d) {
        const QString sub = QStringLiteral("%1/d%2/e%3").arg(folder).arg(d / 100).arg(d);
        QDir().mkpath(sub);
        for (int f = 0; f < 40; ++f)
            writeFile(QStringLiteral("%1/file%2.txt").arg(sub).arg(f),
                QByteArray(10 + int(generator.bounded(490)), char('a' + f % 26)));
    }
}

void makeWideFolder(const QString& folder, int scale)
{
    QDir().mkpath(folder);
    for (int i = 0; i < 100000 / scale; ++i)
        writeFile(QStringLiteral("%1/entry%2.dat").arg(folder).arg(i, 6, 10, QLatin1Char('0')), QByteArray::number(i));
}

OQBackupPlanInfo planOf(const QString& source, const QString& destination)
{
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("BENCH"));
    plan.setName(QStringLiteral("Bench"));
    plan.setDeviceInfo(
        { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId }, { OQDeviceMountPath, destination } });
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(QStringLiteral("ROOT"));
    folder->setDirectory(source);
    plan.setInclusionFilters({ folder });
    return plan;
}

class Quiet final : public OQBackupRun::Observer {
public:
    bool stopRequested() override { return false; }
    void waitWhilePaused() override { }
    bool isPaused() override { return false; }
    void scanning(quint64) override { }
    void transferring(const OQTransferInfo&) override { }
    void failed(const QString& path, const QString& message) override
    {
        std::fprintf(stderr, "failed %s: %s\n", qPrintable(path), qPrintable(message));
    }
};

// The child's work: one run of the engine, as the service makes it.
int backupOnce(const QString& source, const QString& destination)
{
    QDir().mkpath(destination);
    const OQBackupPlanInfo plan = planOf(source, destination);
    OQPlanStore store(plan, true);
    OQCatalog catalog(store.catalogPath(), true);
    Quiet quiet;
    OQBackupRun run(plan, store, catalog, OQUserCredentials::ofProcess(), quiet);
    return run.run(false) == OQBackupRun::Completed ? 0 : 1;
}

// Writes out what earlier programs left in the page cache, so that no tool pays for another's.
void settle()
{
    run({ QStringLiteral("sync") });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char* what, const Measure& measure)
{
    std::printf("%-46s %8.2f s %8.2f s CPU %9ld KiB%s\n", what, measure.seconds, measure.cpuSeconds, measure.peakKiB,
        measure.status == 0 ? "" : "  (failed)");
    std::fflush(stdout);
}

void listing(const QString& work, const QString& self, int scale)
{
    const QString wide = work + QStringLiteral("/wide");
    if (!QFile::exists(wide))
        makeWideFolder(wide + QStringLiteral("/big"), scale);
    const QString destination = work + QStringLiteral("/dst-wide");
    if (!QFile::exists(destination))
        run({ self, QStringLiteral("--backup"), wide, destination });
    OQPlanStore store(planOf(wide, destination), false);
    OQCatalog catalog(store.catalogPath(), false);
    QElapsedTimer timer;
    timer.start();
    double first = -1;
    qsizetype entries = 0;
    OQCatalogBrowser(catalog).directoryContents(wide + QStringLiteral("/big"), nullptr, 15,
        [&](const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool) {
            if (first < 0)
                first = timer.nsecsElapsed() / 1e9;
            entries += files.size() + folders.size();
            return true;
        });
    std::printf("listing a folder of %lld entries: first batch %.3f s, last batch %.3f s\n", (long long)entries, first,
        timer.nsecsElapsed() / 1e9);
}

void search(const QString& work, int scale)
{
    const QString path = work + QStringLiteral("/search-catalog.db");
    const int folders = 1000;
    const int perFolder = 1000 / scale;
    if (!QFile::exists(path)) {
        OQCatalog catalog(path, true);
        QRandomGenerator generator(3);
        const char* syllables[] = { "ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po", "qu", "di" };
        catalog.begin();
        for (int d = 0; d < folders; ++d) {
            const qint64 folder = catalog.ensureNode(OQCatalog::rootNode, QStringLiteral("folder%1").arg(d), true);
            for (int f = 0; f < perFolder; ++f) {
                QString name;
                for (int s = 0; s < 4; ++s)
                    name += QLatin1String(syllables[generator.bounded(12)]);
                OQCatalogVersion version;
                version.node = catalog.ensureNode(folder, name + QStringLiteral("-%1.txt").arg(f), false);
                version.run = 1;
                version.date = 1;
                version.size = 100;
                catalog.addVersion(version);
            }
        }
        catalog.commit();
    }
    OQCatalog catalog(path, false);
    for (const QString& keyword :
        { QStringLiteral("KALOMI"), QStringLiteral("zezeze"), QStringLiteral("no such name") }) {
        QElapsedTimer timer;
        timer.start();
        double first = -1;
        qsizetype found = 0;
        OQCatalogBrowser(catalog).search(keyword, 10, [&](const QList<QVariantMap>& records, bool) {
            if (first < 0)
                first = timer.nsecsElapsed() / 1e9;
            found += records.size();
            return true;
        });
        std::printf("search \"%s\" in %d entries: first answer %.3f s, end %.3f s, %lld found\n", qPrintable(keyword),
            folders * perFolder, first, timer.nsecsElapsed() / 1e9, (long long)found);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    OQLoggerCfg::initLogger(QStringLiteral("oq_engine_bench"), QDir::tempPath(), false);
    OQLoggerCfg::getLogger()->setLevel(OQLogger::Error);
    if (arguments.size() == 4 && arguments[1] == QLatin1String("--backup"))
        return backupOnce(arguments[2], arguments[3]);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: oq_engine_bench WORK_FOLDER [--small] [--runs N]\n");
        return 2;
    }
    const QString work = QDir(arguments[1]).absolutePath();
    const int scale = arguments.contains(QStringLiteral("--small")) ? 10 : 1;
    const qsizetype runsAt = arguments.indexOf(QStringLiteral("--runs"));
    const int rounds = runsAt > 0 && runsAt + 1 < arguments.size() ? std::max(1, arguments[runsAt + 1].toInt()) : 3;
    const QString self = QCoreApplication::applicationFilePath();
    qputenv("RESTIC_PASSWORD", "benchmark");
    QDir().mkpath(work);

    const QString large = work + QStringLiteral("/large");
    if (!QFile::exists(large))
        makeLargeTree(large, scale);
    // Each round's copies go as soon as it is measured, while they are fresh: removing copies made
    // long before slowed whichever tool ran next by up to a third on the machine measured.
    const auto removeCopies = [&] {
        for (const char* copy : { "/dst-large", "/restic-large", "/rsync-large" })
            QDir(work + QLatin1String(copy)).removeRecursively();
    };
    removeCopies();
    std::vector<double> versusRestic;
    std::vector<double> versusRsync;
    for (int round = 1; round <= rounds; ++round) {
        run({ QStringLiteral("du"), QStringLiteral("-s"), large }); // warms the caches of the listing
        run({ QStringLiteral("restic"), QStringLiteral("init"), QStringLiteral("--repo"),
            work + QStringLiteral("/restic-large") });
        settle();
        const Measure engine = run({ self, QStringLiteral("--backup"), large, work + QStringLiteral("/dst-large") });
        report("first backup, large tree: engine", engine);
        settle();
        const Measure restic = run({ QStringLiteral("restic"), QStringLiteral("backup"), QStringLiteral("-q"),
            QStringLiteral("--repo"), work + QStringLiteral("/restic-large"), large });
        report("first backup, large tree: restic", restic);
        settle();
        const Measure rsync = run({ QStringLiteral("rsync"), QStringLiteral("-a"), large + QLatin1Char('/'),
            work + QStringLiteral("/rsync-large/") });
        report("first copy, large tree: rsync -a", rsync);
        versusRestic.push_back(engine.seconds / restic.seconds);
        versusRsync.push_back(engine.seconds / rsync.seconds);
        std::printf("  round %d: engine vs restic %.2f x, vs rsync -a %.2f x\n", round, versusRestic.back(),
            versusRsync.back());
        removeCopies();
    }
    std::printf("first backup, large tree, median of %d rounds: engine vs restic %.2f x, vs rsync -a %.2f x\n", rounds,
        median(versusRestic), median(versusRsync));
    std::fflush(stdout);

    const QString small = work + QStringLiteral("/small");
    if (!QFile::exists(small))
        makeSmallTree(small, scale);
    QDir(work + QStringLiteral("/dst-small")).removeRecursively();
    QDir(work + QStringLiteral("/restic-small")).removeRecursively();
    settle();
    report("first backup, small files: engine",
        run({ self, QStringLiteral("--backup"), small, work + QStringLiteral("/dst-small") }));
    report("unchanged backup, small files: engine",
        run({ self, QStringLiteral("--backup"), small, work + QStringLiteral("/dst-small") }));
    run({ QStringLiteral("restic"), QStringLiteral("init"), QStringLiteral("--repo"),
        work + QStringLiteral("/restic-small") });
    settle();
    report("first backup, small files: restic",
        run({ QStringLiteral("restic"), QStringLiteral("backup"), QStringLiteral("-q"), QStringLiteral("--repo"),
            work + QStringLiteral("/restic-small"), small }));
    report("unchanged backup, small files: restic",
        run({ QStringLiteral("restic"), QStringLiteral("backup"), QStringLiteral("-q"), QStringLiteral("--repo"),
            work + QStringLiteral("/restic-small"), small }));
    report("du -s --apparent-size, small files",
        run({ QStringLiteral("du"), QStringLiteral("-s"), QStringLiteral("--apparent-size"), small }));
    QDir(work + QStringLiteral("/dst-small")).removeRecursively();
    QDir(work + QStringLiteral("/restic-small")).removeRecursively();

    // A catalog made by an earlier version of the engine is made anew.
    try {
        listing(work, self, scale);
    } catch (const OQException&) {
        QDir(work + QStringLiteral("/dst-wide")).removeRecursively();
        listing(work, self, scale);
    }
    try {
        search(work, scale);
    } catch (const OQException&) {
        QFile::remove(work + QStringLiteral("/search-catalog.db"));
        search(work, scale);
    }
    return 0;
}
