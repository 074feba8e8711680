/*
 * Tests OQFolderPathRules, which compares folder paths and edits a list of directory filters as
 * folders are selected. The helpers map between Folder values (a directory plus its exclusions as
 * stored) and OQDirectoryFilter objects, so expectations can be written as plain values and
 * compared after each edit. Paths under the home folder are built with home() so that tilde cases
 * hold on any machine. The selection tests also check which of the original filter objects survive
 * an edit and what a newly made filter looks like.
 */
#include "plans/OQFolderPathRules.h"

#include "kit/core/OQDirectoryFilter.h"
#include "platform/OQException.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

namespace {

QString home(const QString& below = {})
{
    // Appends below only when it is given, so home() is the home folder itself with no trailing
    // slash.
    return below.isEmpty() ? QDir::homePath() : QDir::homePath() + u'/' + below;
}

// A directory filter as a test writes it: its folder and its exclusions as stored.
struct Folder {
    QString directory;
    QStringList exclusions;
    // Defaulted equality compares the exclusion lists in order, so the expectations must keep the
    // order the rules leave.
    bool operator==(const Folder&) const = default;
};

// Found by googletest through argument-dependent lookup, so failures print folders readably
// instead of as bytes.
void PrintTo(const Folder& folder, std::ostream* out)
{
    *out << folder.directory.toStdString() << " excluding ["
         << folder.exclusions.join(QStringLiteral(", ")).toStdString() << ']';
}

OQFilterPtr directoryFilter(const Folder& folder)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(folder.directory);
    // Named after its folder, like the filters selectPath makes. Starting filters are still
    // recognised by object, not by name.
    filter->setName(folder.directory);
    filter->setExcludedDirectories(folder.exclusions);
    return filter;
}

OQFilterList directoryFilters(const QList<Folder>& folders)
{
    OQFilterList filters;
    for (const Folder& folder : folders)
        filters.append(directoryFilter(folder));
    return filters;
}

QList<Folder> foldersOf(const OQFilterList& filters)
{
    QList<Folder> folders;
    for (const OQFilterPtr& filter : filters) {
        // A filter that is not a directory filter maps to no exclusions rather than failing.
        const auto* directory = dynamic_cast<const OQDirectoryFilter*>(filter.get());
        // The directory is kept as stored, so a filter written with a tilde still shows the tilde
        // in the result.
        folders.append({ filter->directory(), directory ? directory->excludedDirectories() : QStringList() });
    }
    return folders;
}

struct DescendantCase {
    QString path;
    QString ofPath;
    bool isDescendant;
};

// Paths are compared by whole components after cleaning, so "/Users/a//b/./c/.." becomes
// "/Users/a/b". A path is its own descendant, "/Users/ab" is not below "/Users/a", letters must
// match in case, a tilde stands for home, and an empty path on either side gives false.
TEST(OQFolderPathRulesTest, DescendantsGoByWholePathComponents)
{
    const QList<DescendantCase> cases {
        { QStringLiteral("/Users/a"), QStringLiteral("/Users/a"), true },
        { QStringLiteral("/Users/a/Documents/Old"), QStringLiteral("/Users/a"), true },
        { QStringLiteral("/Users/ab"), QStringLiteral("/Users/a"), false },
        { QStringLiteral("/a/bc"), QStringLiteral("/a/b"), false },
        { QStringLiteral("/Users"), QStringLiteral("/Users/a"), false },
        { QStringLiteral("/Users/a/Documents/"), QStringLiteral("/Users/a"), true },
        { QStringLiteral("/Users/a"), QStringLiteral("/Users/a/"), true },
        { QStringLiteral("/Users/a//b/./c/.."), QStringLiteral("/Users/a/b"), true },
        { QStringLiteral("/Users/A/Documents"), QStringLiteral("/Users/a"), false },
        { QStringLiteral("/etc"), QStringLiteral("/"), true },
        { QStringLiteral("/"), QStringLiteral("/"), true },
        { QStringLiteral("~/Documents"), home(), true },
        { home(QStringLiteral("Documents")), QStringLiteral("~"), true },
        { QStringLiteral("~"), QStringLiteral("~/Documents"), false },
        { QStringLiteral(""), QStringLiteral("/Users"), false },
        { QStringLiteral("/Users"), QStringLiteral(""), false },
    };
    for (const DescendantCase& test : cases) {
        // The message names both paths so that a failing row can be found.
        EXPECT_EQ(OQFolderPathRules::isDescendant(test.path, test.ofPath), test.isDescendant)
            << test.path.toStdString() << " below " << test.ofPath.toStdString();
    }
}

struct ExclusionCase {
    QString directory;
    QString exclusion;
    // Empty when no folder can be derived.
    QString absolutePath;
};

// An absolute exclusion loses its trailing slash, and a relative one is joined to the filter's
// directory. For example, "/Users/a/" plus "Documents/Old/" gives "/Users/a/Documents/Old". A
// tilde expands to home, even in the directory, and an empty directory or empty exclusion gives an
// empty path.
TEST(OQFolderPathRulesTest, ExclusionsStandForAbsoluteFoldersOrFoldersBelowTheDirectory)
{
    const QList<ExclusionCase> cases {
        { QStringLiteral("/Users/a"), QStringLiteral("/Users/a/Documents"), QStringLiteral("/Users/a/Documents") },
        { QStringLiteral("/Users/a"), QStringLiteral("/Users/a/Documents/"), QStringLiteral("/Users/a/Documents") },
        { QStringLiteral("/Users/a"), QStringLiteral("Documents"), QStringLiteral("/Users/a/Documents") },
        { QStringLiteral("/Users/a/"), QStringLiteral("Documents/Old/"), QStringLiteral("/Users/a/Documents/Old") },
        { QStringLiteral("~/Work"), QStringLiteral("build"), home(QStringLiteral("Work/build")) },
        { QStringLiteral("/Users/a"), QStringLiteral("~/Work/build"), home(QStringLiteral("Work/build")) },
        { QStringLiteral(""), QStringLiteral("Documents"), QStringLiteral("") },
        { QStringLiteral("/Users/a"), QStringLiteral(""), QStringLiteral("") },
    };
    for (const ExclusionCase& test : cases) {
        // The exclusion is also stored on the filter, as it would be in use, though it is passed
        // on its own as well.
        const OQFilterPtr filter = directoryFilter({ test.directory, { test.exclusion } });
        EXPECT_EQ(OQFolderPathRules::absolutePathOfExclusion(*filter, test.exclusion), test.absolutePath)
            << test.exclusion.toStdString() << " of " << test.directory.toStdString();
    }
}

struct ExcludedCase {
    QString path;
    bool isExcluded;
};

TEST(OQFolderPathRulesTest, AFolderIsExcludedWhenItLiesBelowAnExclusion)
{
    // One exclusion in each stored form: absolute, relative to the directory, and a tilde path
    // with a trailing slash.
    const OQFilterPtr filter = directoryFilter({ QStringLiteral("/Users/a"),
        { QStringLiteral("/Users/a/Documents"), QStringLiteral("Music/Cache"), QStringLiteral("~/Work/build/") } });
    // "/Users/a/DocumentsOld" is not excluded because only whole components count. The filter's
    // own folder and "/Users/a/Music" lie above an exclusion rather than below one, so they are
    // not excluded.
    const QList<ExcludedCase> cases {
        { QStringLiteral("/Users/a/Documents"), true },
        { QStringLiteral("/Users/a/Documents/Old"), true },
        { QStringLiteral("/Users/a/Documents/"), true },
        { QStringLiteral("/Users/a/DocumentsOld"), false },
        { QStringLiteral("/Users/a"), false },
        { QStringLiteral("/Users/a/Music"), false },
        { QStringLiteral("/Users/a/Music/Cache/x"), true },
        { home(QStringLiteral("Work/build/obj")), true },
        { QStringLiteral("~/Work"), false },
    };
    for (const ExcludedCase& test : cases)
        EXPECT_EQ(OQFolderPathRules::isExcluded(test.path, *filter), test.isExcluded) << test.path.toStdString();
}

struct SelectedCase {
    QString path;
    bool isSelected;
};

// The first filter excludes "/Users/a/Documents", but the third filter selects
// "/Users/a/Documents/Old" and everything below it. A folder is selected when any one filter takes
// it and does not exclude it.
TEST(OQFolderPathRulesTest, AFolderIsSelectedWhenAFilterTakesItAndDoesNotExcludeIt)
{
    const OQFilterList filters = directoryFilters({
        { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } },
        { QStringLiteral("~/Music/"), {} },
        { QStringLiteral("/Users/a/Documents/Old"), {} },
    });
    const QList<SelectedCase> cases {
        { QStringLiteral("/Users/a"), true },
        { QStringLiteral("/Users/a/"), true },
        { QStringLiteral("/Users/a/Pictures/2020"), true },
        { QStringLiteral("/Users/ab"), false },
        { QStringLiteral("/Users"), false },
        { QStringLiteral("/Users/a/Documents"), false },
        { QStringLiteral("/Users/a/Documents/New"), false },
        { QStringLiteral("/Users/a/Documents/Old"), true },
        { QStringLiteral("/Users/a/Documents/Old/Letters"), true },
        { home(QStringLiteral("Music/Jazz")), true },
        { QStringLiteral("~/Music"), true },
        { home(QStringLiteral("Musicals")), false },
    };
    for (const SelectedCase& test : cases)
        EXPECT_EQ(OQFolderPathRules::isSelected(test.path, filters), test.isSelected) << test.path.toStdString();
    // An empty filter list selects nothing.
    EXPECT_FALSE(OQFolderPathRules::isSelected(QStringLiteral("/Users/a"), {}));
}

TEST(OQFolderPathRulesTest, AFilterForTheRootFolderSelectsEveryFolder)
{
    // "/" is an ancestor of every absolute path, so only its exclusion keeps a folder out.
    const OQFilterList filters = directoryFilters({ { QStringLiteral("/"), { QStringLiteral("/proc") } } });
    EXPECT_TRUE(OQFolderPathRules::isSelected(QStringLiteral("/etc"), filters));
    EXPECT_TRUE(OQFolderPathRules::isSelected(QStringLiteral("/"), filters));
    EXPECT_FALSE(OQFolderPathRules::isSelected(QStringLiteral("/proc/1"), filters));
}

struct RemoveCase {
    QString path;
    QList<Folder> remaining;
};

// removeDescendants drops each filter whose folder is the path or lies below it and keeps the rest
// in their order. "/Users/ab" survives "/Users/a". "~/Pictures/2020" falls to the home Pictures
// folder, so stored tilde folders are expanded first, and "/" empties the list.
TEST(OQFolderPathRulesTest, RemovingDescendantsKeepsTheOtherFiltersInOrder)
{
    const QList<Folder> start {
        { QStringLiteral("/Users/a/Music"), {} },
        { QStringLiteral("/Users/b"), {} },
        { QStringLiteral("/Users/a"), { QStringLiteral("Documents") } },
        { QStringLiteral("/Users/ab"), {} },
        { QStringLiteral("~/Pictures/2020"), {} },
    };
    const QList<RemoveCase> cases {
        { QStringLiteral("/Users/a"), { start[1], start[3], start[4] } },
        { QStringLiteral("/Users/a/"), { start[1], start[3], start[4] } },
        { QStringLiteral("/Users/a/Music"), { start[1], start[2], start[3], start[4] } },
        { home(QStringLiteral("Pictures")), { start[0], start[1], start[2], start[3] } },
        { QStringLiteral("/Users/c"), start },
        { QStringLiteral("/"), {} },
    };
    for (const RemoveCase& test : cases) {
        OQFilterList filters = directoryFilters(start);
        OQFolderPathRules::removeDescendants(test.path, filters);
        EXPECT_EQ(foldersOf(filters), test.remaining) << test.path.toStdString();
    }
}

struct SelectCase {
    const char* what;
    QList<Folder> start;
    QString path;
    QList<Folder> result;
    // Indexes of the starting filters that must still be the same objects in the result, in result order.
    QList<int> keptFilters;
};

// selectPath either gives an exclusion back, removing it only from the first filter holding it as
// that absolute path and dropping the filters below it, or drops the filters below the path and
// appends a new filter for it. An exclusion equal to the filter's own folder, or one outside that
// folder, is never given back. Worked row: "/Users/a" on Music, b and Pictures keeps b (index 1)
// and appends "/Users/a".
TEST(OQFolderPathRulesTest, SelectingAFolderGivesBackAnExclusionOrAddsOneFilterForIt)
{
    const QList<SelectCase> cases {
        { "an excluded folder gets its exclusion removed and no new filter",
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } } },
            QStringLiteral("/Users/a/Documents"), { { QStringLiteral("/Users/a"), {} } }, { 0 } },
        { "a relative exclusion counts by its absolute path",
            { { QStringLiteral("/Users/a"), { QStringLiteral("Documents"), QStringLiteral("Music") } } },
            QStringLiteral("/Users/a/Documents/"), { { QStringLiteral("/Users/a"), { QStringLiteral("Music") } } },
            { 0 } },
        { "the exclusion goes from the first filter that has it only",
            { { QStringLiteral("/Users/b"), {} }, { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/x/y") } },
                { QStringLiteral("/Users/a/x"), { QStringLiteral("/Users/a/x/y") } } },
            QStringLiteral("/Users/a/x/y"),
            { { QStringLiteral("/Users/b"), {} }, { QStringLiteral("/Users/a"), {} },
                { QStringLiteral("/Users/a/x"), { QStringLiteral("/Users/a/x/y") } } },
            { 0, 1, 2 } },
        { "giving an exclusion back removes the filters below it",
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } },
                { QStringLiteral("/Users/a/Documents/Old"), {} } },
            QStringLiteral("/Users/a/Documents"), { { QStringLiteral("/Users/a"), {} } }, { 0 } },
        { "a folder replaces the filters below it",
            { { QStringLiteral("/Users/a/Music"), {} }, { QStringLiteral("/Users/b"), {} },
                { QStringLiteral("/Users/a/Pictures"), {} } },
            QStringLiteral("/Users/a"), { { QStringLiteral("/Users/b"), {} }, { QStringLiteral("/Users/a"), {} } },
            { 1 } },
        { "a folder below an excluded one gets a filter of its own and the exclusion stays",
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } } },
            QStringLiteral("/Users/a/Documents/Old"),
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } },
                { QStringLiteral("/Users/a/Documents/Old"), {} } },
            { 0 } },
        { "a folder whose parent is selected gets a filter of its own", { { QStringLiteral("/Users/a"), {} } },
            QStringLiteral("/Users/a/Music"),
            { { QStringLiteral("/Users/a"), {} }, { QStringLiteral("/Users/a/Music"), {} } }, { 0 } },
        { "a folder that is a prefix by name only is a new filter", { { QStringLiteral("/Users/a"), {} } },
            QStringLiteral("/Users/ab"), { { QStringLiteral("/Users/a"), {} }, { QStringLiteral("/Users/ab"), {} } },
            { 0 } },
        { "a tilde path with a trailing slash becomes a clean absolute folder", { { QStringLiteral("/Users/a"), {} } },
            QStringLiteral("~/Documents/"),
            { { QStringLiteral("/Users/a"), {} }, { home(QStringLiteral("Documents")), {} } }, { 0 } },
        { "a filter written with a tilde is replaced by the folder above it", { { QStringLiteral("~/Music"), {} } },
            home(), { { home(), {} } }, {} },
        { "an exclusion of the filter's own folder is not given back: the filter is replaced",
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a") } } }, QStringLiteral("/Users/a"),
            { { QStringLiteral("/Users/a"), {} } }, {} },
        { "an exclusion outside the filter's folder is not given back",
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/b") } } }, QStringLiteral("/Users/b"),
            { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/b") } }, { QStringLiteral("/Users/b"), {} } },
            { 0 } },
        { "the root folder replaces every filter",
            { { QStringLiteral("/Users/a"), {} }, { QStringLiteral("/etc"), {} } }, QStringLiteral("/"),
            { { QStringLiteral("/"), {} } }, {} },
    };
    for (const SelectCase& test : cases) {
        // Kept apart from the edited copy so that surviving objects can be told from new ones.
        // Both lists start out holding the same shared filters.
        const OQFilterList start = directoryFilters(test.start);
        OQFilterList filters = start;
        OQFolderPathRules::selectPath(test.path, filters);
        EXPECT_EQ(foldersOf(filters), test.result) << test.what;
        // After any edit the selected path must count as selected.
        EXPECT_TRUE(OQFolderPathRules::isSelected(test.path, filters)) << test.what;
        // Stops here on a size mismatch, because the loop below reads test.result at each index.
        ASSERT_EQ(filters.size(), test.result.size()) << test.what;
        QList<int> kept;
        for (qsizetype index = 0; index < filters.size(); ++index) {
            const OQFilterPtr& filter = filters.at(index);
            // indexOf compares shared pointers, so only the very same object counts as kept.
            const qsizetype startIndex = start.indexOf(filter);
            if (startIndex >= 0) {
                kept.append(int(startIndex));
                continue;
            }
            // A filter of the rules' making: a directory filter with a fresh id, named after its folder.
            EXPECT_EQ(filter->classId(), OQDirectoryFilter::FilterClassId) << test.what;
            EXPECT_EQ(filter->name(), test.result.at(index).directory) << test.what;
            EXPECT_FALSE(filter->instanceId().isEmpty()) << test.what;
            EXPECT_TRUE(filter->isInclusion()) << test.what;
        }
        EXPECT_EQ(kept, test.keptFilters) << test.what;
    }
}

// An empty or relative path throws before the list is touched.
TEST(OQFolderPathRulesTest, SelectingNeedsAnAbsolutePath)
{
    OQFilterList filters;
    EXPECT_THROW(OQFolderPathRules::selectPath(QStringLiteral(""), filters), OQException);
    EXPECT_THROW(OQFolderPathRules::selectPath(QStringLiteral("Documents"), filters), OQException);
    EXPECT_TRUE(filters.isEmpty());
}

struct SelectPathsCase {
    QStringList paths;
    QList<Folder> result;
};

// Each path is selected in order unless it is already selected. With "/Users/c/d" first,
// "/Users/c" then replaces it; in the other order "/Users/c/d" is already selected. Selecting
// "/Users/a/Documents/Old" first adds a filter, which giving back the Documents exclusion then
// removes. An empty list changes nothing.
TEST(OQFolderPathRulesTest, HighlightedFoldersAreSelectedInOrderUnlessAlreadySelected)
{
    const QList<Folder> start { { QStringLiteral("/Users/a"), { QStringLiteral("/Users/a/Documents") } } };
    const QList<SelectPathsCase> cases {
        { { QStringLiteral("/Users/a/Music"), QStringLiteral("/Users/a/") }, start },
        { { QStringLiteral("/Users/c/d"), QStringLiteral("/Users/c") },
            { start[0], { QStringLiteral("/Users/c"), {} } } },
        { { QStringLiteral("/Users/c"), QStringLiteral("/Users/c/d") },
            { start[0], { QStringLiteral("/Users/c"), {} } } },
        { { QStringLiteral("/Users/a/Documents"), QStringLiteral("/Users/a/Documents/Old") },
            { { QStringLiteral("/Users/a"), {} } } },
        { { QStringLiteral("/Users/a/Documents/Old"), QStringLiteral("/Users/a/Documents") },
            { { QStringLiteral("/Users/a"), {} } } },
        { {}, start },
    };
    for (const SelectPathsCase& test : cases) {
        OQFilterList filters = directoryFilters(start);
        OQFolderPathRules::selectPathsUnlessSelected(test.paths, filters);
        EXPECT_EQ(foldersOf(filters), test.result) << test.paths.join(QStringLiteral(", ")).toStdString();
    }
}

// Returns false and leaves the list alone when no stored exclusion resolves to the path. Otherwise
// it removes every stored form that does: both "Documents" and "/Users/a/Documents/" go, and the
// Music exclusion stays.
TEST(OQFolderPathRulesTest, RemovingAnAbsolutePathExclusionRemovesEveryFormOfIt)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(QStringLiteral("/Users/a"));
    filter->setExcludedDirectories(
        { QStringLiteral("Documents"), QStringLiteral("/Users/a/Documents/"), QStringLiteral("/Users/a/Music") });
    EXPECT_FALSE(OQFolderPathRules::removeAbsolutePathExclusion(*filter, QStringLiteral("/Users/a/Movies")));
    EXPECT_EQ(filter->excludedDirectories().size(), 3);
    EXPECT_TRUE(OQFolderPathRules::removeAbsolutePathExclusion(*filter, QStringLiteral("/Users/a/Documents")));
    EXPECT_EQ(filter->excludedDirectories(), QStringList { QStringLiteral("/Users/a/Music") });
}

} // namespace
