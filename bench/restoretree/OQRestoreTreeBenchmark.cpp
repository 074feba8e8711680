// How the restore window's files tree holds up on one folder of many entries, against the real service
// over D-Bus, measured beside the engine listing the same folder in this process. Run under a session
// bus, with ostreld beside this program:
//   dbus-run-session -- oq_restoretree_bench [--entries N] [--older] [--work FOLDER] [--search KEYWORD]...
//       [--search-entries N]
// The tree is shown in a window (offscreen unless QT_QPA_PLATFORM says otherwise); a 5 ms heartbeat
// timer on the main thread tells how long it is kept from other work.

#include "bench/restoretree/OQBenchService.h"
#include "bench/support/OQHeartbeat.h"
#include "bench/support/OQSearchCatalog.h"
#include "kit/core/OQRecordCodec.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQPlanStore.h"
#include "plans/OQCheckOutlineView.h"
#include "restore/OQRestoreFilesTreeViewController.h"
#include "restore/OQSearchViewController.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <time.h>

namespace {

// The peak resident size from /proc/self/status, in kB. A line "VmHWM:   123456 kB" loses its
// six-character label, is trimmed and split on spaces, and its first word gives 123456. The
// function returns 0 if no such line is read.
long vmHighWaterKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The CPU time of every thread of this process. For example, 2 s and 500000000 ns give 2500 ms.
double processCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// This is the byte count glibc's mallinfo2 reports as handed out by malloc. Main takes it before
// and after a folder loads to estimate the memory each row costs.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// A target that handles nothing, passed where the tree controller needs one.
class Quiet final : public OQRestoreFilesTreeViewControllerTarget { };

// timeSearch polls ended until the controller reports the search's end.
class SearchEnd final : public OQSearchViewControllerTarget {
public:
    bool ended = false;
    void searchRequestEnd(OQSearchViewController*) override { ended = true; }
};

// Registered before and after the tree on the same dispatcher, so that together they time the tree's
// handling of each listing batch.
class BatchClock final : public OQDaemonNotificationsTarget {
public:
    // Both clocks share one clock and one start stamp. With a null longest, an instance only
    // stamps the start. With a pointer, it measures from that stamp: a stamp at 10000000 ns and a
    // call at 13500000 ns give 3.5 ms, kept only if it beats the longest so far.
    BatchClock(QElapsedTimer& clock, qint64& started, double* longest)
        : _clock(clock)
        , _started(started)
        , _longest(longest)
    {
    }
    void directoryContentsNotification(
        const QString&, const QList<QVariantMap>&, const QList<QVariantMap>&, bool) override
    {
        if (!_longest)
            _started = _clock.nsecsElapsed();
        else
            *_longest = std::max(*_longest, (_clock.nsecsElapsed() - _started) / 1e6);
    }

private:
    QElapsedTimer& _clock;
    qint64& _started;
    double* _longest;
};

// Names are zero-padded to six digits, so i = 42 gives entry000042.dat holding the text "42". Each
// file's content is its own index.
void makeWideFolder(const QString& folder, int entries)
{
    QDir().mkpath(folder);
    for (int i = 0; i < entries; ++i) {
        QFile file(QStringLiteral("%1/entry%2.dat").arg(folder).arg(i, 6, 10, QLatin1Char('0')));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(i));
    }
}

// Times are in seconds from the start of a run. first is set when the first batch comes in, and
// all when the listing call returns. entries counts files and folders together.
struct EngineListing {
    double first = 0;
    double all = 0;
    qsizetype entries = 0;
};

// The engine's own listing of the folder, in this process, straight from the catalog (at a snapshot
// date when one is given): median of three.
EngineListing engineListing(const OQBackupPlanInfo& plan, const QString& folder, std::optional<double> date)
{
    // The catalog is opened directly in this process, beside the running service, so no D-Bus cost
    // enters these numbers.
    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false);
    QList<EngineListing> runs;
    for (int run = 0; run < 3; ++run) {
        EngineListing listing;
        QElapsedTimer timer;
        timer.start();
        OQCatalogBrowser(catalog).directoryContents(
            folder, nullptr, 15,
            [&](const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool) {
                // first is stamped while no entries have been counted yet. If the first batch is
                // empty, the next batch stamps it again.
                if (listing.entries == 0)
                    listing.first = timer.nsecsElapsed() / 1e9;
                listing.entries += files.size() + folders.size();
                return true;
            },
            date);
        listing.all = timer.nsecsElapsed() / 1e9;
        runs.append(listing);
    }
    // The runs are sorted by total time, and the middle one is returned. Its first-batch time
    // comes from that same run, not a separate median: totals of 0.9, 0.7 and 0.8 s return the 0.8
    // s run with its own first.
    std::sort(runs.begin(), runs.end(), [](const EngineListing& a, const EngineListing& b) { return a.all < b.all; });
    return runs.at(1);
}

// Fills the catalog of a plan backed up once with `entries` more files below its source, in 1000
// folders.
void addSearchEntries(const OQBackupPlanInfo& plan, const QString& source, int entries, double date)
{
    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false);
    constexpr int folders = 1000;
    // Each folder gets entries divided by 1000, rounded down: 250000 gives 250 per folder, 1500
    // gives 1, and fewer than 1000 gives none.
    OQSearchCatalog::fill(catalog, *catalog.nodeForPath(source, true), folders, entries / folders, date);
}

// A linear scan of the parent's rows, comparing each first-column display text. It returns the
// first match, or an invalid index when no row matches.
QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
        if (model.index(row, 0, parent).data().toString() == name)
            return model.index(row, 0, parent);
    return QModelIndex();
}

// Paints the view now and answers how long it took.
double paintNow(QWidget* viewport)
{
    QElapsedTimer timer;
    timer.start();
    // repaint paints at once, unlike update, so the timer covers the painting itself.
    viewport->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// A search typed into the restore window: from Enter to the first results painted and to the last.
void timeSearch(const OQBackupPlanInfo& plan, OQDaemonCommands& commands, OQDaemonNotificationsDispatcher& dispatcher,
    const QString& keyword, OQHeartbeat& heartbeat)
{
    SearchEnd target;
    const auto search
        = OQSearchViewController::searchViewControllerForBackupPlan(plan, &target, &commands, &dispatcher);
    QWidget* view = search->view();
    view->resize(900, 700);
    view->show();
    QWidget* viewport = search->outlineView()->viewport();
    // The heartbeat and the CPU baseline start before the keyword is entered, so the whole search
    // is watched.
    heartbeat.start();
    const double cpuBefore = OQHeartbeat::threadCpuMilliseconds();
    QElapsedTimer enter;
    enter.start();
    search->searchForKeyword(keyword, false);
    double firstRows = -1;
    oqWaitUntil(
        [&] {
            // The first time any result row exists, it is painted at once and its time since Enter
            // is kept. Later polls skip this step. If no row appears, firstRows stays -1 and
            // prints as -1.000.
            if (firstRows < 0 && search->rowCount(search->index(0, 0)) > 0) {
                paintNow(viewport);
                firstRows = enter.nsecsElapsed() / 1e9;
            }
            return target.ended;
        },
        600000, 1);
    // A final paint means the "all" time includes drawing the last results.
    paintNow(viewport);
    const double all = enter.nsecsElapsed() / 1e9;
    heartbeat.stop();
    std::printf("search \"%s\": %d results, first painted %.3f s, all %.3f s; heartbeat gap at most %.1f ms, "
                "main-thread CPU within one gap at most %.1f ms, %.0f ms in all\n",
        qPrintable(keyword), search->rowCount(search->index(0, 0)), firstRows, all, heartbeat.longestMilliseconds(),
        heartbeat.longestCpuMilliseconds(), OQHeartbeat::threadCpuMilliseconds() - cpuBefore);
    search->close();
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QApplication is built, so the offscreen default has to be
    // set before it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption entriesOption(QStringLiteral("entries"),
        QStringLiteral("Entries in the folder (default 100000)."), QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption olderOption(QStringLiteral("older"),
        QStringLiteral("Also open the folder as an older date is opened: asked for by its snapshot date."));
    const QCommandLineOption workOption(QStringLiteral("work"),
        QStringLiteral("Folder for the data, kept between runs (default: a temporary one)."), QStringLiteral("folder"));
    const QCommandLineOption searchOption(QStringLiteral("search"),
        QStringLiteral("Also search for the keyword (repeatable)."), QStringLiteral("keyword"));
    const QCommandLineOption searchEntriesOption(QStringLiteral("search-entries"),
        QStringLiteral("Search a second plan whose catalog holds this many files (default: search the folder's)."),
        QStringLiteral("n"), QStringLiteral("0"));
    options.addOptions({ entriesOption, olderOption, workOption, searchOption, searchEntriesOption });
    options.process(application);
    // A value that is not a number reads as 0, which makes an empty folder.
    const int entries = options.value(entriesOption).toInt();
    QTemporaryDir temporary;
    // With --work, the data stay between runs. If src/big already exists it is reused as it is, so
    // a different --entries changes only the counts printed, not the folder.
    const QString work = options.isSet(workOption) ? options.value(workOption) : temporary.path();
    const QString source = work + QStringLiteral("/src");
    const QString big = source + QStringLiteral("/big");
    if (!QFile::exists(big)) {
        std::printf("making %d files...\n", entries);
        std::fflush(stdout);
        makeWideFolder(big, entries);
    }

    OQBenchService service;
    if (!service.start())
        return 1;
    OQDBusDaemonCommands& commands = *service.commands;
    OQDaemonNotificationsDispatcher& dispatcher = *service.dispatcher;

    const QString destination = work + QStringLiteral("/dst");
    QDir().mkpath(destination);
    // The plan backs up src, which holds big, into dst.
    const OQBackupPlanInfo plan = OQBenchService::folderPlan(QStringLiteral("Bench"), source, destination);
    commands.addBackupPlan(plan);
    QElapsedTimer backup;
    backup.start();
    // Snapshot dates come oldest first, so constLast is the newest. An empty list means the wait
    // ran out, and the run stops.
    const QList<QDateTime> dates = service.waitForSnapshots(plan.id(), 1, 600000);
    if (dates.isEmpty()) {
        std::fprintf(stderr, "no snapshot\n");
        return 1;
    }
    const QDateTime newest = dates.constLast();
    // This is timed from adding the plan to its first snapshot being listed, so it includes the
    // whole first backup.
    std::printf("backed up %d files in %.1f s\n", entries, backup.nsecsElapsed() / 1e9);

    const EngineListing engine = engineListing(plan, big, std::nullopt);
    std::printf("engine, in process: %lld entries, first batch %.3f s, all %.3f s\n", (long long)engine.entries,
        engine.first, engine.all);
    // The date is one second past the newest snapshot, so the engine lists big as of that date,
    // matching the tree's older-date pass.
    const EngineListing dated = engineListing(plan, big, OQRecordCodec::dateToSeconds(newest) + 1);
    std::printf("engine at the snapshot's date, in process: %lld entries, first batch %.3f s, all %.3f s\n",
        (long long)dated.entries, dated.first, dated.all);

    QElapsedTimer batchClock;
    batchClock.start();
    qint64 batchStarted = 0;
    double longestBatch = 0;
    // The order matters: beforeTree registers ahead of the tree's own registration, made while the
    // tree is built, and afterTree registers behind it. Together they bracket the tree's handling
    // of each batch.
    BatchClock beforeTree(batchClock, batchStarted, nullptr);
    BatchClock afterTree(batchClock, batchStarted, &longestBatch);
    OQDaemonNotificationsRegistration before(&beforeTree, &dispatcher);
    Quiet quiet;
    const auto tree = OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(
        plan, &quiet, &commands, &dispatcher);
    OQDaemonNotificationsRegistration after(&afterTree, &dispatcher);
    QWidget* view = tree->view();
    view->resize(900, 700);
    view->show();
    OQCheckOutlineView* outline = tree->outlineView();
    QWidget* viewport = outline->viewport();
    OQHeartbeat heartbeat;

    // The newest snapshot is always measured; the second pass runs only with --older.
    for (const bool newestDate : { true, false }) {
        if (!newestDate && !options.isSet(olderOption))
            break;
        std::printf("\nat the %s\n",
            newestDate ? "newest snapshot" : "newest snapshot, asked for by its date as an older date is");
        const EngineListing& reference = newestDate ? engine : dated;
        // The second pass asks for a date one second past the newest snapshot and passes false, as
        // an older date would be.
        tree->setSnapshotDate(newestDate ? newest : newest.addSecs(1), newestDate);
        tree->reloadTreeView(false);
        QModelIndex index = tree->index(0, 0);
        // The walk follows big's path from the root, e.g. /tmp/x/src/big gives tmp, x, src, big.
        // Before each lookup it waits for pending listings to finish. It expands every ancestor
        // but not big, so the timed expand below is big's first listing.
        for (const QString& name : big.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            oqWaitUntil([&] { return tree->directoryContentsRequestsInFlight() == 0; }, 60000, 1);
            index = childNamed(*tree, index, name);
            if (!index.isValid()) {
                std::fprintf(stderr, "%s is not listed\n", qPrintable(name));
                return 1;
            }
            if (name != QLatin1String("big"))
                outline->expand(index);
        }
        // The last ancestor's listing must finish first, so the measurement starts idle and the
        // heap baseline excludes it.
        oqWaitUntil([&] { return tree->directoryContentsRequestsInFlight() == 0; }, 60000, 1);
        const size_t heapBefore = heapInUse();

        QElapsedTimer click;
        heartbeat.start();
        // longestBatch is reset for each pass, so the second pass reports only its own batches.
        longestBatch = 0;
        const double cpuBefore = OQHeartbeat::threadCpuMilliseconds();
        const double clientCpuBefore = processCpuMilliseconds();
        const double serviceCpuBefore = service.cpuMilliseconds();
        click.start();
        outline->expand(index);
        // This is how long expand itself keeps the caller, before any rows arrive.
        const double expandCall = click.nsecsElapsed() / 1e6;
        double firstRows = -1;
        oqWaitUntil(
            [&] {
                if (firstRows < 0 && tree->rowCount(index) > 0) {
                    paintNow(viewport);
                    firstRows = click.nsecsElapsed() / 1e9;
                }
                // Loading counts as done only when no directory listing and no version request is
                // still pending.
                return tree->directoryContentsRequestsInFlight() == 0 && tree->versionRequestsInFlight() == 0;
            },
            600000, 1);
        paintNow(viewport);
        const double allRows = click.nsecsElapsed() / 1e9;
        heartbeat.stop();
        const double loadingCpu = OQHeartbeat::threadCpuMilliseconds() - cpuBefore;
        const double clientCpu = processCpuMilliseconds() - clientCpuBefore;
        const double serviceCpu = service.cpuMilliseconds() - serviceCpuBefore;
        const int rows = tree->rowCount(index);

        malloc_trim(0);
        // Heap growth is divided by the row count, with at least 1 so an empty folder does not
        // divide by zero. For example, 48000000 bytes over 100000 rows gives 480 bytes.
        const double bytesPerItem = double(heapInUse() - heapBefore) / std::max(rows, 1);
        // The ratios compare with the engine's in-process listing for the same date. A first paint
        // at 0.120 s against an engine first batch at 0.040 s prints 3.0 x.
        std::printf("  %d rows: first rows drawn %.3f s (%.1f x the engine's first batch), all rows %.3f s (%.1f x "
                    "the engine's whole listing)\n",
            rows, firstRows, firstRows / reference.first, allRows, allRows / reference.all);
        std::printf("  while rows arrived: heartbeat gap at most %.1f ms, main-thread CPU within one gap at most %.1f "
                    "ms; the click itself %.1f ms, the longest batch %.1f ms; main-thread CPU %.0f ms in all\n",
            heartbeat.longestMilliseconds(), heartbeat.longestCpuMilliseconds(), expandCall, longestBatch, loadingCpu);
        std::printf(
            "  CPU until all rows were in: client %.0f ms (all threads), service %.0f ms\n", clientCpu, serviceCpu);
        std::printf("  heap per item %.0f bytes; VmHWM %ld KiB\n", bytesPerItem, vmHighWaterKiB());

        heartbeat.start();
        QElapsedTimer step;
        step.start();
        outline->scrollToBottom();
        const double scrollPaint = paintNow(viewport);
        const double scrolled = step.nsecsElapsed() / 1e6;
        step.restart();
        const double checkCpuBefore = OQHeartbeat::threadCpuMilliseconds();
        // Checking and unchecking the expanded folder are each timed with a paint, so the whole
        // update is included.
        tree->setData(index, Qt::Checked, Qt::CheckStateRole);
        const double checkPaint = paintNow(viewport);
        const double checked = step.nsecsElapsed() / 1e6;
        const double checkCpu = OQHeartbeat::threadCpuMilliseconds() - checkCpuBefore;
        step.restart();
        tree->setData(index, Qt::Unchecked, Qt::CheckStateRole);
        paintNow(viewport);
        const double unchecked = step.nsecsElapsed() / 1e6;
        // The condition is never true, so the wait runs out its whole limit. Queued work runs
        // meanwhile, and the heartbeat can catch it.
        oqWaitUntil([] { return false; }, 100, 1);
        heartbeat.stop();
        std::printf(
            "  scroll to the end %.1f ms (paint %.1f ms); check the folder %.1f ms (CPU %.1f ms, paint %.1f ms); "
            "uncheck %.1f ms; heartbeat gap at most %.1f ms, CPU within one gap at most %.1f ms\n",
            scrolled, scrollPaint, checked, checkCpu, checkPaint, unchecked, heartbeat.longestMilliseconds(),
            heartbeat.longestCpuMilliseconds());
        // Scrolling back to the top leaves the next pass starting from the same view.
        outline->scrollToTop();
    }
    tree->close();
    std::printf("\n");
    // Searches go to the benchmark plan unless --search-entries asks for a second plan. That plan
    // backs up an empty folder once, then its catalog is filled directly at the date of that
    // snapshot.
    OQBackupPlanInfo searched = plan;
    if (const int searchEntries = options.value(searchEntriesOption).toInt(); searchEntries > 0) {
        const QString searchSource = work + QStringLiteral("/searchsrc");
        const QString searchDestination = work + QStringLiteral("/searchdst");
        QDir().mkpath(searchSource);
        QDir().mkpath(searchDestination);
        searched = OQBenchService::folderPlan(QStringLiteral("Search"), searchSource, searchDestination);
        commands.addBackupPlan(searched);
        const QList<QDateTime> searchDates = service.waitForSnapshots(searched.id(), 1, 600000);
        if (searchDates.isEmpty()) {
            std::fprintf(stderr, "no snapshot of the search plan\n");
            return 1;
        }
        std::printf("adding %d files to the search plan's catalog...\n", searchEntries);
        std::fflush(stdout);
        addSearchEntries(searched, searchSource, searchEntries, OQRecordCodec::dateToSeconds(searchDates.constLast()));
    }
    // Every keyword is searched in turn, each in a fresh search window, sharing the one heartbeat.
    for (const QString& keyword : options.values(searchOption))
        timeSearch(searched, commands, dispatcher, keyword, heartbeat);
    return 0;
}
