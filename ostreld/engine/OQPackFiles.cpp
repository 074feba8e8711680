/*
 * Writes, reads and garbage-collects pack files. OQPackWriter gathers appended bytes in a 4 MiB
 * aligned buffer and creates a randomly named temporary file on the first append. It writes each
 * full buffer with pwrite; on seal it pads, truncates, fsyncs, renames the file to <folder>/<first
 * two hex digits>/<name>.pack and syncs that folder. OQPackReader's open places it on an object's
 * byte range, and read serves bytes from a buffer filled either by pread on a cached descriptor or
 * by ranged gets from a storage back-end. OQPackCollector keeps a mark file in the packs folder
 * and, while the mark exists, deletes every pack that no catalog object names, either locally or
 * on the back-end.
 */
#include "ostreld/engine/OQPackFiles.h"

#include "kit/core/OQFileDescriptor.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQStorageBackend.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreFile.h"
#include "ostreld/engine/OQStoreNames.h"
#include "platform/OQException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Largest range one fill asks for (1 MiB); it is smaller when fewer bytes of the object remain.
constexpr qsizetype readBufferSize = 1 << 20;
// 2 MiB is the alignment of the write buffer; the assertion keeps the buffer a whole number of
// these pages, so madvise covers it exactly and aligned_alloc gets a size that is a multiple of
// the alignment.
constexpr std::size_t hugePageSize = std::size_t(2) << 20;
static_assert(OQPackWriter::bufferSize % hugePageSize == 0);
const QString packSuffix = QStringLiteral(".pack");
const QString temporarySuffix = QStringLiteral(".tmp");
// Name of the mark file inside the packs folder; collect checks only whether it exists, never what
// it holds.
const QString unsettledMark = QStringLiteral("unsettled");

// Fsyncs a directory so that entries created, renamed or removed in it survive a crash;
// O_DIRECTORY makes the open fail on anything that is not a directory, and either failure raises
// with errno.
void syncFolder(const QString& folder)
{
    const OQFileDescriptor file(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.isValid())
        OQStoreErrors::raise(errno, QStringLiteral("Cannot open %1").arg(folder));
    if (::fsync(file.fd()) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write %1 to disk").arg(folder));
}

void makeFolder(const QString& folder)
{
    // Several threads make packs at once: one that finds the folder made must not seal a pack in it
    // before the folder itself is on disk.
    static std::mutex making;
    const std::lock_guard lock(making);
    // Only the thread whose mkdir actually created the folder syncs the parent; the mutex makes a
    // thread that then gets EEXIST wait until that sync is done.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
        syncFolder(QFileInfo(folder).absolutePath());
        return;
    }
    // EEXIST means an earlier run or another thread made the folder, which is fine; any other
    // errno raises.
    if (errno != EEXIST)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create %1").arg(folder));
}

} // namespace

OQPackWriter::OQPackWriter(QString packsFolder)
    : _packsFolder(std::move(packsFolder))
{
    // 16 random bytes, hex-encoded into the 32 lowercase hex digits that isPackName expects;
    // should a name clash anyway, O_EXCL in open fails rather than overwriting.
    unsigned char name[16];
    randombytes_buf(name, sizeof name);
    _name = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(name), sizeof name).toHex());
}

OQPackWriter::~OQPackWriter()
{
    // After seal, _fd is -1, so this does nothing; otherwise the temporary file is closed and
    // unlinked.
    discard();
}

void OQPackWriter::removeLeftovers(const QString& packsFolder)
{
    // Matches every *.tmp file at any depth, hidden ones included, and ignores failed removals; a
    // writer still open in the folder would lose its temporary file too.
    QDirIterator it(
        packsFolder, { QLatin1Char('*') + temporarySuffix }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

QString OQPackReader::pathOf(const QString& packsFolder, const QString& pack)
{
    // For pack "ab" followed by 30 more digits in "/s/packs", this gives "/s/packs/ab/<the 32
    // digits>.pack"; the name itself is not checked here.
    return packsFolder + QLatin1Char('/') + pack.left(2) + QLatin1Char('/') + pack + packSuffix;
}

void OQPackWriter::open()
{
    // Both the packs folder and the two-digit subfolder exist, with their parents synced, before
    // the file is created in them.
    makeFolder(_packsFolder);
    makeFolder(_packsFolder + QLatin1Char('/') + _name.left(2));
    _temporaryPath = QFile::encodeName(OQPackReader::pathOf(_packsFolder, _name) + temporarySuffix);
    // O_EXCL fails with EEXIST rather than reusing a file of the same name.
    _fd = ::open(_temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (_fd < 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot create a pack in %1").arg(_packsFolder));
    // File systems without direct I/O (tmpfs, some network and FUSE ones) refuse the flag here.
    const int flags = ::fcntl(_fd, F_GETFL);
    // A failed F_GETFL or F_SETFL only leaves the file on buffered I/O; it is not an error.
    _direct = flags >= 0 && ::fcntl(_fd, F_SETFL, flags | O_DIRECT) == 0;
    // Aligned to a huge page and marked for them: a pack's buffer is fresh memory, and filling it a
    // small page at a time costs a fault per 4 KiB, a few percent of a first backup.
    _buffer.reset(static_cast<char*>(std::aligned_alloc(hugePageSize, bufferSize)));
    if (!_buffer)
        throw std::bad_alloc();
    ::madvise(_buffer.get(), bufferSize, MADV_HUGEPAGE);
}

void OQPackWriter::append(const char* data, std::size_t length)
{
    // An empty append creates no file, so a writer that is never given bytes leaves nothing to
    // seal or remove.
    if (length == 0)
        return;
    if (_fd < 0)
        open();
    while (length > 0) {
        // With 3 MiB buffered and 2 MiB appended, 1 MiB fills the buffer, which is written out;
        // the other 1 MiB starts the next buffer.
        const std::size_t take = std::min(length, bufferSize - _buffered);
        std::memcpy(_buffer.get() + _buffered, data, take);
        _buffered += take;
        data += take;
        length -= take;
        // Only full buffers are written here, so every direct write before seal starts and ends on
        // a 4 MiB boundary; the partial tail waits for seal.
        if (_buffered == bufferSize)
            write(bufferSize);
    }
}

// Writes the first `length` bytes of the buffer at the end of the file. Direct writes take whole
// aligned blocks; one the file system refuses after all is written again through the cache.
void OQPackWriter::write(std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        // Writes at _written, the logical end of the file, so a retry after a short write lands
        // right after the bytes already written.
        const ssize_t n = ::pwrite(_fd, _buffer.get() + done, length - done, off_t(_written));
        // EINVAL with O_DIRECT on means the file system refused the alignment or size. Direct I/O
        // is then turned off for the rest of the pack and the same chunk is retried through the
        // cache; if the flag cannot be cleared, the EINVAL falls through and raises.
        if (n < 0 && errno == EINVAL && _direct) {
            const int flags = ::fcntl(_fd, F_GETFL);
            _direct = false;
            if (flags >= 0 && ::fcntl(_fd, F_SETFL, flags & ~O_DIRECT) == 0)
                continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes makes no progress; it is raised as ENOSPC so the loop cannot spin.
        if (n <= 0)
            OQStoreErrors::raise(n < 0 ? errno : ENOSPC, QStringLiteral("Cannot write a pack in %1").arg(_packsFolder));
        if (!_direct)
            ::sync_file_range(_fd, off_t(_written), n, SYNC_FILE_RANGE_WRITE);
        done += std::size_t(n);
        _written += n;
    }
    // The whole first `length` bytes have gone out; callers pass either bufferSize or the padded
    // tail, so the buffer restarts empty.
    _buffered = 0;
}

void OQPackWriter::seal()
{
    if (_fd < 0)
        return;
    // The true length, taken before padding pushes _written past it.
    const qint64 total = size();
    if (_buffered > 0) {
        std::size_t length = _buffered;
        if (_direct) {
            // Rounds up to whole blocks: 5000 buffered bytes become 8192, and the 3192 extra bytes
            // are zeroed.
            length = (_buffered + blockSize - 1) / blockSize * blockSize;
            std::memset(_buffer.get() + _buffered, 0, length - _buffered);
        }
        write(length);
    }
    // The last block was padded to be written directly.
    if (_written > total && ::ftruncate(_fd, total) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write a pack in %1").arg(_packsFolder));
    _written = total;
    // The data must be on disk before the file appears under its final name; otherwise a crash
    // could leave a named pack that is incomplete.
    if (::fsync(_fd) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write a pack in %1 to disk").arg(_packsFolder));
    ::close(_fd);
    _fd = -1;
    _buffer.reset();
    const QString finalPath = OQPackReader::pathOf(_packsFolder, _name);
    if (::rename(_temporaryPath.constData(), QFile::encodeName(finalPath).constData()) != 0)
        OQStoreErrors::raise(errno, QStringLiteral("Cannot name the pack %1").arg(finalPath));
    // Syncs the subfolder so that the rename itself survives a crash; only after this may the
    // catalog name the pack.
    syncFolder(QFileInfo(finalPath).absolutePath());
    _temporaryPath.clear();
}

void OQPackWriter::discard()
{
    // Nothing to remove when the file was never created or was already sealed.
    if (_fd < 0)
        return;
    ::close(_fd);
    _fd = -1;
    ::unlink(_temporaryPath.constData());
    _temporaryPath.clear();
    _buffer.reset();
    _buffered = 0;
}

// A null backend means the packs are in the local folder; remotePacksFolder is used only with a
// backend.
OQPackCollector::OQPackCollector(QString packsFolder, OQStorageBackend* backend, QString remotePacksFolder)
    : _packsFolder(std::move(packsFolder))
    , _backend(backend)
    , _remotePacksFolder(std::move(remotePacksFolder))
{
}

// Whatever the server lists, only names of the packs' own form are removed.
int OQPackCollector::collectRemote(const QSet<QString>& named)
{
    int removed = 0;
    for (const OQStorageBackend::Entry& sub : _backend->list(_remotePacksFolder)) {
        // Only enters two-character folders whose name, padded with zeros to 32 characters, passes
        // isPackName, which means two lowercase hex digits.
        if (!sub.isFolder || sub.name.size() != 2 || !OQPackReader::isPackName(sub.name + QString(30, u'0')))
            continue;
        const QString folder = OQStoreNames::join(_remotePacksFolder, sub.name);
        for (const OQStorageBackend::Entry& file : _backend->list(folder)) {
            if (file.isFolder || !file.name.endsWith(packSuffix))
                continue;
            const QString name = file.name.chopped(packSuffix.size());
            // A file is removed only if its name is a pack name, it sits in the folder of its
            // first two digits, and no catalog object names it.
            if (!OQPackReader::isPackName(name) || name.left(2) != sub.name || named.contains(name))
                continue;
            _backend->remove(OQStoreNames::join(folder, file.name));
            ++removed;
        }
    }
    return removed;
}

QString OQPackCollector::markPath() const
{
    return _packsFolder + QLatin1Char('/') + unsettledMark;
}

int OQPackCollector::collect(OQCatalog& catalog)
{
    // Without the mark, the last run settled and left no unnamed packs, so the catalog is not even
    // walked.
    if (!QFileInfo::exists(markPath()))
        return 0;
    // Set so that markUnsettled later in this run does not recreate the mark, which still exists,
    // and so that markSettled removes it.
    _marked = true;
    QSet<QString> named;
    // Gathers the pack of every catalog object; the lambda returns true to keep the walk going.
    catalog.forEachObject([&](const QByteArray&, const OQObjectLocation& location) {
        named.insert(location.pack);
        return true;
    });
    // With a back-end, the local folder is not scanned; only the mark is kept locally.
    if (_backend)
        return collectRemote(named);
    int removed = 0;
    QSet<QString> changedFolders;
    const QDir packs(_packsFolder);
    // Hidden folders are listed too; a folder that is not a pack's two-digit prefix matches no
    // file's name and so loses nothing.
    for (const QString& sub : packs.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QDir folder(packs.filePath(sub));
        for (const QString& file : folder.entryList({ QLatin1Char('*') + packSuffix }, QDir::Files | QDir::Hidden)) {
            const QString name = file.chopped(packSuffix.size());
            if (!OQPackReader::isPackName(name) || name.left(2) != sub || named.contains(name))
                continue;
            const QString path = folder.filePath(file);
            // A failed unlink raises; earlier removals stay done, and the mark stays, so the next
            // run tries again.
            if (::unlink(QFile::encodeName(path).constData()) != 0)
                OQStoreErrors::raise(errno, QStringLiteral("Cannot remove the pack %1").arg(path));
            changedFolders.insert(folder.path());
            ++removed;
        }
    }
    // Removed for good before the mark may go.
    for (const QString& folder : std::as_const(changedFolders))
        syncFolder(folder);
    return removed;
}

// Does nothing when the mark is already known to exist, whether this run made it or collect found
// it.
void OQPackCollector::markUnsettled()
{
    if (_marked)
        return;
    makeFolder(_packsFolder);
    // O_CREAT without O_EXCL or O_TRUNC accepts an existing mark, and O_NOFOLLOW refuses a symlink
    // in its place; the descriptor closes at once, because only the entry matters.
    if (!OQFileDescriptor(
            ::open(QFile::encodeName(markPath()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
             .isValid())
        OQStoreErrors::raise(errno, QStringLiteral("Cannot write in %1").arg(_packsFolder));
    // Syncing the folder makes the mark's entry durable before any pack is sealed.
    syncFolder(_packsFolder);
    _marked = true;
}

void OQPackCollector::markSettled()
{
    if (!_marked)
        return;
    // Should this not reach the disk, the next run looks for unnamed packs in vain: harmless.
    ::unlink(QFile::encodeName(markPath()).constData());
    _marked = false;
}

OQPackReader::OQPackReader(QString packsFolder)
    : _packsFolder(std::move(packsFolder))
{
}

OQPackReader::OQPackReader(OQStorageBackend& backend, QString packsFolder)
    : _backend(&backend)
    , _packsFolder(std::move(packsFolder))
{
}

OQPackReader::~OQPackReader()
{
    if (_fd >= 0)
        ::close(_fd);
}

std::unique_ptr<OQPackReader> OQPackReader::sibling() const
{
    // A sibling gets its own descriptor, position and buffer, because all of a reader's read state
    // belongs to the one object it is placed on.
    OQAssert(isLocal());
    return std::make_unique<OQPackReader>(_packsFolder);
}

bool OQPackReader::isPackName(const QString& pack)
{
    // Exactly 32 lowercase hex digits; uppercase is refused, so only the names a writer makes
    // pass.
    if (pack.size() != 32)
        return false;
    return std::all_of(
        pack.cbegin(), pack.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

bool OQPackReader::open(const QString& pack, qint64 offset, qint64 length)
{
    _error.clear();
    if (!isPackName(pack) || offset < 0 || length < 0)
        return false;
    if (_backend) {
        // A server is asked for the ranges themselves: one that runs past the pack's end is refused then.
        _openPack = pack;
        // The largest value lets the check below pass any non-negative range; the server answers
        // for the real end of the pack.
        _packSize = std::numeric_limits<qint64>::max();
    } else if (pack != _openPack) {
        // A local reader keeps one pack open, so reading several objects of the same pack costs a
        // single open and fstat.
        if (_fd >= 0)
            ::close(_fd);
        // Cleared before opening, so a failed open leaves the reader with no pack rather than the
        // previous one.
        _fd = -1;
        _openPack.clear();
        OQFileDescriptor file = OQStoreFile::open(pathOf(_packsFolder, pack));
        struct stat status { };
        if (!file.isValid() || ::fstat(file.fd(), &status) != 0)
            return false;
        // The reader now owns the descriptor, and closes it on the next change of pack or in the
        // destructor.
        _fd = file.release();
        _openPack = pack;
        _packSize = status.st_size;
    }
    // Compared by subtraction: a location a catalog's editor chose can be near the largest values.
    if (offset > _packSize || length > _packSize - offset) {
        _position = _end = 0;
        return false;
    }
    // The range passed the check; for example, in a 1000-byte pack, offset 900 with length 200
    // would have been refused because 200 > 100.
    _position = offset;
    _end = offset + length;
    // Dropped because its bytes may belong to another object or pack; the first read fills again
    // from the offset.
    _buffer.clear();
    _bufferStart = offset;
    return true;
}

bool OQPackReader::fill(qint64 wanted)
{
    // Only fill sets error(); read passes false straight on, so the reason reaches the caller.
    if (_backend) {
        try {
            // Asks the server for exactly `wanted` bytes from _position of the pack, using the
            // same path as a local reader would.
            QByteArray bytes = _backend->get(pathOf(_packsFolder, _openPack), _position, wanted);
            // Held to the range asked for, whatever the back-end let through.
            if (bytes.size() != wanted) {
                _error = QStringLiteral("the server answered %1 bytes for %2").arg(bytes.size()).arg(wanted);
                return false;
            }
            _buffer = std::move(bytes);
        } catch (const OQException& exception) {
            // A server away is no damage of the pack: whoever reads hears of it.
            if (exception.name() == OQStoreErrors::DestinationGone)
                throw;
            _error = exception.reason();
            return false;
        }
        _bufferStart = _position;
        return true;
    }
    // Locally a short pread is accepted: the buffer shrinks to what came back, and read loops to
    // fill again.
    _buffer.resize(qsizetype(wanted));
    ssize_t n = 0;
    do {
        n = ::pread(_fd, _buffer.data(), std::size_t(wanted), _position);
    } while (n < 0 && errno == EINTR);
    // Zero means the file ended before the object did.
    if (n <= 0)
        return false;
    _buffer.resize(qsizetype(n));
    _bufferStart = _position;
    return true;
}

bool OQPackReader::read(char* data, std::size_t length)
{
    // Fails when no pack is open or when more is asked for than remains of the object, so reads
    // never go past _end.
    if ((_fd < 0 && !_backend) || _openPack.isEmpty() || length > std::size_t(_end - _position))
        return false;
    while (length > 0) {
        // Bytes of the buffer at or after _position; this is zero or negative when the buffer is
        // empty or lies wholly before _position.
        const qint64 inBuffer = _bufferStart + _buffer.size() - _position;
        if (inBuffer <= 0) {
            // Fills at most 1 MiB and never past the object's end, so a 300-byte object costs one
            // 300-byte read.
            if (!fill(std::min<qint64>(readBufferSize, _end - _position)))
                return false;
            // Loops to recompute inBuffer from the new buffer.
            continue;
        }
        const std::size_t take = std::min<std::size_t>(length, std::size_t(inBuffer));
        std::memcpy(data, _buffer.constData() + (_position - _bufferStart), take);
        data += take;
        length -= take;
        _position += qint64(take);
    }
    return true;
}
