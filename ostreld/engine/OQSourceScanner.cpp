#include "ostreld/engine/OQSourceScanner.h"
#include "kit/core/OQFileSystemEntries.h"

#include "kit/core/OQPathUtils.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <vector>

namespace {

// A getdents64 record: fixed header, then the NUL-terminated name, padded to 8 bytes.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

constexpr std::size_t direntBufferSize = 256 * 1024;
constexpr unsigned statxFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
constexpr unsigned statxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
constexpr quint64 progressEvery = 512;

using OQFileSystemEntries::deviceOf;
using OQFileSystemEntries::isDotOrDotDot;
using OQFileSystemEntries::isPseudoFileSystem;

qint64 nanoseconds(const statx_timestamp& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

OQEntryKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return OQEntryKind::File;
    if (S_ISDIR(mode))
        return OQEntryKind::Folder;
    if (S_ISLNK(mode))
        return OQEntryKind::SymbolicLink;
    if (S_ISFIFO(mode))
        return OQEntryKind::Pipe;
    return OQEntryKind::Other;
}

OQSourceScanner::Entry entryFrom(const QString& name, const struct statx& status)
{
    OQSourceScanner::Entry entry;
    entry.name = name;
    entry.kind = kindOf(status.stx_mode);
    entry.size = qint64(status.stx_size);
    entry.mtimeNs = nanoseconds(status.stx_mtime);
    entry.ctimeNs = nanoseconds(status.stx_ctime);
    entry.ino = qint64(status.stx_ino);
    entry.mode = status.stx_mode;
    entry.uid = status.stx_uid;
    entry.gid = status.stx_gid;
    return entry;
}

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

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

class OQSourceScanner::Walk final {
public:
    Walk(const OQSourceScanner& scanner, Visitor& visitor)
        : _scanner(scanner)
        , _visitor(visitor)
        , _buffer(new char[direntBufferSize])
    {
        for (const OQFilterPtr& inclusion : scanner._inclusions) {
            if (inclusion->isActive())
                _activeInclusions.append(inclusion);
        }
    }

    void scanRoot(const QString& root)
    {
        if (isSkipped(root))
            return;
        // A root is a path the user chose, so a link at its end is followed, as opening it by name does.
        const FileDescriptor folder(open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statx status;
        if (folder.fd() < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                _visitor.rootMissing(root);
            else
                _visitor.refused(root, QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        if (statx(folder.fd(), "", AT_EMPTY_PATH | statxFlags, statxMask, &status) != 0 || isPseudoFileSystem(folder.fd()))
            return;
        scanFolder(folder.fd(), deviceOf(status), root, entryFrom(lastComponent(root), status));
    }

private:
    struct SubFolder {
        QByteArray name;
        dev_t device;
        Entry entry;
    };

    bool isSkipped(const QString& path) const
    {
        for (const QString& skipped : _scanner._skippedFolders) {
            if (OQPathUtils::cleanPathIsInsideFolder(path, skipped))
                return true;
        }
        return false;
    }

    void scanFolder(int folderFd, dev_t folderDevice, const QString& folderPath, const Entry& self)
    {
        std::vector<SubFolder> subFolders;
        QList<Entry> taken;
        const bool complete = listFolder(folderFd, folderPath, subFolders, taken);
        QStringList names;
        for (const SubFolder& subFolder : subFolders)
            names.append(subFolder.entry.name);
        _visitor.folderListed(folderPath, self, folderIsTaken(folderPath, self), taken, names, complete);
        if (complete) {
            for (const SubFolder& subFolder : subFolders) {
                if (_visitor.stopRequested())
                    break;
                const QString path = childPath(folderPath, subFolder.entry.name);
                const FileDescriptor child(openat(folderFd, subFolder.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (child.fd() < 0) {
                    _visitor.refused(path, QString::fromLocal8Bit(strerror(errno)));
                    continue;
                }
                if (subFolder.device != folderDevice && isPseudoFileSystem(child.fd()))
                    continue;
                scanFolder(child.fd(), subFolder.device, path, subFolder.entry);
            }
        }
        _visitor.folderLeft(folderPath);
    }

    // False when the listing stopped before its end.
    bool listFolder(int folderFd, const QString& folderPath, std::vector<SubFolder>& subFolders, QList<Entry>& taken)
    {
        OQBackupFilterItem item;
        item.setIsFile(true);
        item.setParent(folderPath);
        for (;;) {
            const long length = syscall(SYS_getdents64, folderFd, _buffer.get(), direntBufferSize);
            if (length == 0)
                return true;
            if (length < 0) {
                _visitor.refused(folderPath, QString::fromLocal8Bit(strerror(errno)));
                return false;
            }
            for (long offset = 0; offset < length;) {
                const auto* entry = reinterpret_cast<const LinuxDirent64*>(_buffer.get() + offset);
                offset += entry->d_reclen;
                if (isDotOrDotDot(entry->d_name))
                    continue;
                handleEntry(folderFd, folderPath, *entry, item, subFolders, taken);
            }
            if (_visitor.stopRequested())
                return false;
        }
    }

    void handleEntry(int folderFd, const QString& folderPath, const LinuxDirent64& dirent, OQBackupFilterItem& item,
                     std::vector<SubFolder>& subFolders, QList<Entry>& taken)
    {
        struct statx status;
        if (statx(folderFd, dirent.d_name, statxFlags, statxMask, &status) != 0)
            return;
        if (++_scanned % progressEvery == 0)
            _visitor.progress(_scanned);
        const QString name = QFile::decodeName(dirent.d_name);
        if (S_ISDIR(status.stx_mode)) {
            const QString path = childPath(folderPath, name);
            if (isSkipped(path))
                return;
            if (_scanner._credentials.maySearch(status.stx_mode, status.stx_uid, status.stx_gid))
                subFolders.push_back({QByteArray(dirent.d_name), deviceOf(status), entryFrom(name, status)});
            else
                _visitor.refused(path, QStringLiteral("The folder cannot be opened: permission denied"));
            return;
        }
        item.setName(name);
        item.setFileSize(status.stx_size);
        item.setPOSIXPermissions(static_cast<quint16>(status.stx_mode));
        item.setUid(status.stx_uid);
        item.setGid(status.stx_gid);
        if (!accepts(item))
            return;
        if (!_scanner._credentials.mayRead(status.stx_mode, status.stx_uid, status.stx_gid)) {
            _visitor.refused(item.path(), QStringLiteral("The file cannot be read: permission denied"));
            return;
        }
        Entry entry = entryFrom(name, status);
        if (entry.kind == OQEntryKind::SymbolicLink) {
            QByteArray target(qsizetype(std::max<quint64>(status.stx_size, 1) + 1), Qt::Uninitialized);
            const ssize_t n = readlinkat(folderFd, dirent.d_name, target.data(), std::size_t(target.size()));
            if (n < 0 || n >= target.size()) {
                _visitor.refused(item.path(), QStringLiteral("The link cannot be read"));
                return;
            }
            entry.link = QFile::decodeName(target.left(n));
        }
        taken.append(entry);
    }

    bool accepts(const OQBackupFilterItem& item) const
    {
        for (const OQFilterPtr& exclusion : _scanner._exclusions) {
            if (!exclusion->fileTallyAcceptsItem(item))
                return false;
        }
        for (const OQFilterPtr& inclusion : _activeInclusions) {
            if (inclusion->fileTallyAcceptsItem(item))
                return true;
        }
        return false;
    }

    // A folder is kept for itself (so that an empty one comes back) when the filters would take it as an entry.
    bool folderIsTaken(const QString& folderPath, const Entry& self) const
    {
        const qsizetype slash = folderPath.lastIndexOf(QLatin1Char('/'));
        OQBackupFilterItem item;
        item.setIsFile(false);
        item.setParent(slash <= 0 ? QStringLiteral("/") : folderPath.left(slash));
        item.setName(self.name);
        item.setPOSIXPermissions(static_cast<quint16>(self.mode));
        item.setUid(self.uid);
        item.setGid(self.gid);
        return accepts(item);
    }

    const OQSourceScanner& _scanner;
    Visitor& _visitor;
    std::unique_ptr<char[]> _buffer;
    OQFilterList _activeInclusions;
    quint64 _scanned = 0;
};

OQSourceScanner::OQSourceScanner(OQFilterList inclusions, OQFilterList exclusions, OQUserCredentials credentials, QStringList skippedFolders)
    : _inclusions(std::move(inclusions))
    , _exclusions(std::move(exclusions))
    , _credentials(std::move(credentials))
{
    for (const QString& folder : skippedFolders)
        _skippedFolders.append(OQPathUtils::cleanPath(folder));
}

OQSourceScanner::~OQSourceScanner() = default;

QStringList OQSourceScanner::roots() const
{
    OQFilterList active;
    for (const OQFilterPtr& inclusion : _inclusions) {
        if (inclusion->isActive())
            active.append(inclusion);
    }
    return OQPathUtils::unionOnRootDirectoriesOfFilters(active, false);
}

void OQSourceScanner::scan(Visitor& visitor)
{
    Walk walk(*this, visitor);
    for (const QString& root : roots()) {
        if (visitor.stopRequested())
            break;
        walk.scanRoot(root);
    }
}
