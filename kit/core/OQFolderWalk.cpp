/*
 * Walks a folder tree depth first using an explicit vector of Frames instead of recursion. walk
 * opens and enters the root, then loops: if the top frame has sub-folders still due and no stop
 * was requested, it enters the next one, otherwise it leaves the top frame. _path grows and
 * shrinks in step with the stack. hold and release keep _heldFolders equal to the number of frames
 * with an open descriptor. releaseFarthestUp closes the root-most descriptors beyond the limit,
 * and reopen restores a closed one by name from the nearest open ancestor, checking that it is
 * still the same folder.
 */
#include "kit/core/OQFolderWalk.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQFileSystemEntries.h"

#include <cerrno>

using namespace OQFileSystemEntries;

namespace {

// These two fields are the ones isSameFolder compares and the ones statx must fill when a folder
// is reopened.
constexpr unsigned identityMask = STATX_TYPE | STATX_INO;

bool isSameFolder(const struct statx& one, const struct statx& other)
{
    // An inode number is unique only within one device, so the device is compared as well.
    return one.stx_ino == other.stx_ino && deviceOf(one) == deviceOf(other);
}

} // namespace

struct OQFolderWalk::Frame {
    OQFileDescriptor fd;
    struct statx status;
    // The folder's name in its parent; empty for the root.
    QByteArray name;
    // The length of _path once this folder's name was appended, i.e. its own path; leave() cuts
    // back to the new top frame's value.
    qsizetype pathLength = 0;
    std::vector<SubFolder> subFolders;
    std::size_t next = 0;
    // Sub-folders are recorded during a listing even when it is cut short, but this flag keeps
    // them from being walked.
    bool complete = false;

    bool hasSubFoldersToWalk() const { return complete && next < subFolders.size(); }
};

OQFolderWalk::OQFolderWalk(
    Visitor& visitor, unsigned rootStatusMask, quint32 entriesBetweenStopChecks, std::size_t listingBufferSize)
    : _visitor(visitor)
    , _rootStatusMask(rootStatusMask | identityMask)
    , _entriesBetweenStopChecks(entriesBetweenStopChecks)
    , _listing(listingBufferSize)
{
}

OQFolderWalk::~OQFolderWalk() = default;

void OQFolderWalk::walk(const QString& root)
{
    OQFileDescriptor folder = openRoot(root);
    if (!folder.isValid()) {
        _visitor.rootNotOpened(root, errno);
        return;
    }
    struct statx status;
    // On these two failures the walk returns without any visitor call.
    if (!statusOfFolder(folder.fd(), _rootStatusMask, status) || isPseudoFileSystem(folder.fd()))
        return;
    _root = root;
    _path = root;
    enter(std::move(folder), status, QByteArray());
    // Each pass either pushes one frame or pops one. After a stop is requested, only leave() runs,
    // so left() is called for every folder still on the stack.
    while (!_frames.empty()) {
        if (_frames.back().hasSubFoldersToWalk() && !_visitor.stopRequested())
            enterNextSubFolder();
        else
            leave();
    }
}

void OQFolderWalk::enter(OQFileDescriptor folder, const struct statx& status, const QByteArray& name)
{
    // The frame is pushed with no descriptor, and hold() then gives it one so that _heldFolders
    // counts it. `frame` is taken after push_back because the push may move the vector.
    _frames.push_back({ OQFileDescriptor(-1), status, name, _path.size(), {}, 0, false });
    Frame& frame = _frames.back();
    hold(frame, std::move(folder));
    const Folder shown { frame.fd.fd(), _path, frame.status };
    _visitor.listing(shown);
    quint32 entriesInBatch = 0;
    struct statx entryStatus;
    const OQFolderListing::Result listed = _listing.list(
        frame.fd.fd(),
        [&](const char* entryName, unsigned char type) {
            // A stop check is made before every (N+1)-th entry. For example, with N = 3 the checks
            // come before the 4th, 7th and 10th entries.
            if (entriesInBatch == _entriesBetweenStopChecks) {
                if (_visitor.stopRequested())
                    return false;
                entriesInBatch = 0;
            }
            ++entriesInBatch;
            // The visitor fills entryStatus, which is reused across entries; it is copied into
            // subFolders only when the entry is to be walked.
            if (_visitor.entry(shown, entryName, type, entryStatus))
                frame.subFolders.push_back({ QByteArray(entryName), entryStatus });
            return true;
        },
        [this] { return !_visitor.stopRequested(); });
    frame.complete = listed.complete;
    _visitor.listed(shown, listed.complete, listed.error);
    // The descriptor is kept only while sub-folders are due, and the count is then trimmed.
    // Otherwise the descriptor is closed at once.
    if (frame.hasSubFoldersToWalk())
        releaseFarthestUp();
    else
        release(frame);
}

void OQFolderWalk::enterNextSubFolder()
{
    const std::size_t index = _frames.size() - 1;
    Frame& parent = _frames[index];
    // Copies: entering the sub-folder grows the stack, which may move the parent.
    const QByteArray name = parent.subFolders[parent.next].name;
    const struct statx status = parent.subFolders[parent.next].status;
    // The index is advanced before entering the child, so that when the child is left the walk
    // resumes at the following sibling.
    ++parent.next;
    const qsizetype parentLength = _path.size();
    // Avoids a doubled slash when the parent's path already ends in one, e.g. a root of "/".
    if (!_path.endsWith(QLatin1Char('/')))
        _path += QLatin1Char('/');
    _path += OQFileNameCodec::decodeName(name);

    OQFileDescriptor child(-1);
    int error = 0;
    // `index` is the parent's depth, with the root at 0. With MaximumDepth 1024, a child at depth
    // 1025 is reported and not opened.
    if (index + 1 > std::size_t(MaximumDepth)) {
        _visitor.tooDeep(_path);
    } else if (!parent.fd.isValid() && (error = reopen(index)) != 0) {
        _visitor.notEntered(_path, error);
    } else {
        child = openSubFolder(parent.fd.fd(), name.constData());
        if (!child.isValid())
            _visitor.notEntered(_path, errno);
        else if (leadsOntoPseudoFileSystem(child.fd(), deviceOf(status), deviceOf(parent.status)))
            child = OQFileDescriptor(-1);
    }
    // If this was the parent's last due sub-folder, its descriptor is closed before descending, so
    // it is not held while the child is walked.
    if (!parent.hasSubFoldersToWalk())
        release(parent);
    if (child.isValid())
        return enter(std::move(child), status, name);
    // Only reached when no child was entered; _path goes back to the parent's path.
    _path.truncate(parentLength);
}

void OQFolderWalk::leave()
{
    // _path is still the leaving folder's own path at this point.
    _visitor.left(_path);
    release(_frames.back());
    _frames.pop_back();
    if (!_frames.empty())
        _path.truncate(_frames.back().pathLength);
}

int OQFolderWalk::reopen(std::size_t index)
{
    std::size_t from = index;
    // Moves up to the first frame of the unbroken run of closed frames ending at `index`; if that
    // run reaches the root, it is reopened by path.
    while (from > 0 && !_frames[from - 1].fd.isValid())
        --from;
    OQFileDescriptor folder(-1);
    for (std::size_t at = from; at <= index; ++at) {
        if (at == 0)
            folder = openRoot(_root);
        else
            folder = openSubFolder(at == from ? _frames[at - 1].fd.fd() : folder.fd(), _frames[at].name.constData());
        struct statx status;
        if (!folder.isValid() || !statusOfFolder(folder.fd(), identityMask, status))
            return errno;
        // Something else now stands where the folder was listed: what it held is not walked.
        if (!isSameFolder(status, _frames[at].status))
            return ENOENT;
    }
    // Only the target frame keeps the descriptor; the intermediate folders opened on the way hold
    // none.
    hold(_frames[index], std::move(folder));
    releaseFarthestUp();
    return 0;
}

void OQFolderWalk::hold(Frame& frame, OQFileDescriptor folder)
{
    // Releasing first keeps a frame from being counted twice when it is given a new descriptor.
    release(frame);
    frame.fd = std::move(folder);
    ++_heldFolders;
}

void OQFolderWalk::release(Frame& frame)
{
    if (!frame.fd.isValid())
        return;
    frame.fd = OQFileDescriptor(-1);
    --_heldFolders;
}

void OQFolderWalk::releaseFarthestUp()
{
    // The folders farthest up have their next turn last.
    for (Frame& frame : _frames) {
        if (_heldFolders <= MaximumHeldFolders)
            return;
        release(frame);
    }
}
