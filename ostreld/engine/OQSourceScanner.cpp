#include "ostreld/engine/OQSourceScanner.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQFolderListing.h"
#include "kit/core/OQPathUtils.h"
#include "ostreld/engine/OQSystemError.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned statxMask
    = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
constexpr quint64 progressEvery = 512;

using namespace OQFileSystemEntries;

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

} // namespace

class OQSourceScanner::Walk final {
public:
    Walk(const OQSourceScanner& scanner, Visitor& visitor)
        : _scanner(scanner)
        , _visitor(visitor)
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
        const OQFileDescriptor folder = openRoot(root);
        if (!folder.isValid()) {
            if (errno == ENOENT || errno == ENOTDIR)
                _visitor.rootMissing(root);
            else
                _visitor.refused(root, OQSystemError::text(errno));
            return;
        }
        struct statx status;
        if (!statusOfFolder(folder.fd(), statxMask, status) || isPseudoFileSystem(folder.fd()))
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
                const OQFileDescriptor child = openSubFolder(folderFd, subFolder.name.constData());
                if (!child.isValid()) {
                    _visitor.refused(path, OQSystemError::text(errno));
                    continue;
                }
                if (leadsOntoPseudoFileSystem(child.fd(), subFolder.device, folderDevice))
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
        const OQFolderListing::Result listed = _listing.list(
            folderFd,
            [&](const char* name, unsigned char) {
                handleEntry(folderFd, folderPath, name, item, subFolders, taken);
                return true;
            },
            [this] { return !_visitor.stopRequested(); });
        if (listed.error != 0)
            _visitor.refused(folderPath, OQSystemError::text(listed.error));
        return listed.complete;
    }

    void handleEntry(int folderFd, const QString& folderPath, const char* fileSystemName, OQBackupFilterItem& item,
        std::vector<SubFolder>& subFolders, QList<Entry>& taken)
    {
        struct statx status;
        if (!statusOf(folderFd, fileSystemName, statxMask, status))
            return;
        if (++_scanned % progressEvery == 0)
            _visitor.progress(_scanned);
        const QString name = OQFileNameCodec::decodeName(fileSystemName);
        if (S_ISDIR(status.stx_mode)) {
            const QString path = childPath(folderPath, name);
            if (isSkipped(path))
                return;
            if (_scanner._credentials.maySearch(status.stx_mode, status.stx_uid, status.stx_gid))
                subFolders.push_back({ QByteArray(fileSystemName), deviceOf(status), entryFrom(name, status) });
            else
                _visitor.refused(path, QStringLiteral("The folder cannot be opened: permission denied"));
            return;
        }
        item.setName(name);
        setItemAttributes(item, status);
        if (!accepts(item))
            return;
        if (!_scanner._credentials.mayRead(status.stx_mode, status.stx_uid, status.stx_gid)) {
            _visitor.refused(item.path(), QStringLiteral("The file cannot be read: permission denied"));
            return;
        }
        Entry entry = entryFrom(name, status);
        if (entry.kind == OQEntryKind::SymbolicLink) {
            QByteArray target(qsizetype(std::max<quint64>(status.stx_size, 1) + 1), Qt::Uninitialized);
            const ssize_t n = readlinkat(folderFd, fileSystemName, target.data(), std::size_t(target.size()));
            if (n < 0 || n >= target.size()) {
                _visitor.refused(item.path(), QStringLiteral("The link cannot be read"));
                return;
            }
            entry.link = OQFileNameCodec::decodeName(QByteArrayView(target.constData(), n));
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
        OQBackupFilterItem item;
        item.setIsFile(false);
        item.setParent(parentOf(folderPath));
        item.setName(self.name);
        item.setPOSIXPermissions(static_cast<quint16>(self.mode));
        item.setUid(self.uid);
        item.setGid(self.gid);
        return accepts(item);
    }

    const OQSourceScanner& _scanner;
    Visitor& _visitor;
    OQFolderListing _listing;
    OQFilterList _activeInclusions;
    quint64 _scanned = 0;
};

OQSourceScanner::OQSourceScanner(
    OQFilterList inclusions, OQFilterList exclusions, OQUserCredentials credentials, QStringList skippedFolders)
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
