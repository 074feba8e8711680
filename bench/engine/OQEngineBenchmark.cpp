// Measures the backup engine on generated data against the standard tools:
//   first backup of 832 MB in 20,000 files (half random, half compressible): engine, restic, rsync -a,
//   in rounds (each tool after the page cache was written out), with the median of the ratios;
//   unchanged second backup of 200,000 small files in 5,000 folders: engine, restic, du -s --apparent-size
//   (with the peak memory of each);
//   listing a folder of 100,000 entries from the catalog (first and last batch);
//   a keyword search over a catalog of 1,000,000 entries (first results and the end);
//   restore of the 832 MB set, of one 1 GB file and of the 200,000 small files from their first
//   snapshot into an empty folder: engine, restic restore, cp -a of the source, in rounds, each
//   engine restore compared with its source (content, mode and modification time of every entry).
// Each tool runs as a child process timed from outside, on warm caches.
//
//   oq_engine_bench WORK_FOLDER [--small] [--runs N] [--only backup|browse|restore]
//   (--small: a tenth of every size, for a quick look; --runs: rounds of the first backup, of the
//   unchanged backup and of each restore, 3 by default; --only: one part of the measures)

#include "bench/support/OQBenchArguments.h"
#include "bench/support/OQSampleStatistics.h"
#include "bench/support/OQSearchCatalog.h"
#include "bench/support/OQToolRun.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQBackupRun.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQHeapArenas.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQRestorer.h"
#include "platform/OQException.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

namespace {

using OQSampleStatistics::median;

// Runs a program to its end, from the working folder when one is given.
OQToolRun run(const QStringList& arguments, const QString& workingFolder = QString())
{
    std::vector<std::string> encoded;
    for (const QString& argument : arguments)
        encoded.push_back(argument.toLocal8Bit().toStdString());
    return OQToolRun::measure(encoded, QFile::encodeName(workingFolder).toStdString());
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

// One file of 1 GiB (100 MiB with --small), its mebibytes alternately random and text that compresses.
void makeHugeFile(const QString& folder, int scale)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/huge.bin"));
    file.open(QIODevice::WriteOnly);
    QRandomGenerator generator(4);
    const QByteArray words = "restore snapshot catalog version backup folder archive object pack journal ";
    QByteArray text(1 << 20, Qt::Uninitialized);
    for (qsizetype at = 0; at < text.size(); ++at)
        text[at] = words[(at * 7 + at / 97) % words.size()];
    QByteArray random(1 << 20, Qt::Uninitialized);
    for (int mebibyte = 0; mebibyte < 1024 / scale; ++mebibyte) {
        if (mebibyte % 2 == 0) {
            generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
            file.write(random);
        } else {
            file.write(text);
        }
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

// The child's work: a restore of everything the store's first snapshot holds under `source` into
// `target`, as the service runs a recursive restore of a folder to another place.
int restoreOnce(const QString& source, const QString& destination, const QString& target)
{
    const OQBackupPlanInfo plan = planOf(source, destination);
    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    const QList<double> snapshots = catalog.snapshotDates();
    if (snapshots.isEmpty())
        return 1;
    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { source };
    order.toPath = target;
    order.snapshotDate = snapshots.constFirst() + 0.0005;
    OQRestorer restorer(
        catalog, store.keys(), store.packReader(), [](const QString&) {}, [] { return false; });
    const QList<OQErrorInfo> failed = restorer.restore(order);
    for (const OQErrorInfo& error : failed)
        std::fprintf(stderr, "failed %s: %s\n", qPrintable(error.filePath()), qPrintable(error.expandedMessage()));
    return failed.isEmpty() ? 0 : 1;
}

bool sameContent(const QString& one, const QString& other)
{
    QFile a(one);
    QFile b(other);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    while (!a.atEnd()) {
        const QByteArray left = a.read(1 << 20);
        if (left != b.read(left.size()))
            return false;
    }
    return b.atEnd();
}

// Differences between a tree and its restored copy: entries missing or added, and of the entries,
// kind, mode, size, modification time (to the nanosecond) or content. The first few are printed.
int differences(const QString& source, const QString& copy)
{
    int found = 0;
    const auto differ = [&](const QString& relative, const char* what) {
        if (++found <= 5)
            std::printf("  differs: %s (%s)\n", qPrintable(relative), what);
    };
    qsizetype entries = 0;
    QDirIterator it(
        source, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(source.size());
        ++entries;
        struct stat original { };
        struct stat restored { };
        if (::lstat(QFile::encodeName(path).constData(), &original) != 0
            || ::lstat(QFile::encodeName(copy + relative).constData(), &restored) != 0) {
            differ(relative, "missing");
            continue;
        }
        if (original.st_mode != restored.st_mode)
            differ(relative, "mode");
        else if (original.st_mtim.tv_sec != restored.st_mtim.tv_sec
            || original.st_mtim.tv_nsec != restored.st_mtim.tv_nsec)
            differ(relative, "modification time");
        else if (S_ISREG(original.st_mode)
            && (original.st_size != restored.st_size || !sameContent(path, copy + relative)))
            differ(relative, "content");
    }
    qsizetype copied = 0;
    QDirIterator inCopy(
        copy, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (inCopy.hasNext())
        inCopy.next(), ++copied;
    if (copied != entries)
        differ(QStringLiteral("(the whole tree)"), "another number of entries");
    return found;
}

// Writes out what earlier programs left in the page cache, so that no tool pays for another's.
void settle()
{
    run({ QStringLiteral("sync") });
}

void report(const char* what, const OQToolRun& measure)
{
    std::printf("%-46s %8.2f s %8.2f s CPU %9ld KiB%s\n", what, measure.wallSeconds, measure.cpuSeconds,
        measure.peakKiB, measure.succeeded() ? "" : "  (failed)");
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
        OQSearchCatalog::fill(catalog, OQCatalog::rootNode, folders, perFolder, 1);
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

struct Tools {
    QString work;
    QString self;
    int rounds = 3;

    QString at(const char* name) const { return work + QLatin1String(name); }
    OQToolRun engineBackup(const QString& source, const QString& store) const
    {
        return run({ self, QStringLiteral("--backup"), source, store });
    }
    OQToolRun resticBackup(const QString& source, const QString& repository) const
    {
        return run({ QStringLiteral("restic"), QStringLiteral("backup"), QStringLiteral("-q"), QStringLiteral("--repo"),
            repository, source });
    }
    void resticInit(const QString& repository) const
    {
        run({ QStringLiteral("restic"), QStringLiteral("init"), QStringLiteral("--repo"), repository });
    }
    // Reads every file below `folder` once, untimed, so that a restore reads its store from the
    // page cache as the copy reads its source: the engine writes packs past the cache.
    void warm(const QString& folder) const
    {
        run({ QStringLiteral("find"), folder, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-exec"),
            QStringLiteral("cat"), QStringLiteral("{}"), QStringLiteral("+") });
    }
};

void firstBackupRounds(const Tools& tools, const QString& large)
{
    // Each round's copies go as soon as it is measured, while they are fresh: removing copies made
    // long before slowed whichever tool ran next by up to a third on the machine measured.
    const auto removeCopies = [&] {
        for (const char* copy : { "/dst-large", "/restic-large", "/rsync-large" })
            QDir(tools.at(copy)).removeRecursively();
    };
    removeCopies();
    std::vector<double> versusRestic;
    std::vector<double> versusRsync;
    for (int round = 1; round <= tools.rounds; ++round) {
        run({ QStringLiteral("du"), QStringLiteral("-s"), large }); // warms the caches of the listing
        tools.resticInit(tools.at("/restic-large"));
        settle();
        const OQToolRun engine = tools.engineBackup(large, tools.at("/dst-large"));
        report("first backup, large tree: engine", engine);
        settle();
        const OQToolRun restic = tools.resticBackup(large, tools.at("/restic-large"));
        report("first backup, large tree: restic", restic);
        settle();
        const OQToolRun rsync = run(
            { QStringLiteral("rsync"), QStringLiteral("-a"), large + QLatin1Char('/'), tools.at("/rsync-large/") });
        report("first copy, large tree: rsync -a", rsync);
        versusRestic.push_back(engine.wallSeconds / restic.wallSeconds);
        versusRsync.push_back(engine.wallSeconds / rsync.wallSeconds);
        std::printf("  round %d: engine vs restic %.2f x, vs rsync -a %.2f x\n", round, versusRestic.back(),
            versusRsync.back());
        removeCopies();
    }
    std::printf("first backup, large tree, median of %d rounds: engine vs restic %.2f x, vs rsync -a %.2f x\n",
        tools.rounds, median(versusRestic), median(versusRsync));
    std::fflush(stdout);
}

void smallFilesBackups(const Tools& tools, const QString& small)
{
    QDir(tools.at("/dst-small")).removeRecursively();
    QDir(tools.at("/restic-small")).removeRecursively();
    settle();
    report("first backup, small files: engine", tools.engineBackup(small, tools.at("/dst-small")));
    tools.resticInit(tools.at("/restic-small"));
    settle();
    report("first backup, small files: restic", tools.resticBackup(small, tools.at("/restic-small")));
    report("unchanged backup, small files: restic", tools.resticBackup(small, tools.at("/restic-small")));
    std::vector<double> versusDu;
    for (int round = 1; round <= tools.rounds; ++round) {
        const OQToolRun engine = tools.engineBackup(small, tools.at("/dst-small"));
        report("unchanged backup, small files: engine", engine);
        const OQToolRun du
            = run({ QStringLiteral("du"), QStringLiteral("-s"), QStringLiteral("--apparent-size"), small });
        report("du -s --apparent-size, small files", du);
        versusDu.push_back(engine.wallSeconds / du.wallSeconds);
    }
    std::printf(
        "unchanged backup, small files, median of %d rounds: engine vs du %.2f x\n", tools.rounds, median(versusDu));
    QDir(tools.at("/dst-small")).removeRecursively();
    QDir(tools.at("/restic-small")).removeRecursively();
}

// Restores of `source` from its first snapshot into empty folders, engine against restic restore
// and cp -a, in rounds; every engine restore is compared with the source.
void restoreRounds(const Tools& tools, const char* label, const QString& source)
{
    const QString store = tools.at("/dst-restore");
    const QString repository = tools.at("/restic-restore");
    const QString byEngine = tools.at("/restored-engine");
    const QString byRestic = tools.at("/restored-restic");
    const QString byCp = tools.at("/restored-cp");
    const auto removeCopies = [&] {
        for (const QString& copy : { byEngine, byRestic, byCp })
            QDir(copy).removeRecursively();
    };
    QDir(store).removeRecursively();
    QDir(repository).removeRecursively();
    removeCopies();
    if (!tools.engineBackup(source, store).succeeded())
        std::printf("  the engine's backup of %s failed\n", label);
    tools.resticInit(repository);
    tools.resticBackup(source, repository);
    const QString name = QFileInfo(source).fileName();
    std::vector<double> versusRestic;
    std::vector<double> versusCp;
    for (int round = 1; round <= tools.rounds; ++round) {
        QDir().mkpath(byEngine);
        QDir().mkpath(byRestic);
        QDir().mkpath(byCp);
        tools.warm(store);
        settle();
        const OQToolRun engine = run({ tools.self, QStringLiteral("--restore"), source, store, byEngine });
        report(qPrintable(QStringLiteral("restore, %1: engine").arg(QLatin1String(label))), engine);
        tools.warm(repository);
        settle();
        const OQToolRun restic = run({ QStringLiteral("restic"), QStringLiteral("restore"), QStringLiteral("latest"),
            QStringLiteral("-q"), QStringLiteral("--repo"), repository, QStringLiteral("--target"), byRestic });
        report(qPrintable(QStringLiteral("restore, %1: restic").arg(QLatin1String(label))), restic);
        settle();
        const OQToolRun cp = run({ QStringLiteral("cp"), QStringLiteral("-a"), source, byCp + QLatin1Char('/') });
        report(qPrintable(QStringLiteral("copy, %1: cp -a").arg(QLatin1String(label))), cp);
        settle();
        const int differing = differences(source, byEngine + QLatin1Char('/') + name);
        versusRestic.push_back(engine.wallSeconds / restic.wallSeconds);
        versusCp.push_back(engine.wallSeconds / cp.wallSeconds);
        std::printf("  round %d: engine vs restic %.2f x, vs cp -a %.2f x; %s\n", round, versusRestic.back(),
            versusCp.back(), differing == 0 ? "restored tree identical" : "RESTORED TREE DIFFERS");
        removeCopies();
    }
    std::printf("restore, %s, median of %d rounds: engine vs restic %.2f x, vs cp -a %.2f x\n", label, tools.rounds,
        median(versusRestic), median(versusCp));
    std::fflush(stdout);
    QDir(store).removeRecursively();
    QDir(repository).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    // As the service does.
    OQHeapArenas::shareOne();
    QCoreApplication application(argc, argv);
    const OQBenchArguments arguments;
    OQLoggerCfg::initLogger(QStringLiteral("oq_engine_bench"), QDir::tempPath(), false);
    OQLoggerCfg::getLogger()->setLevel(OQLogger::Error);
    if (arguments.size() == 3 && arguments.positional(0) == QLatin1String("--backup"))
        return backupOnce(arguments.positional(1), arguments.positional(2));
    if (arguments.size() == 4 && arguments.positional(0) == QLatin1String("--restore"))
        return restoreOnce(arguments.positional(1), arguments.positional(2), arguments.positional(3));
    if (arguments.size() < 1) {
        std::fprintf(
            stderr, "usage: oq_engine_bench WORK_FOLDER [--small] [--runs N] [--only backup|browse|restore]\n");
        return 2;
    }
    Tools tools;
    tools.work = QDir(arguments.positional(0)).absolutePath();
    tools.self = QCoreApplication::applicationFilePath();
    const int scale = arguments.has("--small") ? 10 : 1;
    tools.rounds = arguments.count("--runs", 3);
    const QString only = arguments.value("--only");
    qputenv("RESTIC_PASSWORD", "benchmark");
    QDir().mkpath(tools.work);

    const QString large = tools.at("/large");
    if (!QFile::exists(large))
        makeLargeTree(large, scale);
    const QString small = tools.at("/small");
    if (!QFile::exists(small))
        makeSmallTree(small, scale);
    const QString huge = tools.at("/huge");
    if (!QFile::exists(huge))
        makeHugeFile(huge, scale);

    const auto measures = [&](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    if (measures("backup")) {
        firstBackupRounds(tools, large);
        smallFilesBackups(tools, small);
    }
    if (measures("browse")) {
        // A catalog made by an earlier version of the engine is made anew.
        try {
            listing(tools.work, tools.self, scale);
        } catch (const OQException&) {
            QDir(tools.at("/dst-wide")).removeRecursively();
            listing(tools.work, tools.self, scale);
        }
        try {
            search(tools.work, scale);
        } catch (const OQException&) {
            QFile::remove(tools.at("/search-catalog.db"));
            search(tools.work, scale);
        }
    }
    if (measures("restore")) {
        restoreRounds(tools, "large tree", large);
        restoreRounds(tools, "one large file", huge);
        restoreRounds(tools, "small files", small);
    }
    return 0;
}
