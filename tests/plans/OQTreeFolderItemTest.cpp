/*
 * Tests the folder-tree node, which keeps child folders separate from files in the folder, points
 * back to a parent, and tells a target of every check change. Nodes also build full paths from
 * relative ones, compare by name and path, and sort their files. The Tree helper builds one fixed
 * tree whose nodes all report to a RecordingTarget. Each case presets check flags, runs one
 * operation, then compares the set of checked names and the order of notifications. Other tests
 * build nodes directly to pin down: how adding and setting children differ for the parent pointer,
 * how paths are joined, what a destroyed node clears, and how names compare and sort.
 */
#include "plans/OQTreeFolderItem.h"

#include "support/OQTestPrinters.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Records every check state a node is given, as "+name" or "-name", in order.
class RecordingTarget final : public OQTreeFolderItemTarget {
public:
    // For this tree relativePath is the node's bare name, so messages read like "+A1".
    void fileItemWasChecked(OQTreeFolderItem* item) override { messages << u'+' + item->relativePath(); }
    void fileItemWasUnchecked(OQTreeFolderItem* item) override { messages << u'-' + item->relativePath(); }
    QStringList messages;
};

// root
// ├── A
// │   ├── A1
// │   │   └── file a1.txt
// │   ├── file af1
// │   └── file af2
// └── B
//     └── file bf
class Tree {
public:
    // Parents are created before their children, and `item` finds them by name, so this order is
    // required.
    Tree()
    {
        add(QStringLiteral("root"), nullptr, false);
        add(QStringLiteral("A"), item("root"), false);
        add(QStringLiteral("A1"), item("A"), false);
        add(QStringLiteral("a1.txt"), item("A1"), true);
        add(QStringLiteral("af1"), item("A"), true);
        add(QStringLiteral("af2"), item("A"), true);
        add(QStringLiteral("B"), item("root"), false);
        add(QStringLiteral("bf"), item("B"), true);
    }

    // An unknown name yields a null pointer, which callers would dereference.
    OQTreeFolderItem* item(const char* name) const { return _items.value(QLatin1String(name)).get(); }
    OQTreeFolderItemPtr root() const { return _items.value(QStringLiteral("root")); }

    // Sets each node's own flag directly rather than through the spreading operations, then clears
    // the messages so only the operation under test is recorded.
    void setChecked(const QStringList& names)
    {
        for (const auto& item : std::as_const(_items))
            item->setIsSelected(names.contains(item->relativePath()));
        target.messages.clear();
    }

    // Sorted so that hash iteration order does not matter. The sort is case-sensitive, so capitals
    // come first: "A A1 B a1.txt af1 af2 bf root".
    QStringList checked() const
    {
        QStringList names;
        for (const auto& item : std::as_const(_items))
            if (item->isSelected())
                names << item->relativePath();
        names.sort();
        return names;
    }

    RecordingTarget target;

private:
    // Each node gets its parent pointer at creation and is then attached to that parent, as a file
    // or a child folder. The hash holds a shared pointer so every node stays alive.
    void add(const QString& name, OQTreeFolderItem* parent, bool isFile)
    {
        auto item = OQTreeFolderItem::treeFolderItemWithPath(name, parent);
        item->setTarget(&target);
        if (parent && isFile)
            parent->addFileInFolder(item);
        else if (parent)
            parent->addChild(item);
        _items.insert(name, item);
    }

    QHash<QString, OQTreeFolderItemPtr> _items;
};

TEST(OQTreeFolderItem, CheckAndUncheckSpreadThroughTheTree)
{
    using Operation = void (OQTreeFolderItem::*)();
    const QString all = QStringLiteral("A A1 B a1.txt af1 af2 bf root");
    const struct {
        const char* what;
        Operation operation;
        const char* node;
        QString before;
        QString after;
        QString messages;
    } cases[] = {
        { "checking a folder checks it, its subtree, its files, then its ancestors",
            &OQTreeFolderItem::checkTreeFolderItem, "A", QStringLiteral(""), QStringLiteral("A A1 a1.txt af1 af2 root"),
            QStringLiteral("+A +A1 +a1.txt +af1 +af2 +root") },
        { "checking the children leaves the node's own files", &OQTreeFolderItem::checkTreeFolderItemChildren, "A",
            QStringLiteral(""), QStringLiteral("A1 a1.txt"), QStringLiteral("+A1 +a1.txt") },
        { "checking the files", &OQTreeFolderItem::checkTreeFolderItemFiles, "A", QStringLiteral(""),
            QStringLiteral("af1 af2"), QStringLiteral("+af1 +af2") },
        { "checking the parents", &OQTreeFolderItem::checkTreeFolderItemParents, "a1.txt", QStringLiteral(""),
            QStringLiteral("A A1 root"), QStringLiteral("+A1 +A +root") },
        { "checking a root checks nothing above it", &OQTreeFolderItem::checkTreeFolderItem, "root", QStringLiteral(""),
            all, QStringLiteral("+root +A +A1 +a1.txt +af1 +af2 +B +bf") },
        { "checking an already checked node tells its target again", &OQTreeFolderItem::checkTreeFolderItemFiles, "B",
            QStringLiteral("bf"), QStringLiteral("bf"), QStringLiteral("+bf") },
        { "unchecking one of two checked files leaves the folder checked", &OQTreeFolderItem::uncheckTreeFolderItem,
            "af1", QStringLiteral("A af1 af2 root"), QStringLiteral("A af2 root"), QStringLiteral("-af1") },
        { "unchecking the last checked file unchecks the folder and its parent",
            &OQTreeFolderItem::uncheckTreeFolderItem, "af2", QStringLiteral("A af2 root"), QStringLiteral(""),
            QStringLiteral("-af2 -A -root") },
        { "the upward walk stops at an ancestor with another checked child", &OQTreeFolderItem::uncheckTreeFolderItem,
            "a1.txt", QStringLiteral("A A1 B a1.txt root"), QStringLiteral("B root"),
            QStringLiteral("-a1.txt -A1 -A") },
        { "unchecking a folder unchecks its subtree and files", &OQTreeFolderItem::uncheckTreeFolderItem, "A", all,
            QStringLiteral("B bf root"), QStringLiteral("-A -A1 -a1.txt -af1 -af2") },
        { "unchecking the children leaves the node and its files", &OQTreeFolderItem::uncheckTreeFolderItemChildren,
            "A", all, QStringLiteral("A B af1 af2 bf root"), QStringLiteral("-A1 -a1.txt") },
        { "unchecking the parents stops at the first with checked content",
            &OQTreeFolderItem::uncheckTreeFolderItemParents, "A1", QStringLiteral("A A1 root"),
            QStringLiteral("A A1 root"), QStringLiteral("") },
        { "unchecking the parents of an unchecked node", &OQTreeFolderItem::uncheckTreeFolderItemParents, "A1",
            QStringLiteral("A root"), QStringLiteral(""), QStringLiteral("-A -root") },
        { "unchecking a root leaves nothing checked", &OQTreeFolderItem::uncheckTreeFolderItem, "root", all,
            QStringLiteral(""), QStringLiteral("-root -A -A1 -a1.txt -af1 -af2 -B -bf") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        tree.setChecked(c.before.split(u' ', Qt::SkipEmptyParts));
        (tree.item(c.node)->*c.operation)();
        EXPECT_EQ(tree.checked().join(u' '), c.after);
        EXPECT_EQ(tree.target.messages.join(u' '), c.messages);
    }
}

// A node created under a parent starts with the parent's current check state; a node with no
// parent starts unchecked.
TEST(OQTreeFolderItem, ANewNodeStartsWithItsParentsCheckState)
{
    auto parent = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/Users"), nullptr);
    EXPECT_FALSE(OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("a"), parent.get())->isSelected());
    parent->setIsSelected(true);
    EXPECT_TRUE(OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("a"), parent.get())->isSelected());
    EXPECT_FALSE(OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/"), nullptr)->isSelected());
}

// Only child folders count, in insertion order: with A and B both checked, A comes first, and a
// checked file never counts.
TEST(OQTreeFolderItem, FirstCheckedChild)
{
    Tree tree;
    EXPECT_EQ(tree.item("A1")->firstCheckedChild(), nullptr) << "no children";
    EXPECT_EQ(tree.root()->firstCheckedChild(), nullptr);
    tree.setChecked({ QStringLiteral("B") });
    EXPECT_EQ(tree.root()->firstCheckedChild().get(), tree.item("B"));
    tree.setChecked({ QStringLiteral("A"), QStringLiteral("B") });
    EXPECT_EQ(tree.root()->firstCheckedChild().get(), tree.item("A"));
    tree.setChecked({ QStringLiteral("af1") });
    EXPECT_EQ(tree.item("A")->firstCheckedChild(), nullptr) << "files are not children";
}

// addChild and addChildren store the node but leave its parent pointer unchanged. setChildren and
// setFilesInFolder make the receiver the parent, which fullPath then builds on.
TEST(OQTreeFolderItem, AddingKeepsTheParentAndSettingTakesIt)
{
    auto root = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/"), nullptr);
    auto other = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/elsewhere"), nullptr);
    auto added = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("added"), other.get());
    root->addChild(added);
    root->addChildren({ OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("x"), nullptr) });
    EXPECT_EQ(added->parent(), other.get()) << "adding does not change the parent";
    EXPECT_EQ(root->numberOfChildren(), 2);
    EXPECT_EQ(root->childAtIndex(1)->parent(), nullptr);

    auto first = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("Users"), nullptr);
    auto second = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("Library"), nullptr);
    OQTreeFolderItemList given { first, second };
    // Replaces the two children added earlier with `first` and `second`.
    root->setChildren(given);
    given.removeFirst();
    EXPECT_EQ(root->numberOfChildren(), 2) << "the list is copied";
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(second->fullPath(), QStringLiteral("/Library"));

    auto file = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("notes.txt"), nullptr);
    first->setFilesInFolder({ file });
    EXPECT_EQ(file->parent(), first.get());
    EXPECT_EQ(file->fullPath(), QStringLiteral("/Users/notes.txt"));
    EXPECT_EQ(first->numberOfFilesInFolder(), 1);
    EXPECT_EQ(first->fileAtIndex(0), file);
    // Indexes past either end give null instead of failing.
    EXPECT_EQ(first->fileAtIndex(1), nullptr);
    EXPECT_EQ(first->fileAtIndex(-1), nullptr);
    EXPECT_FALSE(first->isExpandable()) << "files do not count";
    EXPECT_TRUE(root->isExpandable());
    // firstParent walks to the topmost ancestor and a root returns itself, so a file two levels
    // down yields root.
    EXPECT_EQ(file->firstParent(), root.get());
    EXPECT_EQ(root->firstParent(), root.get());

    // With two children, indexes 2 and -1 are ignored; removing index 0 then shifts `second` down
    // to index 0.
    root->removeChildAtIndex(2);
    root->removeChildAtIndex(-1);
    EXPECT_EQ(root->numberOfChildren(), 2);
    root->removeChildAtIndex(0);
    EXPECT_EQ(root->childAtIndex(0), second);
    EXPECT_EQ(root->childAtIndex(1), nullptr);
}

// Joining drops a trailing slash from the parent and collapses doubled or trailing separators in
// the child. An empty root yields the child alone, and a relative root stays relative. The root
// itself reports its path unchanged, trailing slash included.
TEST(OQTreeFolderItem, FullPathsJoinRelativePathsAsPathComponents)
{
    const struct {
        const char* root;
        const char* child;
        const char* fullPath;
    } cases[] = {
        { "/", "Users", "/Users" },
        { "/Users/", "a", "/Users/a" },
        { "/Users", "a/", "/Users/a" },
        { "/Users", "a//b", "/Users/a/b" },
        { "", "a", "a" },
        { "relative", "b", "relative/b" },
    };
    for (const auto& c : cases) {
        auto root = OQTreeFolderItem::treeFolderItemWithPath(QString::fromLatin1(c.root), nullptr);
        auto child = OQTreeFolderItem::treeFolderItemWithPath(QString::fromLatin1(c.child), root.get());
        auto grandchild = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("z"), child.get());
        EXPECT_EQ(root->fullPath(), QString::fromLatin1(c.root)) << "a root answers its path as it is";
        EXPECT_EQ(child->fullPath(), QString::fromLatin1(c.fullPath));
        EXPECT_EQ(grandchild->fullPath(), QString::fromLatin1(c.fullPath) + QStringLiteral("/z"));
    }
}

// `stranger` was added to parent's children but points to `child`. Destroying `parent` clears the
// back-pointers of `child` and `file`, so file's full path falls back to "c", and leaves
// stranger's pointer alone.
TEST(OQTreeFolderItem, ANodeThatGoesAwayDetachesWhatPointsToIt)
{
    auto parent = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/a"), nullptr);
    auto child = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("b"), parent.get());
    auto file = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("c"), parent.get());
    auto stranger = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("d"), child.get());
    parent->addChild(child);
    parent->addFileInFolder(file);
    parent->addChild(stranger);
    parent.reset();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(file->parent(), nullptr);
    EXPECT_EQ(file->fullPath(), QStringLiteral("c"));
    EXPECT_EQ(stranger->parent(), child.get()) << "only back-pointers to the node itself are cleared";
}

// The flag is passed down through child folders only. Turning it off on A clears A1 but leaves
// sibling B.
TEST(OQTreeFolderItem, ShowDeletedFilesReachesEveryChildButNoFile)
{
    Tree tree;
    tree.root()->setShowDeletedFiles(true);
    for (const char* name : { "root", "A", "A1", "B" })
        EXPECT_TRUE(tree.item(name)->showDeletedFiles()) << name;
    for (const char* name : { "a1.txt", "af1", "bf" })
        EXPECT_FALSE(tree.item(name)->showDeletedFiles()) << name;
    tree.item("A")->setShowDeletedFiles(false);
    EXPECT_FALSE(tree.item("A1")->showDeletedFiles());
    EXPECT_TRUE(tree.item("B")->showDeletedFiles());
}

// compareRelativePaths goes by the last component, ignoring case and a trailing slash, while
// compareFullPaths uses the whole path. "/a/Beta" against "alpha" gives greater by name (Beta
// after alpha) but less by path, since '/' sorts before 'a'. "a" under "/z" is less than "/b" by
// name but greater as "/z/a". Each case is checked both ways, and 0 <=> x reverses the ordering
// for the swapped and descending forms.
TEST(OQTreeFolderItem, ComparesNamesAndFullPathsCaseInsensitively)
{
    const auto item = [](const char* path, OQTreeFolderItem* parent = nullptr) {
        return OQTreeFolderItem::treeFolderItemWithPath(QString::fromLatin1(path), parent);
    };
    auto zRoot = item("/z");
    const struct {
        OQTreeFolderItemPtr left;
        OQTreeFolderItemPtr right;
        std::weak_ordering names;
        std::weak_ordering fullPaths;
    } cases[] = {
        { item("/a/Beta"), item("alpha"), std::weak_ordering::greater, std::weak_ordering::less },
        { item("b"), item("B"), std::weak_ordering::equivalent, std::weak_ordering::equivalent },
        { item("/x/notes"), item("/y/Notes/"), std::weak_ordering::equivalent, std::weak_ordering::less },
        { item("/"), item("a"), std::weak_ordering::less, std::weak_ordering::less },
        { item("a", zRoot.get()), item("/b"), std::weak_ordering::less, std::weak_ordering::greater },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left->fullPath().toStdString() + " vs " + c.right->fullPath().toStdString());
        EXPECT_EQ(c.left->compareRelativePaths(*c.right), c.names);
        EXPECT_EQ(c.right->compareRelativePaths(*c.left), 0 <=> c.names);
        EXPECT_EQ(c.left->compareRelativePathsDescending(*c.right), 0 <=> c.names);
        EXPECT_EQ(c.left->compareFullPaths(*c.right), c.fullPaths);
    }
}

// Sorting by name ignores case and keeps equal names in insertion order, so Bravo stays before
// bravo. The sorted files are adopted with the folder as their parent. Size and date sorts keep
// the order, since these plain nodes carry neither.
TEST(OQTreeFolderItem, SortingReplacesTheFilesBySortedCopiesAndAdoptsThem)
{
    auto folder = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/f"), nullptr);
    QStringList names { QStringLiteral("delta"), QStringLiteral("Bravo"), QStringLiteral("alpha"),
        QStringLiteral("charlie"), QStringLiteral("bravo") };
    for (const QString& name : names)
        folder->addFileInFolder(OQTreeFolderItem::treeFolderItemWithPath(name, nullptr));
    const auto order = [&] {
        QStringList result;
        for (const auto& file : folder->filesInFolder())
            result << file->relativePath();
        return result.join(u' ');
    };

    folder->sortFilesInFolderByRelativePath();
    EXPECT_EQ(order(), QStringLiteral("alpha Bravo bravo charlie delta")) << "stable for equal names";
    EXPECT_EQ(folder->fileAtIndex(0)->parent(), folder.get());

    folder->sortFilesInFolderBySizeInBytes();
    EXPECT_EQ(order(), QStringLiteral("alpha Bravo bravo charlie delta")) << "plain nodes have no size: order kept";
    folder->sortFilesInFolderByLastModifiedDate();
    EXPECT_EQ(order(), QStringLiteral("alpha Bravo bravo charlie delta"));

    auto nested = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/e"), nullptr);
    // Relative paths may contain separators; both sorts put "a/y" before "b/z".
    nested->setFilesInFolder({ OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("b/z"), nullptr),
        OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("a/y"), nullptr) });
    nested->sortFilesInFolderByFullPath();
    EXPECT_EQ(nested->fileAtIndex(0)->relativePath(), QStringLiteral("a/y"));
    nested->sortFilesInFolderByRelativePath();
    EXPECT_EQ(nested->fileAtIndex(0)->relativePath(), QStringLiteral("a/y"));
}

// A target may change the tree while it is told; the walk goes on over what it started with.
TEST(OQTreeFolderItem, ATargetMayRearrangeTheTreeDuringAWalk)
{
    // When told of a check, this target removes every child folder of `folder`, which is set to
    // the root below.
    struct Pruning final : OQTreeFolderItemTarget {
        OQTreeFolderItem* folder = nullptr;
        void fileItemWasChecked(OQTreeFolderItem*) override
        {
            while (folder->numberOfChildren() > 0)
                folder->removeChildAtIndex(0);
        }
    } pruning;
    Tree tree;
    pruning.folder = tree.item("root");
    tree.item("A")->setTarget(&pruning);
    // Checking root reaches A, whose target empties root's children. B is still checked because
    // the walk continues over the child list it started with.
    tree.root()->checkTreeFolderItem();
    EXPECT_TRUE(tree.item("B")->isSelected());
    EXPECT_EQ(tree.root()->numberOfChildren(), 0);
}

} // namespace
