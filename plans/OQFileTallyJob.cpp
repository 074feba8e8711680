#include "plans/OQFileTallyJob.h"

#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQFolderListing.h"
#include "kit/core/OQFolderWalk.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQPathUtils.h"
#include "platform/OQException.h"

#include <QStringList>
#include <algorithm>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tally runs at priority 0.05 on the 0..1 scale where the default is 0.5: near the bottom of the
// nice range, so that the user interface and the user's work come first.
constexpr int tallyThreadNiceness = 17;

// Room for a whole batch of entries with the longest names; short names fit many batches in one read.
constexpr std::size_t listingBufferSize = OQFileTallyJob::DefaultItemsToFetch * OQFolderListing::LongestEntrySize;

constexpr unsigned folderStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO;
constexpr unsigned fileStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE;

using namespace OQFileSystemEntries;

} // namespace

// What the tally makes of each entry of the walk. The entry type spares a folder the attributes only
// files need. Symbolic links are counted as the entries they are and never followed.
class OQFileTallyJob::Scan final : public OQFolderWalk::Visitor {
public:
    explicit Scan(OQFileTallyJob& job)
        : _job(job)
        , _walk(*this, STATX_TYPE, job._fsItemsToFetch, listingBufferSize)
    {
        _item.setIsFile(true);
    }

    void scanRoot(const QString& root) { _walk.walk(root); }

private:
    bool stopRequested() override { return _job._stopThread.load(std::memory_order_relaxed); }

    void listing(const OQFolderWalk::Folder& folder) override { _item.setParent(folder.path); }

    // Counts the folder's own files; the sub-folders the user may search are walked.
    bool entry(const OQFolderWalk::Folder& folder, const char* name, unsigned char type, struct statx& status) override
    {
        if (!statusOf(folder.fd, name, type == DT_DIR ? folderStatxMask : fileStatxMask, status))
            return false;
        if (S_ISDIR(status.stx_mode))
            return _job._credentials.maySearch(status.stx_mode, status.stx_uid, status.stx_gid);
        if (!_job._credentials.mayRead(status.stx_mode, status.stx_uid, status.stx_gid))
            return false;
        _item.setFileSystemName(name);
        setItemAttributes(_item, status);
        processFile(_item);
        return false;
    }

    void processFile(const OQBackupFilterItem& item)
    {
        if (_job._exclusionRules.excludes(item))
            return;
        for (const OQFilterPtr& inclusion : _job._inclusions) {
            if (inclusion->fileTallyAcceptsItem(item)) {
                inclusion->fileTallyIncrementNoOfFiles();
                inclusion->fileTallyIncreaseTotalSize(item.fileSize());
            }
        }
    }

    OQFileTallyJob& _job;
    OQFolderWalk _walk;
    OQBackupFilterItem _item;
};

namespace {

const OQFilterList& nonNull(const OQFilterList& filters)
{
    OQAssertWithText(std::none_of(filters.begin(), filters.end(), [](const OQFilterPtr& filter) { return !filter; }),
        "inclusions && exclusions");
    return filters;
}

// The names as a log line shows a list: "(Documents, Music)".
QString filterNames(const OQFilterList& filters)
{
    QStringList names;
    for (const OQFilterPtr& filter : filters)
        names.append(filter->name());
    return QLatin1Char('(') + names.join(QLatin1String(", ")) + QLatin1Char(')');
}

} // namespace

std::unique_ptr<OQFileTallyJob> OQFileTallyJob::fileTallyJobWithInclusions(
    const OQFilterList& inclusions, const OQFilterList& exclusions)
{
    return std::make_unique<OQFileTallyJob>(inclusions, exclusions);
}

OQFileTallyJob::OQFileTallyJob(
    const OQFilterList& inclusions, const OQFilterList& exclusions, OQUserCredentials credentials)
    : _inclusions(nonNull(inclusions))
    , _exclusionRules(nonNull(exclusions), inclusions)
    , _credentials(std::move(credentials))
{
    _inclusionNames = filterNames(inclusions);
    _exclusionNames = filterNames(exclusions);
}

OQFileTallyJob::~OQFileTallyJob()
{
    stop();
    waitToFinish();
}

void OQFileTallyJob::start()
{
    OQAssertWithText(!_thread.joinable(), "a file tally job starts once");
    _thread = std::thread(&OQFileTallyJob::run, this);
    std::unique_lock lock(_threadStartedMutex);
    _threadStartedCondition.wait(lock, [this] { return _threadStarted; });
}

void OQFileTallyJob::stop()
{
    _stopThread.store(true, std::memory_order_relaxed);
}

void OQFileTallyJob::waitToFinish()
{
    {
        const std::lock_guard lock(_stopThreadLock);
    }
    // After the lock the thread only writes its last log line.
    if (_thread.joinable())
        _thread.join();
}

void OQFileTallyJob::run()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), tallyThreadNiceness);
    {
        const std::lock_guard scanning(_stopThreadLock);
        _isScanning.store(true, std::memory_order_release);
        {
            const std::lock_guard lock(_threadStartedMutex);
            _threadStarted = true;
        }
        _threadStartedCondition.notify_all();
        OQLogInfo(QStringLiteral("File tally thread started for inclusions %1 and exclusions %2")
                      .arg(_inclusionNames, _exclusionNames));
        try {
            // Linux file systems tell "Music" from "music": folders differing only in case are both walked.
            const QStringList roots = OQPathUtils::unionOnRootDirectoriesOfFilters(_inclusions, false);
            Scan scan(*this);
            for (const QString& root : roots) {
                if (_stopThread.load(std::memory_order_relaxed))
                    break;
                scan.scanRoot(root);
            }
        } catch (const OQException& exception) {
            // Nothing above this thread could catch it; the counts simply stay where they are.
            OQLogError(exception.logText(QStringLiteral("Exception caught.")));
        }
        _isScanning.store(false, std::memory_order_release);
    }
    OQLogInfo(QStringLiteral("File tally thread stopped for inclusions %1 and exclusions %2")
                  .arg(_inclusionNames, _exclusionNames));
}
