#pragma once

#include <QByteArray>
#include <QString>

// Where the kernel places an open folder (its /proc/self/fd link). A restore notes the place of each
// folder it makes and compares it again right before it puts an entry there: a folder moved
// elsewhere meanwhile (by its owner, say) would otherwise take that entry out of the target.
class OQFolderPlace final {
public:
    // Empty when the kernel does not tell (no /proc, a path too long).
    static QByteArray of(int fd);
    // The place a folder named `name` has inside a folder placed at `parent`.
    static QByteArray childOf(const QByteArray& parent, const QByteArray& name);
    // Whether the folder is still where it was noted; true when nothing was noted.
    static bool isAt(int fd, const QByteArray& expected);
    // The failure of what was left to restore in a moved folder.
    static QString movedText();
};
