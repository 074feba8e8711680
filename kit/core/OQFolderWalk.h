#pragma once

#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFolderListing.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <sys/stat.h>
#include <vector>

// Walks the folder tree below a root, depth first: a folder's entries go to the visitor in listing
// order, then its sub-folders are walked in that order. What an entry is worth (counting it,
// recording it, entering it) is the visitor's to decide, entry by entry; how folders are reached is
// the walk's, one and the same for the client's tally and the service's scan, so that what the one
// counts and the other backs up cannot drift apart:
// - folders are opened relative to their parent and no link below the root is followed; kernel
//   pseudo file systems are not walked (OQFileSystemEntries);
// - a folder's sub-folders are walked only when its whole listing was read;
// - no recursion: the folders being walked are a stack on the heap, so a deep tree costs memory,
//   not the thread's stack, and folders more than MaximumDepth levels below the root are not entered;
// - a folder's descriptor stays open only while sub-folders of it wait for their turn, and at most
//   MaximumHeldFolders folders hold one at once: beyond that, the one farthest up gives its
//   descriptor back and is opened again, by name from the nearest folder still open, when its next
//   sub-folder's turn comes (it must still be the folder that was listed).
// One thread: the visitor is called on the thread that calls walk().
class OQFolderWalk final {
public:
    static constexpr int MaximumDepth = 1024;
    static constexpr std::size_t MaximumHeldFolders = 32;

    // The folder being listed: open at `fd` for the *at calls; its path (valid during the call) and
    // its attributes as its parent's listing fetched them (for the root, as the walk did).
    struct Folder {
        int fd;
        const QString& path;
        const struct statx& status;
    };

    // What the walk asks and tells. The hooks that do nothing are there for the visitors that need them.
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // Asked after each read of a listing, every `entriesBetweenStopChecks` entries within one, and
        // before a sub-folder is entered. Once it says so, the walk leaves every folder it is in.
        virtual bool stopRequested() = 0;
        // Before the folder's first entry.
        virtual void listing(const Folder&) { }
        // One entry of the folder, "." and ".." excepted: the name's bytes, NUL-terminated, and the
        // d_type (DT_UNKNOWN where the file system keeps none). True for a sub-folder to walk, with
        // `status` holding its attributes (at least STATX_TYPE and STATX_INO: a folder opened again
        // is checked against them).
        virtual bool entry(const Folder& folder, const char* name, unsigned char type, struct statx& status) = 0;
        // The folder's listing ended: complete, or cut short by a stop or by a failed read (`error`, its errno).
        virtual void listed(const Folder&, bool /*complete*/, int /*error*/) { }
        // Everything below the folder has been walked, or the walk stops.
        virtual void left(const QString& /*path*/) { }
        // A sub-folder that could not be opened (`error`, the errno).
        virtual void notEntered(const QString& /*path*/, int /*error*/) { }
        // A sub-folder more than MaximumDepth levels below the root.
        virtual void tooDeep(const QString& /*path*/) { }
        virtual void rootNotOpened(const QString& /*root*/, int /*error*/) { }
    };

    // `rootStatusMask`: the attributes the root's Folder carries. `listingBufferSize`: see OQFolderListing.
    OQFolderWalk(Visitor& visitor, unsigned rootStatusMask, quint32 entriesBetweenStopChecks,
        std::size_t listingBufferSize = OQFolderListing::DefaultBufferSize);
    ~OQFolderWalk();
    OQFolderWalk(const OQFolderWalk&) = delete;
    OQFolderWalk& operator=(const OQFolderWalk&) = delete;

    // Walks the folder at `root` (an absolute, clean path; a link there is followed) and all below it.
    void walk(const QString& root);

private:
    struct SubFolder {
        QByteArray name;
        struct statx status;
    };
    struct Frame;

    void enter(OQFileDescriptor folder, const struct statx& status, const QByteArray& name);
    void enterNextSubFolder();
    void leave();
    // The errno when the folder at `index` cannot be opened again as the folder it was.
    int reopen(std::size_t index);
    void hold(Frame& frame, OQFileDescriptor folder);
    void release(Frame& frame);
    void releaseFarthestUp();

    Visitor& _visitor;
    const unsigned _rootStatusMask;
    const quint32 _entriesBetweenStopChecks;
    OQFolderListing _listing;
    QString _root;
    // The path of the folder on top of the stack, extended and cut back in place.
    QString _path;
    std::vector<Frame> _frames;
    std::size_t _heldFolders = 0;
};
