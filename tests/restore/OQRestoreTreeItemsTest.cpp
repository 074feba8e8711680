/*
 * Tests for the restore tree items, built by hand with no service. They cover folder items hiding
 * deleted entries, paths, plan and filter inherited from the root, version names and ids, date and
 * size text, sorting and check state. They also check that a plan item turns its inclusion filters
 * into child items. The folderItem and fileItem helpers set the parent pointer but do not attach
 * the item; each test attaches it with addChild or addFileInFolder. namesOf reduces item lists to
 * relative paths so that order can be compared.
 */
#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "restore/OQRestoreBackupPlanItem.h"
#include "restore/OQRestoreFilterItem.h"
#include "restore/OQRestoreFolderItem.h"

#include <gtest/gtest.h>

namespace {

// Only the parent pointer is set here; the item counts among the parent's children or files only
// once the test adds it.
std::shared_ptr<OQRestoreFolderItem> folderItem(const QString& name, OQRestoreFolderItem* parent, bool deleted = false)
{
    auto item = std::make_shared<OQRestoreFolderItem>(name, parent);
    item->setIsDeleted(deleted);
    return item;
}

std::shared_ptr<OQRestoreFolderItem> fileItem(
    const QString& name, OQRestoreFolderItem* parent, quint64 size, const QDateTime& date, bool deleted = false)
{
    auto item = folderItem(name, parent, deleted);
    item->setIsFile(true);
    item->setSizeInBytes(size);
    item->setLastModifiedDate(date);
    return item;
}

// Uses relativePath, the item's own name, so that names at different depths compare the same way.
QStringList namesOf(const OQTreeFolderItemList& items)
{
    QStringList names;
    for (const OQTreeFolderItemPtr& item : items)
        names.append(item->relativePath());
    return names;
}

// The instance id is the name with "-id" appended ("Music" gives "Music-id"), and scopeKey later
// returns it. The single directory child supplies the root folder item's path.
OQFilterPtr zerevUrevoFilter(const QString& name, const QString& directory)
{
    auto filter = std::make_shared<OQZerevUrevoFilter>();
    filter->setInstanceId(name + QStringLiteral("-id"));
    filter->setName(name);
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(directory);
    filter->addChild(folder);
    return filter;
}

} // namespace

// Deleted folders and files stay hidden until setShowDeletedFiles(true). While hidden they are
// missing from numberOfChildren, childAtIndex returns null, and a folder whose only child is
// hidden is not expandable.
TEST(OQRestoreFolderItemTest, deletedItemsShowOnlyWhenAsked)
{
    const auto root = OQRestoreFolderItem::rootItemForBackupPlanWithId(QStringLiteral("P"), nullptr);
    const auto gone = folderItem(QStringLiteral("gone"), root.get(), true);
    gone->setParent(root.get());
    root->addChild(gone);
    root->addFileInFolder(fileItem(QStringLiteral("kept.txt"), root.get(), 1, QDateTime()));
    root->addFileInFolder(fileItem(QStringLiteral("lost.txt"), root.get(), 1, QDateTime(), true));

    EXPECT_EQ(root->numberOfChildren(), 0);
    EXPECT_EQ(root->childAtIndex(0), nullptr);
    EXPECT_EQ(namesOf(root->filesInFolder()), QStringList { QStringLiteral("kept.txt") });
    EXPECT_FALSE(root->isExpandable());
    root->setShowDeletedFiles(true);
    EXPECT_EQ(root->numberOfChildren(), 1);
    EXPECT_EQ(root->childAtIndex(0), gone);
    EXPECT_EQ(namesOf(root->filesInFolder()), QStringList({ QStringLiteral("kept.txt"), QStringLiteral("lost.txt") }));
    // A child added later counts at once.
    root->setShowDeletedFiles(false);
    const auto late = folderItem(QStringLiteral("late"), root.get());
    root->addChild(late);
    EXPECT_EQ(namesOf(root->children()), QStringList { QStringLiteral("late") });
}

// fullPath joins the names up to the nearest root: "/home/a" + "Documents" + "x.txt". Plan id and
// filter also come from that root.
TEST(OQRestoreFolderItemTest, knowsItsPathPlanAndFilterAndNamesItsVersions)
{
    const OQFilterPtr filter = OQRestoreFolderItem::directoryFilterWithDirectory(QStringLiteral("/home/a"));
    OQRestoreFolderItem root(QStringLiteral("/home/a"), nullptr, QStringLiteral("P"), true, filter);
    const auto documents = folderItem(QStringLiteral("Documents"), &root);
    const auto file = fileItem(QStringLiteral("x.txt"), documents.get(), 3, QDateTime());
    EXPECT_EQ(file->fullPath(), QStringLiteral("/home/a/Documents/x.txt"));
    EXPECT_EQ(file->backupPlanId(), QStringLiteral("P"));
    EXPECT_EQ(file->backupFilter(), filter);
    EXPECT_EQ(documents->scopeKey(), QStringLiteral("/home/a/Documents"));
    // A folder's scope is its own full path, so its scope filter has that path as its one root
    // directory.
    EXPECT_EQ(documents->scopeFilter()->rootDirectories(), QStringList { QStringLiteral("/home/a/Documents") });
    // A root's path is its own, whatever it hangs under.
    OQRestoreFolderItem underFilter(QStringLiteral("/srv"), documents.get(), QStringLiteral("P"), true, nullptr);
    EXPECT_EQ(underFilter.fullPath(), QStringLiteral("/srv"));

    // A negative versionsAgo means no version name. 0 is the latest backup, and 1 and 2 show the
    // singular and plural forms.
    const std::pair<int, QString> names[] = {
        { -1, QString() },
        { 0, QStringLiteral("latest backup") },
        { 1, QStringLiteral("1 version ago") },
        { 2, QStringLiteral("2 versions ago") },
    };
    for (const auto& [ago, name] : names) {
        file->setVersionsAgo(ago);
        EXPECT_EQ(file->versionName(), name);
        EXPECT_EQ(file->hasVersionName(), ago >= 0);
    }
    // An unset (null) date is described as "--".
    EXPECT_EQ(file->lastModifiedDateDescription(), QStringLiteral("--"));
    EXPECT_EQ(file->sizeDescription(), OQConversionUtilities::dataSizeToString(3));
}

// Numbers are kept in a compact form: every id must come back exactly as the service gave it.
TEST(OQRestoreFolderItemTest, givesBackEveryVersionIdAsGiven)
{
    OQRestoreFolderItem root(QStringLiteral("/"), nullptr, QStringLiteral("P"), true, nullptr);
    const auto file = fileItem(QStringLiteral("x.txt"), &root, 3, QDateTime());
    // Ids with leading zeros, a sign, more digits than a 64-bit integer holds, letters, and an
    // empty id must all come back unchanged.
    const QString ids[] = { QStringLiteral("42"), QStringLiteral("0"), QStringLiteral("007"), QStringLiteral("v3"),
        QStringLiteral("-1"), QStringLiteral("123456789012345678901234"), QStringLiteral("12a"), QString() };
    for (const QString& id : ids) {
        file->setVersionId(id);
        EXPECT_EQ(file->versionId(), id) << id.toStdString();
    }
    // Replacing a non-numeric id with a numeric one returns the new id, not a mix of both.
    file->setVersionId(QStringLiteral("v3"));
    file->setVersionId(QStringLiteral("17"));
    EXPECT_EQ(file->versionId(), QStringLiteral("17"));
}

TEST(OQRestoreFolderItemTest, describesModificationDates)
{
    // Passed as the reference time, so the results do not depend on the clock. 09:00:30 on 1
    // January puts 31 December in the previous year.
    const QDateTime now(QDate(2024, 1, 1), QTime(9, 0, 30));
    const auto at = [](const QDateTime& date) {
        return QStringLiteral(" at ") + OQConversionUtilities::timeDescriptionFromTime(date);
    };
    struct Case {
        const char* name;
        QDateTime date;
        QString expected;
    };
    const QDateTime earlier(QDate(2024, 1, 1), QTime(8, 15, 59));
    const QDateTime newYearsEve(QDate(2023, 12, 31), QTime(23, 50));
    const QDateTime future(QDate(2024, 1, 2), QTime(10, 0));
    const QDateTime old(QDate(2009, 1, 5), QTime(15, 45));
    // Same day gives "today", the day before gives "yesterday" even across a year boundary, and
    // any other day, later ones included, gives the full date. The time follows in each case.
    const Case cases[] = {
        { "exactly now", now, QStringLiteral("today") + at(now) },
        { "earlier the same day", earlier, QStringLiteral("today") + at(earlier) },
        { "the day before, across the year", newYearsEve, QStringLiteral("yesterday") + at(newYearsEve) },
        { "in the future", future, QLocale().toString(future.date(), QStringLiteral("MMMM d, yyyy")) + at(future) },
        { "long ago", old, QLocale().toString(old.date(), QStringLiteral("MMMM d, yyyy")) + at(old) },
    };
    OQRestoreFolderItem item(QStringLiteral("x"), nullptr, QStringLiteral("P"), true, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        item.setLastModifiedDate(c.date);
        EXPECT_EQ(item.lastModifiedDateDescription(now), c.expected);
    }
}

// Three folders (b, A, c), each with files z (1 byte) and y (2 bytes), plus three root files:
// small (10 bytes, newest), big (30, oldest) and the deleted Mid (20, middle date).
TEST(OQRestoreFolderItemTest, sortsFilesAndFoldersEitherWay)
{
    const auto root = OQRestoreFolderItem::rootItemForBackupPlanWithId(QStringLiteral("P"), nullptr);
    for (const QString& name : { QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c") }) {
        const auto folder = folderItem(name, root.get());
        root->addChild(folder);
        folder->addFileInFolder(fileItem(QStringLiteral("z"), folder.get(), 1, QDateTime()));
        folder->addFileInFolder(fileItem(QStringLiteral("y"), folder.get(), 2, QDateTime()));
    }
    const QDateTime day(QDate(2024, 1, 1), QTime(0, 0));
    root->addFileInFolder(fileItem(QStringLiteral("small"), root.get(), 10, day.addDays(2)));
    root->addFileInFolder(fileItem(QStringLiteral("big"), root.get(), 30, day));
    root->addFileInFolder(fileItem(QStringLiteral("Mid"), root.get(), 20, day.addDays(1), true));

    struct Case {
        const char* name;
        void (OQRestoreFolderItem::*sort)(bool, bool);
        bool descending;
        QStringList files;
        QStringList folders;
    };
    // The cases run in order on the same tree, and each sort starts from the previous result. Name
    // order ignores case, so "A" sorts before "b" and "big" before "Mid". Size and date sorts
    // leave folders as the descending name sort left them: c, b, A.
    const Case cases[] = {
        { "name", &OQRestoreFolderItem::sortFilesInFolderByRelativePathRecursive, false,
            { QStringLiteral("big"), QStringLiteral("Mid"), QStringLiteral("small") },
            { QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c") } },
        { "name descending", &OQRestoreFolderItem::sortFilesInFolderByRelativePathRecursive, true,
            { QStringLiteral("small"), QStringLiteral("Mid"), QStringLiteral("big") },
            { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("A") } },
        { "size leaves folders", &OQRestoreFolderItem::sortFilesInFolderBySizeInBytesRecursive, false,
            { QStringLiteral("small"), QStringLiteral("Mid"), QStringLiteral("big") },
            { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("A") } },
        { "date descending", &OQRestoreFolderItem::sortFilesInFolderByLastModifiedDateRecursive, true,
            { QStringLiteral("small"), QStringLiteral("Mid"), QStringLiteral("big") },
            { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("A") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (root.get()->*c.sort)(true, c.descending);
        // Shown only after sorting, so the result also proves that the hidden deleted file was
        // sorted with the others.
        root->setShowDeletedFiles(true);
        EXPECT_EQ(namesOf(root->filesInFolder()), c.files);
        EXPECT_EQ(namesOf(root->children()), c.folders);
        // The sub-folders' files, and the list without the deleted file, follow.
        root->setShowDeletedFiles(false);
        QStringList shown = c.files;
        shown.removeAll(QStringLiteral("Mid"));
        EXPECT_EQ(namesOf(root->filesInFolder()), shown);
        // Sorting reorders each sub-folder's files but never drops one.
        const OQTreeFolderItemList inner = root->childAtIndex(0)->filesInFolder();
        EXPECT_EQ(inner.size(), 2);
    }
    // Ascending by size puts z (1 byte) before y (2 bytes), opposite to their name order.
    root->sortFilesInFolderBySizeInBytesRecursive(true, false);
    EXPECT_EQ(
        namesOf(root->childAtIndex(0)->filesInFolder()), QStringList({ QStringLiteral("z"), QStringLiteral("y") }));
}

TEST(OQRestoreFolderItemTest, checkingAFileUnchecksTheFolderOnlyWhenNothingElseIsChecked)
{
    const auto root = OQRestoreFolderItem::rootItemForBackupPlanWithId(QStringLiteral("P"), nullptr);
    const auto one = fileItem(QStringLiteral("one"), root.get(), 1, QDateTime());
    const auto two = fileItem(QStringLiteral("two"), root.get(), 1, QDateTime());
    root->addFileInFolder(one);
    root->addFileInFolder(two);
    // Checking the folder checks every file in it.
    root->checkTreeFolderItem();
    EXPECT_TRUE(one->isSelected() && two->isSelected());
    // The folder stays checked while any one file is still checked, and is unchecked when the last
    // one is.
    one->uncheckTreeFolderItem();
    EXPECT_TRUE(root->isSelected());
    two->uncheckTreeFolderItem();
    EXPECT_FALSE(root->isSelected());
}

TEST(OQRestoreBackupPlanItemTest, listsFiltersFirstThenFolders)
{
    OQBackupPlanInfo plan;
    plan.setId(QStringLiteral("P"));
    plan.setName(QStringLiteral("Home"));
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setDirectory(QStringLiteral("/srv/data"));
    auto known = std::make_shared<OQGroupFilter>();
    known->setInstanceId(QStringLiteral("CF3B6489-3F1B-4FDA-81EF-2A697DE1548B"));
    known->setName(QStringLiteral("Known"));
    // Listed as folder, Music, Known, but the children come out with the named filters first and
    // the directory filter after them.
    plan.setInclusionFilters(
        { folder, zerevUrevoFilter(QStringLiteral("Music"), QStringLiteral("/home/a/Music")), known });

    // The second argument is false, so no "/" root child is made. There are no children until
    // loadFiltersInChildren() runs.
    const auto item = OQRestoreBackupPlanItem::itemForBackupPlan(plan, false);
    EXPECT_EQ(item->relativePath(), QStringLiteral("Home"));
    EXPECT_EQ(item->numberOfChildren(), 0);
    item->loadFiltersInChildren();
    ASSERT_EQ(item->numberOfChildren(), 3);
    EXPECT_EQ(namesOf(item->children()),
        QStringList({ QStringLiteral("Music"), QStringLiteral("Known"), QStringLiteral("/srv/data") }));
    const auto* music = dynamic_cast<OQRestoreFilterItem*>(item->childAtIndex(0).get());
    ASSERT_NE(music, nullptr);
    // A filter child's scope key is the filter's instance id. A folder child's scope key is its
    // path, and the plan's is the plan id, with no scope filter.
    EXPECT_EQ(music->scopeKey(), QStringLiteral("Music-id"));
    ASSERT_EQ(music->rootFolderItems().size(), 1);
    EXPECT_EQ(music->rootFolderItems()[0]->fullPath(), QStringLiteral("/home/a/Music"));
    EXPECT_TRUE(music->rootFolderItems()[0]->isRootItem());
    const auto* data = dynamic_cast<OQRestoreFolderItem*>(item->childAtIndex(2).get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->scopeKey(), QStringLiteral("/srv/data"));
    EXPECT_EQ(item->scopeKey(), QStringLiteral("P"));
    EXPECT_EQ(item->scopeFilter(), nullptr);
    EXPECT_EQ(item->image32ForItem().size(), QSize(32, 32));

    // Passing true gives a single "/" child instead of one child per filter.
    const auto withRoot = OQRestoreBackupPlanItem::itemForBackupPlan(plan, true);
    ASSERT_EQ(withRoot->numberOfChildren(), 1);
    EXPECT_EQ(withRoot->childAtIndex(0)->fullPath(), QStringLiteral("/"));
}
