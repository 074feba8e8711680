/*
 * Checks that OQBackupFilterItem composes its path from a parent and a name, whatever order the
 * setters are called in. It also checks that names given as file-system bytes decode and re-encode
 * exactly as OQFileNameCodec does. Finally it checks where OQPathUtils::cleanPathIsInsideFolder
 * draws the line between inside and outside a folder.
 */
#include "kit/core/OQBackupFilterItem.h"

#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQPathUtils.h"

#include <gtest/gtest.h>

// A scan sets a folder once and then refills the name for each of its files; the path must follow
// every change, in whatever order the setters come.
TEST(OQBackupFilterItem, PathFollowsEveryRefill)
{
    OQBackupFilterItem item;
    EXPECT_EQ(item.path(), QString());
    item.setName(QStringLiteral("alone"));
    EXPECT_EQ(item.path(), QStringLiteral("alone"));
    item.setParent(QStringLiteral("/data/photos"));
    EXPECT_EQ(item.path(), QStringLiteral("/data/photos/alone"));
    item.setName(QStringLiteral("a-much-longer-name-than-before.jpeg"));
    EXPECT_EQ(item.path(), QStringLiteral("/data/photos/a-much-longer-name-than-before.jpeg"));
    // The path is taken out as a value here. Setting a shorter name afterwards must not change
    // what was already handed out.
    const QString kept = item.path();
    item.setName(QStringLiteral("b"));
    EXPECT_EQ(item.path(), QStringLiteral("/data/photos/b"));
    EXPECT_EQ(kept, QStringLiteral("/data/photos/a-much-longer-name-than-before.jpeg"));
    // An empty name still gets the separator, giving "/data/photos/".
    item.setName(QString());
    EXPECT_EQ(item.path(), QStringLiteral("/data/photos/"));
    item.setName(QStringLiteral("c"));
    // A parent of "/" or one ending in a slash must not double the separator: "/" and "c" give
    // "/c", not "//c".
    item.setParent(QStringLiteral("/"));
    EXPECT_EQ(item.path(), QStringLiteral("/c"));
    item.setParent(QStringLiteral("/trailing/"));
    EXPECT_EQ(item.path(), QStringLiteral("/trailing/c"));
    // With no parent, the path is the bare name, with no leading slash.
    item.setParent(QString());
    EXPECT_EQ(item.path(), QStringLiteral("c"));
    EXPECT_EQ(item.name(), QStringLiteral("c"));

    // The copy takes its own parent, so changing it leaves the original's path as it was.
    OQBackupFilterItem copy = item;
    copy.setParent(QStringLiteral("/elsewhere"));
    EXPECT_EQ(copy.path(), QStringLiteral("/elsewhere/c"));
    EXPECT_EQ(item.path(), QStringLiteral("c"));
}

TEST(OQBackupFilterItem, FileSystemNamesDecodeAsTheNameCodecDoes)
{
    OQBackupFilterItem item;
    item.setParent(QStringLiteral("/music"));
    // The names vary in length and include an empty one, names with non-ASCII bytes and one
    // labelled as broken UTF-8. Each must survive encoding back to the very same bytes.
    for (const char* name : { "song.mp3", "", "Caf\xc3\xa9 del Mar.flac", "x", "\xe6\x97\xa5\xe6\x9c\xac.txt",
             "broken-\xff-utf8", "plain-again-and-longer-than-the-others.ogg" }) {
        SCOPED_TRACE(name);
        item.setFileSystemName(name);
        EXPECT_EQ(item.name(), OQFileNameCodec::decodeName(name));
        EXPECT_EQ(OQFileNameCodec::encodeName(item.name()), QByteArray(name));
        EXPECT_EQ(item.path(), QStringLiteral("/music/") + OQFileNameCodec::decodeName(name));
    }
}

TEST(OQPathUtils, CleanPathIsInsideFolderOnlyAtAFolderBoundary)
{
    struct Case {
        const char* path;
        const char* folder;
        Qt::CaseSensitivity sensitivity;
        bool inside;
    };
    // Inside means equal to the folder or continuing after a slash, so "/a/bc" is outside "/a/b".
    // Case counts only when the sensitivity says so. "/" holds every absolute path but not a
    // relative one. An empty path or an empty folder never counts as inside.
    const Case cases[] = {
        { "/a/b", "/a/b", Qt::CaseSensitive, true },
        { "/a/b/c", "/a/b", Qt::CaseSensitive, true },
        { "/a/bc", "/a/b", Qt::CaseSensitive, false },
        { "/a", "/a/b", Qt::CaseSensitive, false },
        { "/x/b/c", "/a/b", Qt::CaseSensitive, false },
        { "/A/B/c", "/a/b", Qt::CaseSensitive, false },
        { "/A/B/c", "/a/b", Qt::CaseInsensitive, true },
        { "/A/B", "/a/b", Qt::CaseInsensitive, true },
        { "/A/Bc", "/a/b", Qt::CaseInsensitive, false },
        { "/anything", "/", Qt::CaseSensitive, true },
        { "relative", "/", Qt::CaseSensitive, false },
        { "", "/a", Qt::CaseSensitive, false },
        { "/a", "", Qt::CaseSensitive, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.path) + " in " + testCase.folder);
        EXPECT_EQ(OQPathUtils::cleanPathIsInsideFolder(
                      QString::fromUtf8(testCase.path), QString::fromUtf8(testCase.folder), testCase.sensitivity),
            testCase.inside);
    }
}
