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
    return below.isEmpty() ? QDir::homePath() : QDir::homePath() + u'/' + below;
}

// A directory filter as a test writes it: its folder and its exclusions as stored.
struct Folder {
    QString directory;
    QStringList exclusions;
    bool operator==(const Folder&) const = default;
};

void PrintTo(const Folder& folder, std::ostream* out)
{
    *out << folder.directory.toStdString() << " excluding [" << folder.exclusions.join(", ").toStdString() << ']';
}

OQFilterPtr directoryFilter(const Folder& folder)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(folder.directory);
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
        const auto* directory = dynamic_cast<const OQDirectoryFilter*>(filter.get());
        folders.append({ filter->directory(), directory ? directory->excludedDirectories() : QStringList() });
    }
    return folders;
}

struct DescendantCase {
    QString path;
    QString ofPath;
    bool isDescendant;
};

TEST(OQFolderPathRulesTest, DescendantsGoByWholePathComponents)
{
    const QList<DescendantCase> cases {
        { "/Users/a", "/Users/a", true },
        { "/Users/a/Documents/Old", "/Users/a", true },
        { "/Users/ab", "/Users/a", false },
        { "/a/bc", "/a/b", false },
        { "/Users", "/Users/a", false },
        { "/Users/a/Documents/", "/Users/a", true },
        { "/Users/a", "/Users/a/", true },
        { "/Users/a//b/./c/..", "/Users/a/b", true },
        { "/Users/A/Documents", "/Users/a", false },
        { "/etc", "/", true },
        { "/", "/", true },
        { "~/Documents", home(), true },
        { home("Documents"), "~", true },
        { "~", "~/Documents", false },
        { "", "/Users", false },
        { "/Users", "", false },
    };
    for (const DescendantCase& test : cases) {
        EXPECT_EQ(OQFolderPathRules::isDescendant(test.path, test.ofPath), test.isDescendant)
            << test.path.toStdString() << " below " << test.ofPath.toStdString();
    }
}

struct ExclusionCase {
    QString directory;
    QString exclusion;
    QString absolutePath;
};

TEST(OQFolderPathRulesTest, ExclusionsStandForAbsoluteFoldersOrFoldersBelowTheDirectory)
{
    const QList<ExclusionCase> cases {
        { "/Users/a", "/Users/a/Documents", "/Users/a/Documents" },
        { "/Users/a", "/Users/a/Documents/", "/Users/a/Documents" },
        { "/Users/a", "Documents", "/Users/a/Documents" },
        { "/Users/a/", "Documents/Old/", "/Users/a/Documents/Old" },
        { "~/Work", "build", home("Work/build") },
        { "/Users/a", "~/Work/build", home("Work/build") },
        { "", "Documents", "" },
        { "/Users/a", "", "" },
    };
    for (const ExclusionCase& test : cases) {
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
    const OQFilterPtr filter
        = directoryFilter({ "/Users/a", { "/Users/a/Documents", "Music/Cache", "~/Work/build/" } });
    const QList<ExcludedCase> cases {
        { "/Users/a/Documents", true },
        { "/Users/a/Documents/Old", true },
        { "/Users/a/Documents/", true },
        { "/Users/a/DocumentsOld", false },
        { "/Users/a", false },
        { "/Users/a/Music", false },
        { "/Users/a/Music/Cache/x", true },
        { home("Work/build/obj"), true },
        { "~/Work", false },
    };
    for (const ExcludedCase& test : cases)
        EXPECT_EQ(OQFolderPathRules::isExcluded(test.path, *filter), test.isExcluded) << test.path.toStdString();
}

struct SelectedCase {
    QString path;
    bool isSelected;
};

TEST(OQFolderPathRulesTest, AFolderIsSelectedWhenAFilterTakesItAndDoesNotExcludeIt)
{
    const OQFilterList filters = directoryFilters({
        { "/Users/a", { "/Users/a/Documents" } },
        { "~/Music/", {} },
        { "/Users/a/Documents/Old", {} },
    });
    const QList<SelectedCase> cases {
        { "/Users/a", true },
        { "/Users/a/", true },
        { "/Users/a/Pictures/2020", true },
        { "/Users/ab", false },
        { "/Users", false },
        { "/Users/a/Documents", false },
        { "/Users/a/Documents/New", false },
        { "/Users/a/Documents/Old", true },
        { "/Users/a/Documents/Old/Letters", true },
        { home("Music/Jazz"), true },
        { "~/Music", true },
        { home("Musicals"), false },
    };
    for (const SelectedCase& test : cases)
        EXPECT_EQ(OQFolderPathRules::isSelected(test.path, filters), test.isSelected) << test.path.toStdString();
    EXPECT_FALSE(OQFolderPathRules::isSelected("/Users/a", {}));
}

TEST(OQFolderPathRulesTest, AFilterForTheRootFolderSelectsEveryFolder)
{
    const OQFilterList filters = directoryFilters({ { "/", { "/proc" } } });
    EXPECT_TRUE(OQFolderPathRules::isSelected("/etc", filters));
    EXPECT_TRUE(OQFolderPathRules::isSelected("/", filters));
    EXPECT_FALSE(OQFolderPathRules::isSelected("/proc/1", filters));
}

struct RemoveCase {
    QString path;
    QList<Folder> remaining;
};

TEST(OQFolderPathRulesTest, RemovingDescendantsKeepsTheOtherFiltersInOrder)
{
    const QList<Folder> start {
        { "/Users/a/Music", {} },
        { "/Users/b", {} },
        { "/Users/a", { "Documents" } },
        { "/Users/ab", {} },
        { "~/Pictures/2020", {} },
    };
    const QList<RemoveCase> cases {
        { "/Users/a", { start[1], start[3], start[4] } },
        { "/Users/a/", { start[1], start[3], start[4] } },
        { "/Users/a/Music", { start[1], start[2], start[3], start[4] } },
        { home("Pictures"), { start[0], start[1], start[2], start[3] } },
        { "/Users/c", start },
        { "/", {} },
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

TEST(OQFolderPathRulesTest, SelectingAFolderGivesBackAnExclusionOrAddsOneFilterForIt)
{
    const QList<SelectCase> cases {
        { "an excluded folder gets its exclusion removed and no new filter",
            { { "/Users/a", { "/Users/a/Documents" } } }, "/Users/a/Documents", { { "/Users/a", {} } }, { 0 } },
        { "a relative exclusion counts by its absolute path", { { "/Users/a", { "Documents", "Music" } } },
            "/Users/a/Documents/", { { "/Users/a", { "Music" } } }, { 0 } },
        { "the exclusion goes from the first filter that has it only",
            { { "/Users/b", {} }, { "/Users/a", { "/Users/a/x/y" } }, { "/Users/a/x", { "/Users/a/x/y" } } },
            "/Users/a/x/y", { { "/Users/b", {} }, { "/Users/a", {} }, { "/Users/a/x", { "/Users/a/x/y" } } },
            { 0, 1, 2 } },
        { "giving an exclusion back removes the filters below it",
            { { "/Users/a", { "/Users/a/Documents" } }, { "/Users/a/Documents/Old", {} } }, "/Users/a/Documents",
            { { "/Users/a", {} } }, { 0 } },
        { "a folder replaces the filters below it",
            { { "/Users/a/Music", {} }, { "/Users/b", {} }, { "/Users/a/Pictures", {} } }, "/Users/a",
            { { "/Users/b", {} }, { "/Users/a", {} } }, { 1 } },
        { "a folder below an excluded one gets a filter of its own and the exclusion stays",
            { { "/Users/a", { "/Users/a/Documents" } } }, "/Users/a/Documents/Old",
            { { "/Users/a", { "/Users/a/Documents" } }, { "/Users/a/Documents/Old", {} } }, { 0 } },
        { "a folder whose parent is selected gets a filter of its own", { { "/Users/a", {} } }, "/Users/a/Music",
            { { "/Users/a", {} }, { "/Users/a/Music", {} } }, { 0 } },
        { "a folder that is a prefix by name only is a new filter", { { "/Users/a", {} } }, "/Users/ab",
            { { "/Users/a", {} }, { "/Users/ab", {} } }, { 0 } },
        { "a tilde path with a trailing slash becomes a clean absolute folder", { { "/Users/a", {} } }, "~/Documents/",
            { { "/Users/a", {} }, { home("Documents"), {} } }, { 0 } },
        { "a filter written with a tilde is replaced by the folder above it", { { "~/Music", {} } }, home(),
            { { home(), {} } }, {} },
        { "an exclusion of the filter's own folder is not given back: the filter is replaced",
            { { "/Users/a", { "/Users/a" } } }, "/Users/a", { { "/Users/a", {} } }, {} },
        { "an exclusion outside the filter's folder is not given back", { { "/Users/a", { "/Users/b" } } }, "/Users/b",
            { { "/Users/a", { "/Users/b" } }, { "/Users/b", {} } }, { 0 } },
        { "the root folder replaces every filter", { { "/Users/a", {} }, { "/etc", {} } }, "/", { { "/", {} } }, {} },
    };
    for (const SelectCase& test : cases) {
        const OQFilterList start = directoryFilters(test.start);
        OQFilterList filters = start;
        OQFolderPathRules::selectPath(test.path, filters);
        EXPECT_EQ(foldersOf(filters), test.result) << test.what;
        EXPECT_TRUE(OQFolderPathRules::isSelected(test.path, filters)) << test.what;
        ASSERT_EQ(filters.size(), test.result.size()) << test.what;
        QList<int> kept;
        for (qsizetype index = 0; index < filters.size(); ++index) {
            const OQFilterPtr& filter = filters.at(index);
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

TEST(OQFolderPathRulesTest, SelectingNeedsAnAbsolutePath)
{
    OQFilterList filters;
    EXPECT_THROW(OQFolderPathRules::selectPath("", filters), OQException);
    EXPECT_THROW(OQFolderPathRules::selectPath("Documents", filters), OQException);
    EXPECT_TRUE(filters.isEmpty());
}

struct SelectPathsCase {
    QStringList paths;
    QList<Folder> result;
};

TEST(OQFolderPathRulesTest, HighlightedFoldersAreSelectedInOrderUnlessAlreadySelected)
{
    const QList<Folder> start { { "/Users/a", { "/Users/a/Documents" } } };
    const QList<SelectPathsCase> cases {
        { { "/Users/a/Music", "/Users/a/" }, start },
        { { "/Users/c/d", "/Users/c" }, { start[0], { "/Users/c", {} } } },
        { { "/Users/c", "/Users/c/d" }, { start[0], { "/Users/c", {} } } },
        { { "/Users/a/Documents", "/Users/a/Documents/Old" }, { { "/Users/a", {} } } },
        { { "/Users/a/Documents/Old", "/Users/a/Documents" }, { { "/Users/a", {} } } },
        { {}, start },
    };
    for (const SelectPathsCase& test : cases) {
        OQFilterList filters = directoryFilters(start);
        OQFolderPathRules::selectPathsUnlessSelected(test.paths, filters);
        EXPECT_EQ(foldersOf(filters), test.result) << test.paths.join(", ").toStdString();
    }
}

TEST(OQFolderPathRulesTest, RemovingAnAbsolutePathExclusionRemovesEveryFormOfIt)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory("/Users/a");
    filter->setExcludedDirectories({ "Documents", "/Users/a/Documents/", "/Users/a/Music" });
    EXPECT_FALSE(OQFolderPathRules::removeAbsolutePathExclusion(*filter, "/Users/a/Movies"));
    EXPECT_EQ(filter->excludedDirectories().size(), 3);
    EXPECT_TRUE(OQFolderPathRules::removeAbsolutePathExclusion(*filter, "/Users/a/Documents"));
    EXPECT_EQ(filter->excludedDirectories(), QStringList { "/Users/a/Music" });
}

} // namespace
