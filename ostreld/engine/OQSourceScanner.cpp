/*
 * Implements the source scan on top of OQFolderWalk: scan builds one Walk and walks each root
 * derived from the active inclusions, checking for a stop between roots. The Walk receives the
 * folder walk's callbacks. listing resets the per-folder state. entry sorts each entry:
 * sub-folders are noted to be walked, while other entries are filtered, checked for read
 * permission, turned into an Entry and appended to TakenEntries. listed then hands the whole
 * folder to the visitor. Exclusion rules are applied before inclusions, and permissions are judged
 * from the statx mode and ids with the owner's credentials. TakenEntries packs the kept names into
 * one byte buffer with end offsets and decodes a name only on request.
 */
#include "ostreld/engine/OQSourceScanner.h"

#include "kit/core/OQExclusionRules.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"
#include "kit/core/OQFolderWalk.h"
#include "kit/core/OQPathUtils.h"
#include "ostreld/engine/OQSystemError.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The statx fields requested for every entry; entryFrom copies its attributes from exactly these.
constexpr unsigned statxMask
    = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
// progress is reported after every 512th entry whose status was read, counting folders and entries
// later rejected alike.
constexpr quint64 progressEvery = 512;
// The stop request (a pause, the plan's removal) is looked at within a large folder too.
constexpr quint32 entriesBetweenStopChecks = 512;

using namespace OQFileSystemEntries;

qint64 nanoseconds(const statx_timestamp& time)
{
    // Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2000000005.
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
    // Devices, sockets and any other type all become Other.
    return OQEntryKind::Other;
}

OQSourceScanner::Entry entryFrom(const struct statx& status)
{
    OQSourceScanner::Entry entry;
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

// What the scan makes of each entry of the walk: the entries the filters take, with the attributes
// the catalog compares, and the refusals the run reports.
class OQSourceScanner::Walk final : public OQFolderWalk::Visitor {
public:
    Walk(const OQSourceScanner& scanner, OQSourceScanner::Visitor& visitor)
        : _scanner(scanner)
        , _visitor(visitor)
        , _walk(*this, statxMask, entriesBetweenStopChecks)
        , _activeInclusions(scanner.activeInclusions())
        , _exclusionRules(scanner._exclusions, _activeInclusions)
    {
        // Every entry judged through _item counts as a file; a folder itself is judged through a
        // separate item in folderIsTaken.
        _item.setIsFile(true);
    }

    void scanRoot(const QString& root)
    {
        // A root lying inside a skipped folder is not walked, and nothing is reported for it.
        if (!isSkipped(root))
            _walk.walk(root);
    }

private:
    bool isSkipped(const QString& path) const
    {
        // Skipped folders were cleaned in the constructor, so the path is compared against
        // normalised forms.
        for (const QString& skipped : _scanner._skippedFolders) {
            if (OQPathUtils::cleanPathIsInsideFolder(path, skipped))
                return true;
        }
        return false;
    }

    bool stopRequested() override { return _visitor.stopRequested(); }

    void rootNotOpened(const QString& root, int error) override
    {
        // A root that is absent or is not a folder is reported as missing; any other error is
        // reported as a refusal.
        if (error == ENOENT || error == ENOTDIR)
            _visitor.rootMissing(root);
        else
            _visitor.refused(root, OQSystemError::text(error));
    }

    void listing(const OQFolderWalk::Folder& folder) override
    {
        // The parent is set once per folder, and each entry only changes the name; the lists are
        // cleared because the same ones serve every folder.
        _item.setParent(folder.path);
        _taken.clear();
        _subFolders.clear();
    }

    bool entry(
        const OQFolderWalk::Folder& folder, const char* fileSystemName, unsigned char, struct statx& status) override
    {
        // An entry whose status cannot be read is passed over without any report.
        if (!statusOf(folder.fd, fileSystemName, statxMask, status))
            return false;
        if (++_scanned % progressEvery == 0)
            _visitor.progress(_scanned);
        _item.setFileSystemName(fileSystemName);
        // Sub-folders are not filtered: they are walked whenever they are not skipped and may be
        // searched. Only this branch returns true; every other entry returns false once handled.
        if (S_ISDIR(status.stx_mode)) {
            const QString& path = _item.path();
            if (isSkipped(path))
                return false;
            if (!_scanner._credentials.maySearch(status.stx_mode, status.stx_uid, status.stx_gid)) {
                _visitor.refused(path, QStringLiteral("The folder cannot be opened: permission denied"));
                return false;
            }
            _subFolders.append(_item.name());
            return true;
        }
        // The reused item gets this entry's attributes before the filters judge it, so no values
        // from the previous entry remain.
        setItemAttributes(_item, status);
        if (!accepts(_item))
            return false;
        if (!_scanner._credentials.mayRead(status.stx_mode, status.stx_uid, status.stx_gid)) {
            _visitor.refused(_item.path(), QStringLiteral("The file cannot be read: permission denied"));
            return false;
        }
        Entry entry = entryFrom(status);
        if (entry.kind == OQEntryKind::SymbolicLink) {
            // Buffer of the reported link size plus one, at least two bytes: a 10-byte target gets
            // 11. A read that fills all 11 means the target grew since statx, so the link is
            // refused instead of truncated.
            QByteArray target(qsizetype(std::max<quint64>(status.stx_size, 1) + 1), Qt::Uninitialized);
            const ssize_t n = readlinkat(folder.fd, fileSystemName, target.data(), std::size_t(target.size()));
            if (n < 0 || n >= target.size()) {
                _visitor.refused(_item.path(), QStringLiteral("The link cannot be read"));
                return false;
            }
            entry.link = OQFileNameCodec::decodeName(QByteArrayView(target.constData(), n));
        }
        // The name is stored as the raw file-system bytes, and returning false keeps the walk from
        // entering anything here.
        _taken.append(entry, QByteArrayView(fileSystemName));
        return false;
    }

    void listed(const OQFolderWalk::Folder& folder, bool complete, int error) override
    {
        // A listing error is reported, yet the folder is still passed on with what was taken;
        // `complete` tells the visitor it was cut short.
        if (error != 0)
            _visitor.refused(folder.path, OQSystemError::text(error));
        // The folder's own attributes come from its statx result, and its name is the last
        // component of its path.
        Entry self = entryFrom(folder.status);
        self.name = lastComponent(folder.path);
        _visitor.folderListed(folder.path, self, folderIsTaken(folder.path, self), _taken, _subFolders, complete);
    }

    void left(const QString& path) override { _visitor.folderLeft(path); }

    void notEntered(const QString& path, int error) override { _visitor.refused(path, OQSystemError::text(error)); }

    void tooDeep(const QString& path) override
    {
        _visitor.refused(path,
            QStringLiteral("The folder lies more than %1 folders deep and is not backed up")
                .arg(OQFolderWalk::MaximumDepth));
    }

    bool accepts(const OQBackupFilterItem& item) const
    {
        if (_exclusionRules.excludes(item))
            return false;
        for (const OQFilterPtr& inclusion : _activeInclusions) {
            // An item is taken when any active inclusion accepts it; with no active inclusion,
            // nothing is taken.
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
        // For a folder, only the name, parent, mode and owners are given to the filters.
        item.setPOSIXPermissions(static_cast<quint16>(self.mode));
        item.setUid(self.uid);
        item.setGid(self.gid);
        return accepts(item);
    }

    const OQSourceScanner& _scanner;
    OQSourceScanner::Visitor& _visitor;
    OQFolderWalk _walk;
    const OQFilterList _activeInclusions;
    const OQExclusionRules _exclusionRules;
    OQBackupFilterItem _item;
    // What the folder being listed holds: the entries taken, and the names of the sub-folders to walk.
    TakenEntries _taken;
    QStringList _subFolders;
    quint64 _scanned = 0;
};

QByteArrayView OQSourceScanner::TakenEntries::fileSystemName(qsizetype index) const
{
    // Names lie end to end: with "ab" and "cde", _names is "abcde" and _nameEnds is {2, 5}, so
    // index 1 slices 3 bytes from offset 2.
    const qsizetype start = index > 0 ? _nameEnds[index - 1] : 0;
    return QByteArrayView(_names).sliced(start, _nameEnds[index] - start);
}

OQSourceScanner::Entry OQSourceScanner::TakenEntries::entry(qsizetype index) const
{
    Entry entry = _entries[index];
    // The name is decoded anew on each call; attributes() skips the decoding.
    entry.name = OQFileNameCodec::decodeName(fileSystemName(index));
    return entry;
}

void OQSourceScanner::TakenEntries::clear()
{
    _entries.clear();
    _nameEnds.clear();
    // The length is set to zero so that the same buffer holds the next folder's names.
    _names.resize(0);
}

void OQSourceScanner::TakenEntries::append(const Entry& attributes, QByteArrayView fileSystemName)
{
    _entries.append(attributes);
    _names.append(fileSystemName);
    _nameEnds.append(_names.size());
}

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

OQFilterList OQSourceScanner::activeInclusions() const
{
    OQFilterList active;
    for (const OQFilterPtr& inclusion : _inclusions) {
        // Inactive inclusions neither supply roots nor accept entries.
        if (inclusion->isActive())
            active.append(inclusion);
    }
    return active;
}

QStringList OQSourceScanner::roots() const
{
    // The roots are the merged root folders of the active inclusions only.
    return OQPathUtils::unionOnRootDirectoriesOfFilters(activeInclusions(), false);
}

void OQSourceScanner::scan(Visitor& visitor)
{
    Walk walk(*this, visitor);
    for (const QString& root : roots()) {
        // Checked between roots; within a root, the walk asks stopRequested itself.
        if (visitor.stopRequested())
            break;
        walk.scanRoot(root);
    }
}
