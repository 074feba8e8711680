#include "kit/core/OQFolderWalk.h"

#include "kit/core/OQFileSystemEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    const std::filesystem::directory_iterator listing("/proc/self/fd");
    return int(std::distance(std::filesystem::begin(listing), std::filesystem::end(listing)));
}

QString repeated(const QString& root, const QString& step, int times)
{
    QString path = root;
    for (int level = 0; level < times; ++level)
        path += step;
    return path;
}

// Writes down what the walk tells, and answers every entry the test chooses as a sub-folder to walk.
class Recorder final : public OQFolderWalk::Visitor {
public:
    // By default the folders are walked; with `everyEntry`, files and links are handed back too.
    explicit Recorder(bool everyEntry = false)
        : _everyEntry(everyEntry)
    {
    }

    bool stopRequested() override { return false; }
    void listing(const OQFolderWalk::Folder& folder) override
    {
        events.append(QStringLiteral("listing ") + folder.path);
        ++listings;
        mostOpenDescriptors = std::max(mostOpenDescriptors, openDescriptors());
        if (onListing)
            onListing(folder);
    }
    bool entry(const OQFolderWalk::Folder& folder, const char* name, unsigned char, struct statx& status) override
    {
        entries.append(QString::fromUtf8(name));
        if (!OQFileSystemEntries::statusOf(folder.fd, name, STATX_TYPE | STATX_INO, status))
            return false;
        const bool walked = _everyEntry || S_ISDIR(status.stx_mode);
        if (walked)
            answered.append(OQFileSystemEntries::childPath(folder.path, QString::fromUtf8(name)));
        return walked;
    }
    void listed(const OQFolderWalk::Folder& folder, bool complete, int) override
    {
        events.append(QStringLiteral("listed ") + folder.path);
        EXPECT_TRUE(complete);
    }
    void left(const QString& path) override { events.append(QStringLiteral("left ") + path); }
    void notEntered(const QString& path, int error) override { notEnteredErrors.insert(path, error); }
    void tooDeep(const QString& path) override { tooDeepPaths.append(path); }

    QStringList events;
    QStringList entries;
    QStringList answered;
    QHash<QString, int> notEnteredErrors;
    QStringList tooDeepPaths;
    int listings = 0;
    int mostOpenDescriptors = 0;
    std::function<void(const OQFolderWalk::Folder&)> onListing;

private:
    bool _everyEntry;
};

class OQFolderWalkTest : public testing::Test {
protected:
    QString path(const QString& relative) const { return _folder.filePath(relative); }
    QByteArray encoded(const QString& relative) const { return QFile::encodeName(path(relative)); }

    void makeFolder(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFile(const QString& relative) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // "root" and `leafyLevels` folders "d" below it, each level with four empty folders beside the
    // next: most levels still have folders to walk when the walk goes down.
    static constexpr int leafyLevels = 80;
    void makeLeafyTree() const
    {
        QString level = QStringLiteral("root");
        for (int depth = 0; depth < leafyLevels; ++depth) {
            for (int leaf = 0; leaf < 4; ++leaf)
                makeFolder(level + QStringLiteral("/leaf%1").arg(leaf));
            level += QStringLiteral("/d");
        }
        makeFolder(level);
    }

    void walk(Recorder& recorder, const QString& root) const
    {
        OQFolderWalk walk(recorder, STATX_TYPE, 1000);
        walk.walk(root);
    }

    // Memory where there is a file system in it: on a disk that discards freed blocks at once,
    // removing thousands of folders takes many seconds.
    static QString folderTemplate()
    {
        const QString shared = QStringLiteral("/dev/shm");
        return (QFileInfo(shared).isDir() && QFileInfo(shared).isWritable() ? shared : QDir::tempPath())
            + QStringLiteral("/oq-walk-XXXXXX");
    }

    QTemporaryDir _folder { folderTemplate() };
};

// A folder nested far below the root, made and removed one level at a time relative to the level
// above, since its path is longer than any path the system takes.
class DeepFolder final {
public:
    DeepFolder(const QByteArray& root, int levels)
        : _root(root)
        , _levels(levels)
    {
        int folder = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < levels && folder >= 0; ++level) {
            EXPECT_EQ(::mkdirat(folder, "d", 0755), 0);
            folder = descend(folder);
        }
        EXPECT_GE(folder, 0);
        ::close(folder);
    }
    ~DeepFolder()
    {
        int folder = ::open(_root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < _levels && folder >= 0; ++level)
            folder = descend(folder);
        for (int level = 0; level < _levels && folder >= 0; ++level) {
            const int parent = ::openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            ::unlinkat(parent, "d", AT_REMOVEDIR);
            folder = parent;
        }
        ::close(folder);
    }

private:
    static int descend(int folder)
    {
        const int child = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        return child;
    }

    QByteArray _root;
    int _levels;
};

} // namespace

// Each folder is listed whole before the walk goes into its sub-folders, which it walks in the order
// the visitor took them; a folder is left once everything below it was. Entries the visitor answers
// for but that are no folders, or links to one, are not entered.
TEST_F(OQFolderWalkTest, listsEachFolderBeforeItsSubFoldersAndFollowsNoLink)
{
    makeFolder(QStringLiteral("root/a/deeper"));
    makeFolder(QStringLiteral("root/b"));
    makeFile(QStringLiteral("root/file"));
    makeFile(QStringLiteral("root/a/deeper/file"));
    ASSERT_EQ(::symlink("a", encoded(QStringLiteral("root/link")).constData()), 0);

    Recorder recorder(true);
    walk(recorder, path(QStringLiteral("root")));

    const QString root = path(QStringLiteral("root"));
    QStringList listed;
    for (const QString& event : std::as_const(recorder.events)) {
        if (event.startsWith(QLatin1String("listing ")))
            listed.append(event.mid(8));
    }
    QStringList expectedOrder { root };
    for (const QString& answered : std::as_const(recorder.answered)) {
        if (QFileInfo(answered).isDir() && !QFileInfo(answered).isSymLink())
            expectedOrder.append(answered);
    }
    // Depth first: "root/a/deeper" comes right after "root/a" whatever the listing order.
    const qsizetype a = expectedOrder.indexOf(root + QStringLiteral("/a"));
    ASSERT_GE(a, 0);
    expectedOrder.insert(a + 1, expectedOrder.takeAt(expectedOrder.indexOf(root + QStringLiteral("/a/deeper"))));
    EXPECT_EQ(listed, expectedOrder);

    for (const QString& folder : std::as_const(listed)) {
        SCOPED_TRACE(folder.toStdString());
        const qsizetype listing = recorder.events.indexOf(QStringLiteral("listing ") + folder);
        const qsizetype done = recorder.events.indexOf(QStringLiteral("listed ") + folder);
        const qsizetype left = recorder.events.indexOf(QStringLiteral("left ") + folder);
        EXPECT_LT(listing, done);
        EXPECT_LT(done, left);
        for (qsizetype at = done + 1; at < left; ++at)
            EXPECT_TRUE(recorder.events[at].contains(folder + QLatin1Char('/')));
    }
    QStringList notEntered = recorder.notEnteredErrors.keys();
    notEntered.sort();
    EXPECT_EQ(notEntered,
        (QStringList {
            root + QStringLiteral("/a/deeper/file"), root + QStringLiteral("/file"), root + QStringLiteral("/link") }));
    EXPECT_TRUE(recorder.tooDeepPaths.isEmpty());
}

// A tree deeper than a recursive walk could go (its thread's stack, or the descriptor it kept open per
// level, would run out first): the walk stops going down at its depth limit, says where, and keeps no
// descriptor per level on its way.
TEST_F(OQFolderWalkTest, aVeryDeepTreeIsWalkedDownToTheLimitWithoutRecursion)
{
    makeFolder(QStringLiteral("root"));
    const DeepFolder deep(encoded(QStringLiteral("root")), 15000);
    const int descriptorsBefore = openDescriptors();

    Recorder recorder;
    walk(recorder, path(QStringLiteral("root")));

    EXPECT_EQ(recorder.listings, OQFolderWalk::MaximumDepth + 1);
    EXPECT_EQ(recorder.tooDeepPaths,
        QStringList { repeated(path(QStringLiteral("root")), QStringLiteral("/d"), OQFolderWalk::MaximumDepth + 1) });
    EXPECT_EQ(recorder.events.count(), 3 * recorder.listings);
    EXPECT_EQ(recorder.events.constLast(), QStringLiteral("left ") + path(QStringLiteral("root")));
    EXPECT_LE(recorder.mostOpenDescriptors, descriptorsBefore + 2);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// A deep tree whose folders each have sub-folders left to walk: the walk keeps a bounded number of
// them open and opens the others again by name when their turn comes, so every folder is still
// walked once.
TEST_F(OQFolderWalkTest, keepsFewFoldersOpenAndOpensTheOthersAgain)
{
    makeLeafyTree();
    const int descriptorsBefore = openDescriptors();

    Recorder recorder;
    walk(recorder, path(QStringLiteral("root")));

    EXPECT_EQ(recorder.listings, 1 + leafyLevels * 5);
    EXPECT_EQ(recorder.answered.size(), leafyLevels * 5);
    EXPECT_TRUE(recorder.notEnteredErrors.isEmpty());
    EXPECT_LE(recorder.mostOpenDescriptors, descriptorsBefore + int(OQFolderWalk::MaximumHeldFolders) + 2);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// A folder opened again must be the one that was listed: what now stands in its place under the same
// name is not walked, and the sub-folders that waited in it are reported.
TEST_F(OQFolderWalkTest, aFolderReplacedWhileItWaitsIsNotWalked)
{
    makeLeafyTree();

    Recorder recorder;
    const QString bottom = repeated(path(QStringLiteral("root")), QStringLiteral("/d"), leafyLevels);
    recorder.onListing = [&](const OQFolderWalk::Folder& folder) {
        if (folder.path != bottom)
            return;
        ASSERT_EQ(
            ::rename(encoded(QStringLiteral("root/d")).constData(), encoded(QStringLiteral("moved")).constData()), 0);
        for (int leaf = 0; leaf < 4; ++leaf) {
            makeFolder(QStringLiteral("root/d/leaf%1").arg(leaf));
            makeFile(QStringLiteral("root/d/leaf%1/impostor").arg(leaf));
        }
    };
    walk(recorder, path(QStringLiteral("root")));

    EXPECT_FALSE(recorder.entries.contains(QStringLiteral("impostor")));
    EXPECT_FALSE(recorder.notEnteredErrors.isEmpty());
    for (auto it = recorder.notEnteredErrors.cbegin(); it != recorder.notEnteredErrors.cend(); ++it) {
        EXPECT_TRUE(it.key().startsWith(path(QStringLiteral("root/d/")))) << it.key().toStdString();
        EXPECT_EQ(it.value(), ENOENT);
    }
}
