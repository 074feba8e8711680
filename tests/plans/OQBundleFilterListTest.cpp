/*
 * Tests loading of filter lists bundled as property lists. The shipped lists must load without
 * warnings, with a name and description for every entry and an icon for every inclusion.
 * User-folder placeholders must resolve to the user's own folders, and malformed lists, entries
 * and files must be dropped with exactly one warning each. Helpers count warning tags in captured
 * logs, flatten filter trees depth first, find a filter by instance id and build entry
 * dictionaries with a fixed class id.
 */
#include "plans/OQBundleFilterList.h"

#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "plans/OQFilterImageProvider.h"
#include "platform/OQBundle.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

int warnings(const OQLogCapture& log)
{
    // Each logged warning adds one "[WARNING]" tag to the captured text, so the count equals the
    // number of warnings.
    return int(log.text().count(QStringLiteral("[WARNING]")));
}

// Pre-order walk: each filter is appended before its children, so all holds every level of the
// tree.
void collect(const OQFilterList& filters, OQFilterList& all)
{
    for (const OQFilterPtr& filter : filters) {
        all.append(filter);
        collect(filter->children(), all);
    }
}

// Returns a pointer into the list, valid only while that list lives unchanged, or null when no id
// matches.
const OQFilterPtr* findById(const OQFilterList& filters, const char* id)
{
    for (const OQFilterPtr& filter : filters) {
        if (filter->instanceId() == QLatin1String(id))
            return &filter;
    }
    return nullptr;
}

QVariantMap entry(const QString& id, const QString& directory = QString())
{
    // Every entry built here gets the same class id, and its name is its id.
    QVariantMap dictionary { { OQBackupFilter_ClassId, QStringLiteral("893BF777-F4BD-4C19-8BD7-97EEC335EC60") },
        { OQBackupFilter_InstanceId, id }, { OQBackupFilter_Name, id } };
    // A default QString is null, so no directory key is added; an empty but non-null string would
    // add one.
    if (!directory.isNull())
        dictionary.insert(OQBackupFilter_Directory, directory);
    return dictionary;
}

} // namespace

TEST(OQBundleFilterList, TheBundledListsReadWholeWithANameADescriptionAndAnIconForEveryEntry)
{
    // topLevel counts only top-level filters; their children are checked through collect.
    const struct {
        const char* list;
        bool inclusions;
        int topLevel;
    } lists[] = {
        { "ZerevUrevo", true, 10 },
        { "FlickrZerevUrevo", true, 1 },
        { "ShutterflyZerevUrevo", true, 1 },
        { "Exclusions", false, 1 },
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.list);
        OQLogCapture log;
        const OQFilterList filters = OQBundleFilterList::filtersNamed(QString::fromLatin1(list.list));
        EXPECT_EQ(warnings(log), 0) << log.text().toStdString();
        EXPECT_EQ(filters.size(), list.topLevel);
        OQFilterList all;
        collect(filters, all);
        QSet<QString> ids;
        for (const OQFilterPtr& filter : all) {
            SCOPED_TRACE(filter->name().toStdString());
            EXPECT_FALSE(filter->name().isEmpty());
            EXPECT_FALSE(filter->longDescription().isEmpty());
            EXPECT_EQ(filter->isInclusion(), list.inclusions);
            if (list.inclusions) {
                // Only inclusion lists must have an icon for every entry.
                EXPECT_NE(OQFilterImageProvider::sharedInstance()->imageSourceForFilter(filter.get()).kind,
                    OQFilterImageSource::Kind::None);
            }
            // A directory still starting with $ means a placeholder was left unresolved.
            EXPECT_FALSE(filter->directory().startsWith(QLatin1Char('$'))) << "every user folder is resolved";
            ids.insert(filter->instanceId());
        }
        // The set drops duplicates, so equal sizes mean no id repeats at any level.
        EXPECT_EQ(ids.size(), all.size()) << "ids are unique within a list";
    }
    const OQFilterList exclusions = OQBundleFilterList::filtersNamed(QStringLiteral("Exclusions"));
    EXPECT_EQ(exclusions[0]->name(), QStringLiteral("Hidden files and directories"));
    // The first exclusion is identified by its class id as well as by its name.
    EXPECT_EQ(exclusions[0]->classId(), OQHiddenFilesFilter::FilterClassId);
}

TEST(OQBundleFilterList, TheUsersFoldersAreTheirOwnInTheirLanguage)
{
    // Writes a user-dirs file that points documents and music at German-named folders under home.
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    QDir().mkpath(QFileInfo(userDirs).absolutePath());
    for (const char* folder : { "Dokumente", "Musik" })
        QDir::home().mkpath(QString::fromLatin1(folder));
    {
        QFile file(userDirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    }
    // Qt reads the user's folders only out of test mode; HOME and XDG_CONFIG_HOME are the test's own anyway.
    QStandardPaths::setTestModeEnabled(false);
    const OQFilterList filters = OQBundleFilterList::filtersNamed(QStringLiteral("ZerevUrevo"));
    QStandardPaths::setTestModeEnabled(true);
    // Removed so later tests see the default folders again.
    QFile::remove(userDirs);
    OQFilterList all;
    collect(filters, all);
    const struct {
        const char* id;
        QString directory;
    } cases[] = {
        { "39F878F3-818C-48B7-82DA-8FC7A56D7B73", QStringLiteral("~/Dokumente") },
        { "D18D8235-F684-4739-A661-A0F7999AB32D", QStringLiteral("~/Musik") },
        { "CF3B6489-3F1B-4FDA-81EF-2A697DE1548B", QStringLiteral("~") },
        { "CFAD0633-09AC-4277-8F3E-DC585DF5385B",
            OQKitStrings::abbreviateWithTilde(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/evolution")) },
    };
    // Folders are stored abbreviated with a tilde; home itself becomes just ~.
    for (const auto& c : cases) {
        const OQFilterPtr* filter = findById(all, c.id);
        ASSERT_NE(filter, nullptr) << c.id;
        EXPECT_EQ((*filter)->directory(), c.directory) << c.id;
    }
}

TEST(OQBundleFilterList, BadListsAndEntriesAreLeftOutWithOneWarningEach)
{
    // The good entry's directory must resolve to the documents location plus /Letters,
    // abbreviated, which the loop checks for every kept filter.
    const QVariantMap good = entry(QStringLiteral("GOOD"), QStringLiteral("$XDG_DOCUMENTS_DIR/Letters"));
    // A predicate that ends after the equals sign.
    QVariantMap badPredicate { { OQBackupFilter_ClassId, QStringLiteral("2C9FA8E6-AFD3-48C4-8339-F461C2FB130C") },
        { OQBackupFilter_Predicate, QStringLiteral("node.name = ") } };
    // A parent whose only child uses $HOME; the counts expect the whole parent dropped with a
    // single warning.
    QVariantMap badChild = entry(QStringLiteral("PARENT"));
    badChild.insert(OQBackupFilter_Children, QVariantList { entry(QStringLiteral("CHILD"), QStringLiteral("$HOME")) });
    const struct {
        const char* name;
        QVariant list;
        int kept;
        int warnings;
    } cases[] = {
        { "not a dictionary", QVariantList { good }, 0, 1 },
        { "no filters", QVariantMap { { QStringLiteral("filter"), QVariantList { good } } }, 0, 1 },
        { "filters that are not a list", QVariantMap { { QStringLiteral("filters"), good } }, 0, 1 },
        { "entries of every kind",
            QVariantMap { { QStringLiteral("filters"),
                QVariantList { good, 42, entry(QStringLiteral("UNKNOWN"), QStringLiteral("$XDG_NOWHERE")),
                    QVariantMap { { OQBackupFilter_ClassId, QStringLiteral("not a class") } }, badPredicate, badChild,
                    good } } },
            2, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OQLogCapture log;
        const OQFilterList filters = OQBundleFilterList::filtersFromList(c.list, QStringLiteral("Test"));
        // In the mixed case, five bad entries give five warnings and only the two good ones are
        // kept.
        EXPECT_EQ(filters.size(), c.kept);
        EXPECT_EQ(warnings(log), c.warnings) << log.text().toStdString();
        for (const OQFilterPtr& filter : filters)
            EXPECT_EQ(filter->directory(),
                OQKitStrings::abbreviateWithTilde(
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Letters")));
    }

    // A list file that is missing, not a property list or too large.
    QTemporaryDir resources;
    // Named lists are now read from this temporary folder.
    OQBundle::setResourcesPathForTesting(resources.path());
    QFile junk(resources.filePath(QStringLiteral("Junk.plist")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A property list cut off before its end.
    junk.write("<plist><dict><key>filters</key>");
    junk.close();
    QFile big(resources.filePath(QStringLiteral("Big.plist")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the size limit.
    big.write(QByteArray(OQBundleFilterList::MaxListBytes + 1, ' '));
    big.close();
    for (const char* name : { "Missing", "Junk", "Big" }) {
        OQLogCapture log;
        EXPECT_TRUE(OQBundleFilterList::filtersNamed(QString::fromLatin1(name)).isEmpty()) << name;
        EXPECT_EQ(warnings(log), 1) << name;
    }
    OQBundle::setResourcesPathForTesting(QString());
}
