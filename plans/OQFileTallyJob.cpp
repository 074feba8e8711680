#include "plans/OQFileTallyJob.h"
#include "kit/core/OQFileSystemEntries.h"

#include "kit/core/OQLogger.h"
#include "kit/core/OQPathUtils.h"
#include "platform/OQException.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// The tally runs at priority 0.05 on the 0..1 scale where the default is 0.5: near the bottom of the
// nice range, so that the user interface and the user's work come first.
constexpr int tallyThreadNiceness = 17;

// A getdents64 record: fixed header, then the NUL-terminated name, padded to 8 bytes.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Room for a whole batch of entries with the longest names; short names fit many batches in one call.
constexpr std::size_t longestDirentSize = (offsetof(LinuxDirent64, d_name) + 256 + 7) & ~std::size_t(7);
constexpr std::size_t direntBufferSize = OQFileTallyJob::DefaultItemsToFetch * longestDirentSize;

constexpr unsigned statxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned folderStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID;
constexpr unsigned fileStatxMask = folderStatxMask | STATX_SIZE;

using OQFileSystemEntries::deviceOf;
using OQFileSystemEntries::isDotOrDotDot;
using OQFileSystemEntries::isPseudoFileSystem;

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

// Closes a descriptor when the scope ends.
class FileDescriptor final {
public:
    explicit FileDescriptor(int fd)
        : _fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (_fd >= 0)
            close(_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int fd() const { return _fd; }

private:
    int _fd;
};

} // namespace

// The walk itself, with the listing buffer it reuses for every folder. Folders are listed in bulk with
// getdents64; the entry type spares a folder the attributes only files need, and attributes come from
// statx relative to the open folder, so no path is resolved twice. Symbolic links are counted as the
// entries they are and never followed.
class OQFileTallyJob::Scan final {
public:
    explicit Scan(OQFileTallyJob& job)
        : _job(job)
        , _buffer(new char[direntBufferSize])
    {
    }

    void scanRoot(const QString& root)
    {
        // A root is a path the user chose, so a link at its end is followed, as opening it by name does.
        const FileDescriptor folder(open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statx status;
        if (folder.fd() < 0 || statx(folder.fd(), "", AT_EMPTY_PATH | statxFlags, STATX_TYPE, &status) != 0
            || isPseudoFileSystem(folder.fd())) {
            return;
        }
        scanFolder(folder.fd(), deviceOf(status), root);
    }

private:
    struct SubFolder {
        QByteArray name;
        dev_t device;
    };

    bool stopRequested() const { return _job._stopThread.load(std::memory_order_relaxed); }

    void scanFolder(int folderFd, dev_t folderDevice, const QString& folderPath)
    {
        OQAssertWithText(!folderPath.isEmpty(), "folder");
        std::vector<SubFolder> subFolders;
        listFolder(folderFd, folderPath, subFolders);
        for (const SubFolder& subFolder : subFolders) {
            if (stopRequested())
                return;
            const FileDescriptor child(
                openat(folderFd, subFolder.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.fd() < 0)
                continue;
            // Only a mount point can lead onto a kernel file system.
            if (subFolder.device != folderDevice && isPseudoFileSystem(child.fd()))
                continue;
            scanFolder(child.fd(), subFolder.device, childPath(folderPath, QFile::decodeName(subFolder.name)));
        }
    }

    // Counts the folder's own files and collects the sub-folders the user may search, in listing order.
    void listFolder(int folderFd, const QString& folderPath, std::vector<SubFolder>& subFolders)
    {
        OQBackupFilterItem item;
        item.setIsFile(true);
        item.setParent(folderPath);
        quint32 entriesInBatch = 0;
        for (;;) {
            const long length = syscall(SYS_getdents64, folderFd, _buffer.get(), direntBufferSize);
            if (length <= 0)
                return;
            for (long offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(_buffer.get() + offset);
                offset += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                if (entriesInBatch == _job._fsItemsToFetch) {
                    if (stopRequested())
                        return;
                    entriesInBatch = 0;
                }
                ++entriesInBatch;
                handleEntry(folderFd, *entry, item, subFolders);
            }
            if (stopRequested())
                return;
        }
    }

    void handleEntry(
        int folderFd, const LinuxDirent64& entry, OQBackupFilterItem& item, std::vector<SubFolder>& subFolders)
    {
        struct statx status;
        const bool knownFolder = entry.d_type == DT_DIR;
        if (statx(folderFd, entry.d_name, statxFlags, knownFolder ? folderStatxMask : fileStatxMask, &status) != 0)
            return;
        if (S_ISDIR(status.stx_mode)) {
            if (_job._credentials.hasExecutePermission(status.stx_mode, status.stx_uid, status.stx_gid))
                subFolders.push_back({ QByteArray(entry.d_name), deviceOf(status) });
            return;
        }
        if (!_job._credentials.hasReadPermission(status.stx_mode, status.stx_uid, status.stx_gid))
            return;
        item.setFileSystemName(entry.d_name);
        item.setFileSize(status.stx_size);
        item.setPOSIXPermissions(static_cast<quint16>(status.stx_mode));
        item.setUid(status.stx_uid);
        item.setGid(status.stx_gid);
        processFile(item);
    }

    void processFile(const OQBackupFilterItem& item)
    {
        for (const OQFilterPtr& exclusion : _job._exclusions) {
            if (!exclusion->fileTallyAcceptsItem(item))
                return;
        }
        for (const OQFilterPtr& inclusion : _job._inclusions) {
            if (inclusion->fileTallyAcceptsItem(item)) {
                inclusion->fileTallyIncrementNoOfFiles();
                inclusion->fileTallyIncreaseTotalSize(item.fileSize());
            }
        }
    }

    OQFileTallyJob& _job;
    std::unique_ptr<char[]> _buffer;
};

namespace {

bool noneIsNull(const OQFilterList& filters)
{
    return std::none_of(filters.begin(), filters.end(), [](const OQFilterPtr& filter) { return !filter; });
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
    const OQFilterList& inclusions, const OQFilterList& exclusions, OQFileTallyCredentials credentials)
    : _inclusions(inclusions)
    , _exclusions(exclusions)
    , _credentials(std::move(credentials))
{
    OQAssertWithText(noneIsNull(inclusions) && noneIsNull(exclusions), "inclusions && exclusions");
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
