// Times one file tally job over a generated tree against `du -s --apparent-size` and
// `find -printf '%s\n'` on the same tree, with a warm cache, and reports the memory the tally takes.
//
//   oq_tally_bench [--tree DIR] [--runs N]
//
// The tree (200,000 files in 5,000 folders, sparse files so that it costs no disk space) is made once
// and reused by later runs; delete DIR to make it anew.

#include "bench/support/OQBenchArguments.h"
#include "bench/support/OQBenchTree.h"
#include "bench/support/OQSampleStatistics.h"
#include "bench/support/OQToolRun.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "plans/OQFileTallyJob.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int tallyNiceness = 17; // the tally thread's own; the tools run at it too, for a fair wall time

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double cpuSecondsOf(const rusage& usage)
{
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TallyResult {
    OQToolRun sample;
    quint64 files;
    quint64 bytes;
};

// One job over the tree; the process's CPU time is the job's, the main thread only waits.
TallyResult runTally(const OQFilterList& inclusions, const OQFilterList& exclusions)
{
    for (const OQFilterPtr& inclusion : inclusions)
        inclusion->fileTallyReset();
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    OQFileTallyJob job(inclusions, exclusions);
    job.start();
    job.waitToFinish();
    const auto end = std::chrono::steady_clock::now();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    return { { seconds(end - start), cpuSecondsOf(after) - cpuSecondsOf(before) },
        inclusions.front()->fileTallyNoOfFiles(), inclusions.front()->fileTallyTotalSize() };
}

// Peak and current resident memory of this process, in MiB.
double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What the filters cost per file, apart from the walk: nanoseconds per call on a typical item.
void printFilterCosts(const QString& root, const OQFilterList& filters)
{
    OQBackupFilterItem item;
    item.setIsFile(true);
    item.setParent(root + QStringLiteral("/projects-7/folder-42"));
    item.setName(QStringLiteral("17-document-4242.jpg"));
    item.setFileSize(4096);
    constexpr int calls = 1000000;
    const auto timeCalls = [](const std::function<bool()>& call) {
        int accepted = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < calls; ++index)
            accepted += call() ? 1 : 0;
        return seconds(std::chrono::steady_clock::now() - start) * 1e9 / calls + accepted * 0.0;
    };
    std::printf("\nper-file cost of the kit's filters (ns per call, one item, %d calls):\n", calls);
    std::printf("  %-40s %8.1f\n", "OQBackupFilterItem::path()", timeCalls([&item] { return !item.path().isEmpty(); }));
    for (const OQFilterPtr& filter : filters) {
        const std::string label = "fileTallyAcceptsItem, " + filter->name().toStdString();
        std::printf("  %-40s %8.1f\n", label.c_str(), timeCalls([&] { return filter->fileTallyAcceptsItem(item); }));
    }
}

using OQSampleStatistics::median;

struct Row {
    std::string label;
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const OQToolRun& sample)
    {
        wall.push_back(sample.wallSeconds);
        cpu.push_back(sample.cpuSeconds);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const OQBenchArguments arguments;
    const QString root = arguments.value("--tree", OQBenchTree::defaultFolder());
    const int runs = arguments.count("--runs", 5);
    OQBenchTree::ensure(root);
    setpriority(PRIO_PROCESS, 0, tallyNiceness);

    const std::string tree = QFile::encodeName(root).toStdString();
    const std::vector<std::string> du { "du", "-s", "--apparent-size", tree };
    const std::vector<std::string> find { "find", tree, "-printf", "%s\\n" };

    auto everything = std::make_shared<OQDirectoryFilter>();
    everything->setDirectory(root);
    everything->setName(QStringLiteral("tree"));
    auto media = std::make_shared<OQFileCategoryFilter>();
    media->setDirectory(root);
    media->setExtensions({ QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("mp3") });
    media->setName(QStringLiteral("media"));
    auto hidden = std::make_shared<OQHiddenFilesFilter>();
    hidden->setIsInclusion(false);
    hidden->setName(QStringLiteral("hidden files"));
    auto logs = std::make_shared<OQFileCategoryFilter>();
    logs->setIsInclusion(false);
    logs->setExtensions({ QStringLiteral("log"), QStringLiteral("tmp") });
    logs->setName(QStringLiteral("logs"));
    const OQFilterList plainInclusions { everything };
    const OQFilterList filteredInclusions { everything, media };
    const OQFilterList exclusions { hidden, logs };

    // Warm the caches; the figures are for a tree whose entries are all in memory.
    OQToolRun::of(du);
    OQToolRun::of(find);
    const double peakBefore = statusMegabytes("VmHWM:");
    runTally(plainInclusions, {});

    Row duRow { "du -s --apparent-size", {}, {} };
    Row findRow { "find -printf '%s\\n'", {}, {} };
    Row plainRow { "tally, 1 folder inclusion", {}, {} };
    Row filteredRow { "tally, 2 inclusions + 2 exclusions", {}, {} };
    TallyResult plain {}, filtered {};
    for (int run = 0; run < runs; ++run) {
        duRow.add(OQToolRun::of(du));
        findRow.add(OQToolRun::of(find));
        plain = runTally(plainInclusions, {});
        plainRow.add(plain.sample);
        filtered = runTally(filteredInclusions, exclusions);
        filteredRow.add(filtered.sample);
    }
    const double peakAfter = statusMegabytes("VmHWM:");
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);

    std::printf("\nTree %s, %d runs each, warm cache, all at nice %d\n", tree.c_str(), runs, tallyNiceness);
    std::printf("tally counted %llu files, %llu bytes (filtered: %llu files, %llu bytes; media %llu files)\n\n",
        static_cast<unsigned long long>(plain.files), static_cast<unsigned long long>(plain.bytes),
        static_cast<unsigned long long>(filtered.files), static_cast<unsigned long long>(filtered.bytes),
        static_cast<unsigned long long>(media->fileTallyNoOfFiles()));
    std::printf("%-36s %12s %12s %12s %12s\n", "", "wall median", "wall min", "cpu median", "wall vs du");
    const double duMedian = median(duRow.wall);
    for (const Row* row : { &duRow, &findRow, &plainRow, &filteredRow }) {
        std::printf("%-36s %10.3f s %10.3f s %10.3f s %11.2fx\n", row->label.c_str(), median(row->wall),
            *std::min_element(row->wall.begin(), row->wall.end()), median(row->cpu), median(row->wall) / duMedian);
    }
    std::printf("\nmemory: peak resident %.1f MiB before the tally runs, %.1f MiB after (+%.1f MiB); "
                "largest tool child %.1f MiB\n",
        peakBefore, peakAfter, peakAfter - peakBefore, children.ru_maxrss / 1024.0);
    printFilterCosts(root, { everything, media, hidden, logs });
    return 0;
}
