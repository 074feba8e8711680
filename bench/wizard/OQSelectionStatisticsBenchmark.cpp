// How fast the item selection's statistics reach their final counts for a folder of the benches' 200,000-file
// tree, against `du -s --apparent-size` of the same tree, and how long its main thread is held meanwhile. The
// selection is shown in a window (offscreen unless QT_QPA_PLATFORM says otherwise) with the bundle's default
// exclusions, as the setup wizard opens it.
//
//   oq_selection_stats_bench [--tree DIR] [--runs N]
//
// "counted" is the time from handing the folder to the selection until the counters it shows hold the final
// figures; "shown" is when the selection says the scan is done, which waits for its 2-second refresh.

#include "bench/support/OQBenchArguments.h"
#include "bench/support/OQBenchTree.h"
#include "bench/support/OQHeartbeat.h"
#include "bench/support/OQSampleStatistics.h"
#include "bench/support/OQToolRun.h"
#include "kit/core/OQDirectoryFilter.h"
#include "plans/OQFileTallyJob.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQInclusionsModel.h"
#include "plans/OQSelectItemsToBackupController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The tools run at the tally thread's own priority, so that both compete for the CPU on equal terms.
constexpr const char* tallyNiceness = "17";

OQFilterPtr folderInclusion(const QString& root)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(root);
    filter->setName(QStringLiteral("tree"));
    return filter;
}

using OQSampleStatistics::median;

struct Run {
    double countedSeconds = 0;
    double shownSeconds = 0;
    double longestHoldMs = 0;
    double longestHoldCpuMs = 0;
};

Run runSelection(const QString& root, quint64 finalFiles, quint64 finalBytes)
{
    QWidget window;
    window.setLayout(new QVBoxLayout);
    std::unique_ptr<OQSelectItemsToBackupController> selection
        = OQSelectItemsToBackupController::selectItemsToBackupController();
    window.layout()->addWidget(selection->selectItemsToBackupView());
    window.resize(640, 520);
    window.show();
    QApplication::processEvents();
    selection->startStatistics();

    OQHeartbeat heartbeat;
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    const OQFilterPtr inclusion = folderInclusion(root);
    selection->setInclusions({ inclusion });
    Run run;
    const auto scanning = [&] {
        return selection->inclusionsScanningController()->scanningState() != OQInclusionScanningController::Done;
    };
    while (run.countedSeconds == 0 || scanning()) {
        // Waits: the heartbeat wakes the loop every 5 ms, and a spinning loop would take the tally's core.
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const OQFilterList shown = selection->inclusionsModel()->inclusions();
        if (run.countedSeconds == 0 && !shown.isEmpty() && shown.front()->fileTallyNoOfFiles() == finalFiles
            && shown.front()->fileTallyTotalSize() == finalBytes)
            run.countedSeconds = clock.nsecsElapsed() / 1e9;
        if (clock.elapsed() > 120000) {
            const OQFilterList shown = selection->inclusionsModel()->inclusions();
            std::fprintf(stderr,
                "the selection did not finish counting within 2 minutes: it shows %llu files, %llu bytes of %llu, "
                "%llu; scanning state %d\n",
                shown.isEmpty() ? 0ULL : static_cast<unsigned long long>(shown.front()->fileTallyNoOfFiles()),
                shown.isEmpty() ? 0ULL : static_cast<unsigned long long>(shown.front()->fileTallyTotalSize()),
                static_cast<unsigned long long>(finalFiles), static_cast<unsigned long long>(finalBytes),
                int(selection->inclusionsScanningController()->scanningState()));
            std::exit(1);
        }
    }
    run.shownSeconds = clock.nsecsElapsed() / 1e9;
    heartbeat.stop();
    run.longestHoldMs = heartbeat.longestMilliseconds();
    run.longestHoldCpuMs = heartbeat.longestCpuMilliseconds();
    selection->close();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const OQBenchArguments arguments;
    const QString root = arguments.value("--tree", OQBenchTree::defaultFolder());
    const int runs = arguments.count("--runs", 5);
    OQBenchTree::ensure(root);
    const std::string tree = QFile::encodeName(root).toStdString();
    const std::vector<std::string> du { "nice", "-n", tallyNiceness, "du", "-s", "--apparent-size", tree };

    // The final figures, from a job of its own with the exclusions the selection starts with; it also
    // warms the caches.
    const OQFilterList exclusions = OQSelectItemsToBackupController::selectItemsToBackupController()->exclusions();
    const OQFilterPtr reference = folderInclusion(root);
    OQFileTallyJob job({ reference }, exclusions);
    job.start();
    job.waitToFinish();
    OQToolRun::of(du);

    std::vector<double> duSeconds, counted, shown, holds, holdsCpu;
    for (int run = 0; run < runs; ++run) {
        duSeconds.push_back(OQToolRun::of(du).wallSeconds);
        const Run result = runSelection(root, reference->fileTallyNoOfFiles(), reference->fileTallyTotalSize());
        counted.push_back(result.countedSeconds);
        shown.push_back(result.shownSeconds);
        holds.push_back(result.longestHoldMs);
        holdsCpu.push_back(result.longestHoldCpuMs);
    }

    std::printf("\nTree %s, %d runs, warm cache; the selection counted %llu files, %llu bytes (%lld exclusions)\n\n",
        tree.c_str(), runs, static_cast<unsigned long long>(reference->fileTallyNoOfFiles()),
        static_cast<unsigned long long>(reference->fileTallyTotalSize()), static_cast<long long>(exclusions.size()));
    const double duMedian = median(duSeconds);
    std::printf("du -s --apparent-size (nice 17)    median %.3f s\n", duMedian);
    std::printf("selection counted                  median %.3f s  (%.2f x du), max %.3f s\n", median(counted),
        median(counted) / duMedian, *std::max_element(counted.begin(), counted.end()));
    std::printf("selection says done (2 s refresh)  median %.3f s\n", median(shown));
    std::printf("main thread longest hold           median %.1f ms, max %.1f ms (CPU in it: max %.1f ms)\n",
        median(holds), *std::max_element(holds.begin(), holds.end()),
        *std::max_element(holdsCpu.begin(), holdsCpu.end()));
    return 0;
}
