/*
 * Builds filters from dictionaries through OQFiltersFactory and checks what each class matches,
 * including edge cases of hidden names and extensions. It checks how inclusion, exclusion and
 * inactivity turn a match into what the tally accepts. Predicates and sizes that do not parse must
 * raise OQException when the filter is made. Tally counters are read while another thread
 * increments them. OQExclusionRules is checked against exclusions combined with the user's
 * included folders.
 */
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQExclusionRules.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQFilter.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQQuickPickFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "platform/OQException.h"

#include <QDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Splits at the last slash. "/data/photos/a.jpg" gives the parent "/data/photos" and the name
// "a.jpg". "/f" gives an empty parent and the name "f".
OQBackupFilterItem fileItem(const QString& path, quint64 size = 0, quint8 macAttributes = 0)
{
    OQBackupFilterItem item;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    item.setParent(path.left(slash));
    item.setName(path.mid(slash + 1));
    item.setFileSize(size);
    item.setMacAttributes(macAttributes);
    return item;
}

// The keys are taken by value, so adding the class id never changes the caller's map.
QVariantMap filterDictionary(const QString& classId, QVariantMap keys = {})
{
    keys.insert(OQBackupFilter_ClassId, classId);
    return keys;
}

QString home(const QString& relative)
{
    return QDir::homePath() + QLatin1Char('/') + relative;
}

// In places "or" meets "(" with no space between. The parser must still read this, as the tiff
// case below checks.
const QString flickrQualifier = QStringLiteral(
    "(node.name.pathExtension.lowercaseString = 'jpg') or (node.name.pathExtension.lowercaseString = 'jpeg') or"
    "(node.name.pathExtension.lowercaseString = 'png') or"
    "(node.name.pathExtension.lowercaseString = 'gif') or"
    "(node.name.pathExtension.lowercaseString = 'tif') or (node.name.pathExtension.lowercaseString = 'tiff')");

// size is in bytes, and matches is the expected result of matchesItem.
struct SemanticsCase {
    const char* label;
    QVariantMap filter;
    QString path;
    quint64 size;
    bool matches;
};

std::vector<SemanticsCase> semanticsCases()
{
    // Takes everything below /data/photos except the tmp folder inside it.
    const QVariantMap directory = filterDictionary(OQDirectoryFilter::FilterClassId,
        { { OQBackupFilter_Directory, QStringLiteral("/data/photos") },
            { OQBackupFilter_ExcludedDirectories, QStringList { QStringLiteral("/data/photos/tmp") } } });
    const QVariantMap tildeDirectory = filterDictionary(
        OQDirectoryFilter::FilterClassId, { { OQBackupFilter_Directory, QStringLiteral("~/Documents") } });
    // The size is given as text with a unit title. isLess picks "less than" instead of "greater
    // than".
    auto size = [](const char* text, const char* unit, bool isLess) {
        return filterDictionary(OQFileSizeFilter::FilterClassId,
            { { OQBackupFilter_FileSize, QString::fromLatin1(text) },
                { OQBackupFilter_SizeUnit, QString::fromLatin1(unit) }, { OQBackupFilter_SizeIsLess, isLess } });
    };
    // The list mixes a bare extension with a "*."-prefixed upper-case one. Both forms must match
    // case-insensitively.
    const QVariantMap category = filterDictionary(OQFileCategoryFilter::FilterClassId,
        { { OQBackupFilter_Extensions, QStringList { QStringLiteral("jpg"), QStringLiteral("*.PNG") } } });
    const QVariantMap jpgOnly = filterDictionary(
        OQFileCategoryFilter::FilterClassId, { { OQBackupFilter_Extensions, QStringList { QStringLiteral("jpg") } } });
    const QVariantMap photosFolder = filterDictionary(
        OQDirectoryFilter::FilterClassId, { { OQBackupFilter_Directory, QStringLiteral("/data/photos") } });
    auto group = [&](bool isAnd, QVariantList children) {
        return filterDictionary(OQGroupFilter::FilterClassId,
            { { OQBackupFilter_IsAndGroup, isAnd }, { OQBackupFilter_Children, children } });
    };
    // A copy that differs only in being switched off, used to show that groups skip inactive
    // children.
    QVariantMap inactivePhotosFolder = photosFolder;
    inactivePhotosFolder.insert(OQBackupFilter_IsActive, false);
    auto qualifier = [](const QString& predicate) {
        return filterDictionary(OQQualifierFilter::FilterClassId, { { OQBackupFilter_Predicate, predicate } });
    };
    const QVariantMap hidden = filterDictionary(OQHiddenFilesFilter::FilterClassId);
    QVariantMap inactiveAac = filterDictionary(
        OQFileCategoryFilter::FilterClassId, { { OQBackupFilter_Extensions, QStringList { QStringLiteral("aac") } } });
    inactiveAac.insert(OQBackupFilter_IsActive, false);
    // A folder-scoped filter whose children decide the match. The aac child is switched off.
    const QVariantMap music = filterDictionary(OQZerevUrevoFilter::FilterClassId,
        { { OQBackupFilter_Directory, QStringLiteral("~/Music") },
            { OQBackupFilter_Children,
                QVariantList { filterDictionary(OQFileCategoryFilter::FilterClassId,
                                   { { OQBackupFilter_Extensions, QStringList { QStringLiteral("mp3") } } }),
                    inactiveAac } } });
    // The folder "~" plus a relative path, together meaning ~/Documents.
    const QVariantMap documents = filterDictionary(OQZerevUrevoFilter::FilterClassId,
        { { OQBackupFilter_Directory, QStringLiteral("~") },
            { OQBackupFilter_RelativePath, QStringLiteral("Documents") } });
    const QVariantMap quickPick = filterDictionary(OQQuickPickFilter::FilterClassId,
        { { OQBackupFilter_QuickPickInfo,
            QVariantMap { { OQQuickPickPathsKey, QStringList { QStringLiteral("~/Notes") } },
                { OQQuickPickExtensionsKey, QStringList { QStringLiteral("txt") } } } } });
    const QVariantMap album = filterDictionary(OQiPhotoAlbumFilter::FilterClassId,
        { { OQBackupFilter_iPhotoAlbumImagePaths, QStringList { QStringLiteral("/p/2008/a.jpg") } } });
    // A group holding the single album above.
    const QVariantMap albums = filterDictionary(
        OQiPhotoAlbumGroupFilter::FilterClassId, { { OQBackupFilter_Children, QVariantList { album } } });

    // The size bounds are strict, and KB, MB and GB are powers of 1024. Exactly 10 MB (10485760
    // bytes) is not greater, but one byte more is. Less than 1 KB takes 1023 bytes but not 1024.
    // 0.5 KB is 512 bytes, so 513 matches and 512 does not.
    return {
        { "directory takes a file in it", directory, QStringLiteral("/data/photos/a.jpg"), 0, true },
        { "directory takes a file deep below it", directory, QStringLiteral("/data/photos/sub/b.jpg"), 0, true },
        { "directory leaves an excluded folder out", directory, QStringLiteral("/data/photos/tmp/c.jpg"), 0, false },
        { "an excluded folder is not a prefix", directory, QStringLiteral("/data/photos/tmpx/c.jpg"), 0, true },
        { "a sibling with the same prefix is outside", directory, QStringLiteral("/data/photos-old/d.jpg"), 0, false },
        { "directory with a tilde", tildeDirectory, home(QStringLiteral("Documents/letter.txt")), 0, true },
        { "greater than 10 MB, exactly 10 MB", size("10", "MB", false), QStringLiteral("/f"), 10 * 1048576ULL, false },
        { "greater than 10 MB, one byte more", size("10", "MB", false), QStringLiteral("/f"), 10 * 1048576ULL + 1,
            true },
        { "less than 1 KB, 1023 bytes", size("1", "KB", true), QStringLiteral("/f"), 1023, true },
        { "less than 1 KB, 1024 bytes", size("1", "KB", true), QStringLiteral("/f"), 1024, false },
        { "unit titles ignore case", size("2", "gb", false), QStringLiteral("/f"), 3 * 1073741824ULL, true },
        { "fractional size", size("0.5", "KB", false), QStringLiteral("/f"), 513, true },
        { "fractional size boundary", size("0.5", "KB", false), QStringLiteral("/f"), 512, false },
        { "category ignores case of the file", category, QStringLiteral("/x/IMG_1.JPG"), 0, true },
        { "category ignores case of the list", category, QStringLiteral("/x/shot.png"), 0, true },
        { "category needs the exact extension", category, QStringLiteral("/x/photo.jpeg"), 0, false },
        { "category needs an extension", category, QStringLiteral("/x/jpg"), 0, false },
        { "and group: both hold", group(true, { jpgOnly, photosFolder }), QStringLiteral("/data/photos/a.jpg"), 0,
            true },
        { "and group: one fails", group(true, { jpgOnly, photosFolder }), QStringLiteral("/other/a.jpg"), 0, false },
        { "or group: one holds", group(false, { jpgOnly, photosFolder }), QStringLiteral("/other/a.jpg"), 0, true },
        { "or group: none holds", group(false, { jpgOnly, photosFolder }), QStringLiteral("/other/a.txt"), 0, false },
        { "and group ignores an inactive child", group(true, { jpgOnly, inactivePhotosFolder }),
            QStringLiteral("/other/a.jpg"), 0, true },
        { "and group without active children takes nothing", group(true, { inactivePhotosFolder }),
            QStringLiteral("/data/photos/a.jpg"), 0, false },
        { "image qualifier, upper-case jpeg", qualifier(flickrQualifier), QStringLiteral("/x/IMG.JPEG"), 0, true },
        { "image qualifier, tiff after a missing space", qualifier(flickrQualifier), QStringLiteral("/x/scan.tiff"), 0,
            true },
        { "image qualifier, png", qualifier(flickrQualifier), QStringLiteral("/x/a.png"), 0, true },
        { "image qualifier, bmp", qualifier(flickrQualifier), QStringLiteral("/x/a.bmp"), 0, false },
        { "qualifier with ==, && and !", qualifier(QStringLiteral("node.name == 'a.txt' && !(node.size > 5)")),
            QStringLiteral("/x/a.txt"), 5, true },
        { "qualifier with ==, && and !, too big", qualifier(QStringLiteral("node.name == 'a.txt' && !(node.size > 5)")),
            QStringLiteral("/x/a.txt"), 6, false },
        { "qualifier with IN", qualifier(QStringLiteral("node.name.pathExtension IN {'mp3', \"aac\"}")),
            QStringLiteral("/m/song.aac"), 0, true },
        { "qualifier with IN, no match", qualifier(QStringLiteral("node.name.pathExtension IN {'mp3', 'aac'}")),
            QStringLiteral("/m/song.wav"), 0, false },
        { "qualifier with NOT and !=", qualifier(QStringLiteral("NOT node.name = 'a' AND node.parent != '/tmp'")),
            QStringLiteral("/home/b"), 0, true },
        { "qualifier: and binds tighter than or",
            qualifier(QStringLiteral("node.name = 'a' or node.name = 'b' and node.size = 1")), QStringLiteral("/x/a"),
            7, true },
        { "qualifier: string comparison is exact", qualifier(QStringLiteral("node.name = 'A'")), QStringLiteral("/x/a"),
            0, false },
        { "hidden file", hidden, QStringLiteral("/home/u/.profile"), 0, true },
        { "file in a hidden folder", hidden, QStringLiteral("/home/u/.cache/data"), 0, true },
        { "visible file", hidden, QStringLiteral("/home/u/docs/a.txt"), 0, false },
        { "ZerevUrevo takes what an active child takes", music, home(QStringLiteral("Music/a.mp3")), 0, true },
        { "ZerevUrevo ignores an inactive child", music, home(QStringLiteral("Music/a.aac")), 0, false },
        { "ZerevUrevo stays in its folder", music, home(QStringLiteral("Other/a.mp3")), 0, false },
        { "ZerevUrevo with a relative path", documents, home(QStringLiteral("Documents/a")), 0, true },
        { "ZerevUrevo with a relative path, outside", documents, home(QStringLiteral("Desktop/a")), 0, false },
        { "quick pick path and extension", quickPick, home(QStringLiteral("Notes/todo.TXT")), 0, true },
        { "quick pick other extension", quickPick, home(QStringLiteral("Notes/todo.doc")), 0, false },
        { "album photo", album, QStringLiteral("/p/2008/a.jpg"), 0, true },
        { "photo of no album", album, QStringLiteral("/p/2008/b.jpg"), 0, false },
        { "album group", albums, QStringLiteral("/p/2008/a.jpg"), 0, true },
    };
}

} // namespace

TEST(OQFilterSemantics, EveryClassTakesWhatItsRuleSays)
{
    // Each case builds its own filter, so switching one off never leaks into the next case.
    for (const SemanticsCase& testCase : semanticsCases()) {
        SCOPED_TRACE(testCase.label);
        const OQFilterPtr filter = OQFiltersFactory::instanceFromDictionary(testCase.filter);
        EXPECT_EQ(filter->matchesItem(fileItem(testCase.path, testCase.size)), testCase.matches);
        // An inclusion accepts exactly what it matches; an active exclusion lets through the rest.
        EXPECT_EQ(filter->fileTallyAcceptsItem(fileItem(testCase.path, testCase.size)), testCase.matches);
        // The order matters. The filter becomes an exclusion first and is switched off after that,
        // so the last check shows that an inactive exclusion accepts everything.
        filter->setIsInclusion(false);
        EXPECT_EQ(filter->fileTallyAcceptsItem(fileItem(testCase.path, testCase.size)), !testCase.matches);
        filter->setIsActive(false);
        EXPECT_TRUE(filter->fileTallyAcceptsItem(fileItem(testCase.path, testCase.size)));
    }
}

TEST(OQFilterSemantics, InvisibleAttributeMakesAFileHidden)
{
    const OQFilterPtr hidden = OQFiltersFactory::instanceForFilterClassId(OQHiddenFilesFilter::FilterClassId);
    // The name "b" has no dot. The invisible attribute alone makes the file hidden.
    EXPECT_TRUE(hidden->matchesItem(fileItem(QStringLiteral("/a/b"), 0, OQBackupFilterItem::MacAttributeInvisible)));
}

// The edges of the rules the scan tests thousands of times a second: where a hidden name may start,
// which lower-case forms count as the same extension, and extensions that are empty or long.
TEST(OQFilterSemantics, HiddenNamesAndExtensionsAtTheirEdges)
{
    // Only dotted names below the scope count. A dotted part of the scope itself does not make its
    // files hidden.
    auto hiddenBelow = [](const char* directory) {
        return filterDictionary(
            OQHiddenFilesFilter::FilterClassId, { { OQBackupFilter_Directory, QString::fromUtf8(directory) } });
    };
    auto category = [](QStringList extensions) {
        return filterDictionary(OQFileCategoryFilter::FilterClassId, { { OQBackupFilter_Extensions, extensions } });
    };
    auto quickPick = [](QStringList extensions) {
        return filterDictionary(OQQuickPickFilter::FilterClassId,
            { { OQBackupFilter_QuickPickInfo,
                QVariantMap { { OQQuickPickPathsKey, QStringList { QStringLiteral("/notes") } },
                    { OQQuickPickExtensionsKey, extensions } } } });
    };
    // An or group whose only child is switched off.
    auto orGroupOfInactive = [] {
        QVariantMap child = filterDictionary(OQDirectoryFilter::FilterClassId,
            { { OQBackupFilter_Directory, QStringLiteral("/data") }, { OQBackupFilter_IsActive, false } });
        return filterDictionary(OQGroupFilter::FilterClassId,
            { { OQBackupFilter_IsAndGroup, false }, { OQBackupFilter_Children, QVariantList { child } } });
    };
    // 38 upper-case letters. The list entry is this text lower-cased, so the match must lower-case
    // the file's extension too.
    const QString longExtension = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKL");
    // A "." path part counts as hidden. Both sides are lower-cased before they are compared, so
    // different forms that meet in lower case match, while two distinct lower-case letters do not.
    // A quick pick's empty extension takes names without one, dot files included. Unlike the
    // category list, a quick pick reads "*.md" literally.
    const SemanticsCase cases[] = {
        { "a dotted folder above the scope does not count", hiddenBelow("/data/.store"),
            QStringLiteral("/data/.store/a.txt"), 0, false },
        { "a dotted name right below the scope", hiddenBelow("/data/.store"), QStringLiteral("/data/.store/.b"), 0,
            true },
        { "a dotted folder deep below the scope", hiddenBelow("/data/.store"),
            QStringLiteral("/data/.store/x/.git/y/z"), 0, true },
        { "outside the scope", hiddenBelow("/data/.store"), QStringLiteral("/data/.storex/.b"), 0, false },
        { "a dotted folder just below the root", hiddenBelow("/"), QStringLiteral("/.snapshots/a"), 0, true },
        { "dots inside names only", hiddenBelow("/"), QStringLiteral("/home/u/a..b/c.d."), 0, false },
        { "a dot folder", filterDictionary(OQHiddenFilesFilter::FilterClassId), QStringLiteral("/home/u/./a"), 0,
            true },
        { "a letter whose lower case is ASCII", category({ QStringLiteral("k") }), QStringLiteral("/x/a.\u212A"), 0,
            true },
        { "a list entry whose lower case is ASCII", category({ QStringLiteral("\u212A") }), QStringLiteral("/x/a.K"), 0,
            true },
        { "final sigma is not its own lower case", category({ QStringLiteral("\u03C3") }),
            QStringLiteral("/x/a.\u03C2"), 0, false },
        { "capital sigma lowers to sigma", category({ QStringLiteral("\u03C3") }), QStringLiteral("/x/a.\u03A3"), 0,
            true },
        { "a long extension", category({ longExtension.toLower() }), QStringLiteral("/x/a.") + longExtension, 0, true },
        { "a long extension that differs", category({ longExtension.toLower() }),
            QStringLiteral("/x/a.") + longExtension + QLatin1Char('M'), 0, false },
        { "a trailing dot is no extension", category({ QStringLiteral("jpg") }), QStringLiteral("/x/a."), 0, false },
        { "a quick pick's empty extension takes names without one", quickPick({ QString(), QStringLiteral("txt") }),
            QStringLiteral("/notes/README"), 0, true },
        { "a quick pick's empty extension takes dot files", quickPick({ QString() }), QStringLiteral("/notes/.profile"),
            0, true },
        { "a quick pick's extensions ignore case", quickPick({ QStringLiteral("Md") }), QStringLiteral("/notes/a.mD"),
            0, true },
        { "a quick pick's extension is exact", quickPick({ QStringLiteral("*.md") }), QStringLiteral("/notes/a.md"), 0,
            false },
        { "an or group without active children takes nothing", orGroupOfInactive(), QStringLiteral("/data/a"), 0,
            false },
    };
    for (const SemanticsCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const OQFilterPtr filter = OQFiltersFactory::instanceFromDictionary(testCase.filter);
        EXPECT_EQ(filter->matchesItem(fileItem(testCase.path, testCase.size)), testCase.matches);
    }
}

// Each text is broken differently: empty, a dangling operator, unbalanced parentheses, an unknown
// key path, an unknown operator, an unterminated string, or IN with parentheses instead of braces.
TEST(OQFilterSemantics, PredicatesThatDoNotParseAreRefusedAtCreation)
{
    const char* const texts[] = {
        "",
        "node.name = ",
        "node.name = 'jpg' or",
        "(node.name = 'a'",
        "node.name = 'a')",
        "node.nam = 'a'",
        "file.name = 'a'",
        "node.name ~ 'a'",
        "node.name = 'open",
        "node.name.pathExtension IN ('a')",
        "node.name & 'a'",
        "node.name.bogusKey = 'a'",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QVariantMap dictionary = filterDictionary(
            OQQualifierFilter::FilterClassId, { { OQBackupFilter_Predicate, QString::fromLatin1(text) } });
        EXPECT_THROW(OQFiltersFactory::instanceFromDictionary(dictionary), OQException);
    }
    OQQualifierFilter qualifier;
    qualifier.setPredicate(QStringLiteral("node.isFile = YES"));
    // The bad predicate throws and must leave the earlier one in place.
    EXPECT_THROW(qualifier.setPredicate(QStringLiteral("node.name =")), OQException);
    EXPECT_EQ(qualifier.predicate(), QStringLiteral("node.isFile = YES"));
}

TEST(OQFilterSemantics, SizesThatAreNotNumbersOrHaveUnknownUnitsAreRefused)
{
    // Refused are digits joined to the unit, a decimal comma, a negative number, empty text, an
    // unknown unit and "nan".
    for (const auto& [text, unit] : { std::pair { "10MB", "MB" }, { "1,5", "MB" }, { "-3", "KB" }, { "", "KB" },
             { "12", "parsecs" }, { "nan", "B" } }) {
        SCOPED_TRACE(text);
        const QVariantMap dictionary = filterDictionary(OQFileSizeFilter::FilterClassId,
            { { OQBackupFilter_FileSize, QString::fromLatin1(text) },
                { OQBackupFilter_SizeUnit, QString::fromLatin1(unit) } });
        EXPECT_THROW(OQFiltersFactory::instanceFromDictionary(dictionary), OQException);
    }
    // Surrounding spaces are trimmed and exponent notation is accepted: " 1e1 " in bytes gives 10.
    EXPECT_EQ(OQFileSizeFilter::bytesForSize(QStringLiteral(" 1e1 "), QStringLiteral("B")), 10.0);
}

TEST(OQFilterSemantics, TallyCountersReadWhileAThreadCounts)
{
    const OQFilterPtr filter = OQFiltersFactory::instanceForFilterClassId(OQDirectoryFilter::FilterClassId);
    // 200000 files at 3 bytes each, so the size must end at 600000.
    constexpr quint64 files = 200000;
    std::thread counter([&] {
        for (quint64 index = 0; index < files; ++index) {
            filter->fileTallyIncrementNoOfFiles();
            filter->fileTallyIncreaseTotalSize(3);
        }
    });
    quint64 previous = 0;
    // The main thread keeps reading while the other thread writes. The count must never go down,
    // and the loop ends once the count reaches 200000.
    while (previous < files) {
        const quint64 current = filter->fileTallyNoOfFiles();
        ASSERT_GE(current, previous);
        previous = current;
    }
    counter.join();
    // The size is only checked after join, once every increment has run.
    EXPECT_EQ(filter->fileTallyTotalSize(), 3 * files);
    // Reset must zero both counters.
    filter->fileTallyReset();
    EXPECT_EQ(filter->fileTallyNoOfFiles(), 0u);
    EXPECT_EQ(filter->fileTallyTotalSize(), 0u);
}

// The hidden-files rule offered for every plan must not empty an entry the user picked inside a dot
// folder (mail, bookmarks, ~/.config), yet keeps the hidden names inside it out; other rules apply there
// as anywhere, and the user may switch a rule while a scan holds the rules.
TEST(OQFilterSemantics, ExclusionRulesLookBelowAHiddenInclusionOnly)
{
    // Each call makes a directory filter on the given folder. These are the included folders.
    auto folder = [](const char* path) {
        return OQFiltersFactory::instanceFromDictionary(filterDictionary(
            OQDirectoryFilter::FilterClassId, { { OQBackupFilter_Directory, QString::fromUtf8(path) } }));
    };
    // Both rules are exclusions. The size rule is expected to keep out the 5000-byte file in the
    // cases below.
    const OQFilterPtr hidden = OQFiltersFactory::instanceFromDictionary(
        filterDictionary(OQHiddenFilesFilter::FilterClassId, { { OQBackupFilter_IsInclusion, false } }));
    const OQFilterPtr large = OQFiltersFactory::instanceFromDictionary(filterDictionary(OQFileSizeFilter::FilterClassId,
        { { OQBackupFilter_IsInclusion, false }, { OQBackupFilter_FileSize, QStringLiteral("1") },
            { OQBackupFilter_SizeUnit, QStringLiteral("KB") } }));
    // Besides the home folder, the included folders are three dotted ones, one of them nested
    // inside another.
    const OQExclusionRules rules({ hidden, large },
        { folder("/home/u"), folder("/home/u/.thunderbird"), folder("/home/u/.a"), folder("/home/u/.a/.b") });

    // A dotted name counts only below the deepest included folder that holds the file. So
    // mail/inbox inside a dotted inclusion stays, while .parentlock and .index inside it are
    // excluded. A sibling like ".thunderbirdx" is not that folder, so it is hidden. The attribute
    // and size rules apply inside dotted inclusions as anywhere else.
    const struct {
        const char* path;
        quint64 size;
        quint8 attributes;
        bool excluded;
    } cases[] = {
        { "/home/u/docs/a.txt", 0, 0, false },
        { "/home/u/.cache/x", 0, 0, true },
        { "/home/u/.profile", 0, 0, true },
        { "/home/u/.thunderbird/mail/inbox", 0, 0, false },
        { "/home/u/.thunderbird/.parentlock", 0, 0, true },
        { "/home/u/.thunderbird/mail/.index/x", 0, 0, true },
        { "/home/u/.thunderbird/invisible", 0, OQBackupFilterItem::MacAttributeInvisible, true },
        { "/home/u/.thunderbird/mail/big", 5000, 0, true },
        { "/home/u/.thunderbirdx/a", 0, 0, true },
        { "/home/u/.a/.b/x", 0, 0, false },
        { "/home/u/.a/.c/y", 0, 0, true },
        { "/home/u/.a/y", 0, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(rules.excludes(fileItem(QString::fromUtf8(c.path), c.size, c.attributes)), c.excluded);
    }

    // The filter is switched off after the rules were built. The rules are expected to follow the
    // change and stop excluding hidden names.
    hidden->setIsActive(false);
    EXPECT_FALSE(rules.excludes(fileItem(QStringLiteral("/home/u/.cache/x"))));
    EXPECT_FALSE(rules.excludes(fileItem(QStringLiteral("/home/u/.thunderbird/.parentlock"))));
}
