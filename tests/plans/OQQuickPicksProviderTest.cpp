/*
 * Tests quick pick bundles end to end: the provider's name-to-id function, the bundle reader, the
 * provider's scan of a folder, and its remembered list of installed quick picks. Helpers write
 * property lists with OQPropertyList and lay each bundle out as
 * <name>.quickpick/Contents/Versions/<version>/Resources, holding a definition file and an English
 * display file. The fixture gives every provider the same three folders under one temporary root:
 * one for all users, one for the current user, and one for the lists it remembers. Log capture
 * counts "[WARNING]" markers, so each bad input is shown to cause exactly one warning while good
 * bundles beside it are still returned.
 */
#include "plans/OQQuickPicksProvider.h"

#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQuickPickFilter.h"
#include "plans/OQQuickPickBundleReader.h"
#include "platform/OQPropertyList.h"
#include "support/OQLogCapture.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray plist(const QVariant& value)
{
    // The write result is dereferenced directly, so every value passed here is expected to be
    // writable.
    return *OQPropertyList::write(value);
}

void writeFile(const QString& path, const QByteArray& contents)
{
    // Parent folders are created first, and Truncate makes a rewrite in a loop replace the old
    // contents; the ASSERT returns only from this helper.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// "~/Notes" is accepted by the provider while the bare "Notes" of the relative-path case is
// refused; the extension is always "txt".
QVariantMap definition(const QStringList& paths = { QStringLiteral("~/Notes") })
{
    return { { OQQuickPickPathsKey, paths }, { OQQuickPickExtensionsKey, QStringList { QStringLiteral("txt") } } };
}

QVariantMap display(const QString& name)
{
    // The description is derived from the name, e.g. "Notes" gives "Notes of Notes".
    return { { OQQuickPickNameKey, name }, { OQQuickPickDescriptionKey, QStringLiteral("Notes of %1").arg(name) } };
}

// Writes a bundle "<folder>/<name>.quickpick" with one version.
QString writeBundle(const QString& folder, const QString& name, const QByteArray& definitionFile,
    const QByteArray& displayFile, const QString& version = QStringLiteral("A"))
{
    const QString bundle = QDir(folder).filePath(name + QStringLiteral(".quickpick"));
    // For example, name "Notes" in folder F gives F/Notes.quickpick/Contents/Versions/A/Resources.
    const QString resources = bundle + QStringLiteral("/Contents/Versions/") + version + QStringLiteral("/Resources");
    writeFile(resources + QStringLiteral("/DefinitionPlist.strings"), definitionFile);
    writeFile(resources + QStringLiteral("/English.lproj/InfoPlist.strings"), displayFile);
    return bundle;
}

QString goodBundle(const QString& folder, const QString& name)
{
    // A valid bundle with the default definition, its own name as display text, and version "A".
    return writeBundle(folder, name, plist(definition()), plist(display(name)));
}

int warnings(const OQLogCapture& log)
{
    // Counts occurrences of the marker in the whole captured text, not lines.
    return int(log.text().count(QStringLiteral("[WARNING]")));
}

class QuickPicksFixture : public ::testing::Test {
protected:
    QString allUsers() const { return _root.filePath(QStringLiteral("all")); }
    QString mine() const { return _root.filePath(QStringLiteral("mine")); }
    QString known() const { return _root.filePath(QStringLiteral("known")); }
    // A new provider is built on every call, so anything one call leaves for the next must go
    // through the folders on disk.
    OQQuickPicksProvider provider() const { return OQQuickPicksProvider(allUsers(), mine(), known()); }

    // Removed with all its contents when the fixture ends.
    QTemporaryDir _root;
};

QStringList names(const OQFilterList& filters)
{
    QStringList names;
    for (const OQFilterPtr& filter : filters)
        names.append(filter->name());
    return names;
}

} // namespace

TEST(OQQuickPicksProvider, AQuickPickIdIsItsNameThroughChainedCrcs)
{
    const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // Computed apart from this code, with CRC-64/XZ.
    const std::pair<const char*, const char*> known[] = {
        { "Address Book", "377591C4-98A9-3660-3B19-D1F23F0F271F" },
        { "Mail", "0E92AC66-7398-55DE-265D-7FB05651B6A8" },
        { "Zürich Photos", "00DD5997-6F68-536F-6A02-7FDFE1C44762" },
    };
    for (const auto& [name, id] : known) {
        // Each id must equal the fixed value and have the 8-4-4-4-12 uppercase hex shape; the
        // non-ASCII name is passed as UTF-8.
        const QString computed = OQQuickPicksProvider::instanceIdFromName(QString::fromUtf8(name));
        EXPECT_EQ(computed, QString::fromLatin1(id)) << name;
        EXPECT_TRUE(shape.match(computed).hasMatch());
    }
    // Names that differ only in case must give different ids.
    EXPECT_NE(OQQuickPicksProvider::instanceIdFromName(QStringLiteral("Mail")),
        OQQuickPicksProvider::instanceIdFromName(QStringLiteral("mail")));
}

TEST_F(QuickPicksFixture, ABundleGivesItsDisplayTextsAndItsDefinitionWhichWins)
{
    QVariantMap shown = display(QStringLiteral("Notes"));
    // The display file also carries Paths and an unknown key: the definition's Paths must win, and
    // the unknown key must be dropped.
    shown.insert(OQQuickPickPathsKey, QStringList { QStringLiteral("/nowhere") });
    shown.insert(QStringLiteral("Unknown"), QStringLiteral("dropped"));
    const QString bundle = writeBundle(allUsers(), QStringLiteral("Notes"), plist(definition()), plist(shown));
    // Versions are taken by name: "A" before "B", whatever the listing order.
    writeBundle(
        allUsers(), QStringLiteral("Notes"), QByteArray("not a plist"), QByteArray("nor this"), QStringLiteral("B"));
    QString reason;
    // When the result is empty, reason receives the failure text, which is printed if the
    // assertion fails.
    const std::optional<QVariantMap> info = OQQuickPickBundleReader::dictionaryFromQuickPickAtPath(bundle, &reason);
    ASSERT_TRUE(info) << reason.toStdString();
    EXPECT_EQ(info->value(OQQuickPickNameKey).toString(), QStringLiteral("Notes"));
    EXPECT_EQ(info->value(OQQuickPickDescriptionKey).toString(), QStringLiteral("Notes of Notes"));
    // "/nowhere" from the display file is overridden by the definition.
    EXPECT_EQ(info->value(OQQuickPickPathsKey).toStringList(), QStringList { QStringLiteral("~/Notes") });
    EXPECT_EQ(info->value(OQQuickPickExtensionsKey).toStringList(), QStringList { QStringLiteral("txt") });
    EXPECT_FALSE(info->contains(QStringLiteral("Unknown"))) << "only what the filter uses is kept";
}

TEST_F(QuickPicksFixture, ABundleOfTheWrongShapeIsLeftOutWithOneWarning)
{
    const QByteArray good = plist(definition());
    const QByteArray shown = plist(display(QStringLiteral("Bad")));
    // Only wraps plist, so the cases below read as definitions.
    const auto withDefinition = [&](const QVariantMap& entries) { return plist(entries); };
    QVariantMap noName = display(QString());
    QVariantMap controlName = display(QStringLiteral("Bad\nname"));
    // Each case builds Bad.quickpick in its own way; cases that ignore the argument rewrite the
    // same path through writeBundle under the all-users folder.
    const struct {
        const char* name;
        std::function<void(const QString& bundle)> make;
    } cases[] = {
        { "no Versions folder", [&](const QString& bundle) { QDir().mkpath(bundle + QStringLiteral("/Contents")); } },
        { "an empty Versions folder",
            [&](const QString& bundle) { QDir().mkpath(bundle + QStringLiteral("/Contents/Versions")); } },
        { "Versions is a file",
            [&](const QString& bundle) { writeFile(bundle + QStringLiteral("/Contents/Versions"), good); } },
        { "Versions links out of the bundle",
            [&](const QString& bundle) {
                QDir().mkpath(bundle + QStringLiteral("/Contents"));
                // Versions becomes a link to another bundle's Versions folder outside this one,
                // which must be refused even though that content is valid.
                writeBundle(_root.filePath(QStringLiteral("elsewhere")), QStringLiteral("X"), good, shown);
                QFile::link(_root.filePath(QStringLiteral("elsewhere/X.quickpick/Contents/Versions")),
                    bundle + QStringLiteral("/Contents/Versions"));
            } },
        { "the definition links to a file outside",
            [&](const QString& bundle) {
                writeBundle(allUsers(), QStringLiteral("Bad"), good, shown);
                const QString definitionFile
                    = bundle + QStringLiteral("/Contents/Versions/A/Resources/DefinitionPlist.strings");
                QFile::remove(definitionFile);
                writeFile(_root.filePath(QStringLiteral("secret.plist")), good);
                // The definition file is replaced by a link to a valid file outside the bundle,
                // which must still be refused.
                QFile::link(_root.filePath(QStringLiteral("secret.plist")), definitionFile);
            } },
        { "the definition is a pipe",
            [&](const QString& bundle) {
                writeBundle(allUsers(), QStringLiteral("Bad"), good, shown);
                const QString definitionFile
                    = bundle + QStringLiteral("/Contents/Versions/A/Resources/DefinitionPlist.strings");
                QFile::remove(definitionFile);
                // A named pipe in place of the definition: opening it to read would wait for a
                // writer, so the test only finishes if the reader turns it down.
                ASSERT_EQ(mkfifo(QFile::encodeName(definitionFile).constData(), 0644), 0);
            } },
        { "no display texts",
            [&](const QString& bundle) {
                writeBundle(allUsers(), QStringLiteral("Bad"), good, shown);
                QFile::remove(
                    bundle + QStringLiteral("/Contents/Versions/A/Resources/English.lproj/InfoPlist.strings"));
            } },
        { "a definition that is no property list",
            [&](const QString&) {
                writeBundle(allUsers(), QStringLiteral("Bad"), QByteArray("{ Paths = (); }"), shown);
            } },
        { "a definition that is an array",
            [&](const QString&) {
                writeBundle(allUsers(), QStringLiteral("Bad"), plist(QVariantList { 1, 2 }), shown);
            } },
        { "a definition too large",
            [&](const QString&) {
                QVariantMap big = definition();
                // A padding string of MaxFileBytes characters makes the written file larger than
                // MaxFileBytes once keys and markup are added.
                big.insert(QStringLiteral("Padding"), QString(OQQuickPickBundleReader::MaxFileBytes, QLatin1Char('x')));
                writeBundle(allUsers(), QStringLiteral("Bad"), plist(big), shown);
            } },
        { "no name", [&](const QString&) { writeBundle(allUsers(), QStringLiteral("Bad"), good, plist(noName)); } },
        { "a name with a line break",
            [&](const QString&) { writeBundle(allUsers(), QStringLiteral("Bad"), good, plist(controlName)); } },
        { "a relative path",
            [&](const QString&) {
                writeBundle(
                    allUsers(), QStringLiteral("Bad"), withDefinition(definition({ QStringLiteral("Notes") })), shown);
            } },
        { "no paths",
            [&](const QString&) {
                // An empty list of paths.
                writeBundle(allUsers(), QStringLiteral("Bad"), withDefinition(definition({})), shown);
            } },
        { "paths that are not text",
            [&](const QString&) {
                // Paths holding a number, and no extensions key at all.
                writeBundle(allUsers(), QStringLiteral("Bad"),
                    withDefinition({ { OQQuickPickPathsKey, QVariantList { 1 } } }), shown);
            } },
        { "too many paths",
            [&](const QString&) {
                QStringList paths;
                // 65 paths, which the provider must refuse.
                for (int index = 0; index < 65; ++index)
                    paths.append(QStringLiteral("/p%1").arg(index));
                writeBundle(allUsers(), QStringLiteral("Bad"), withDefinition(definition(paths)), shown);
            } },
        { "an extension with a slash",
            [&](const QString&) {
                QVariantMap entries = definition();
                entries.insert(OQQuickPickExtensionsKey, QStringList { QStringLiteral("a/b") });
                writeBundle(allUsers(), QStringLiteral("Bad"), plist(entries), shown);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, so the folder holds only this case's Bad bundle and a fresh Good
        // one.
        QDir(allUsers()).removeRecursively();
        const QString bundle = QDir(allUsers()).filePath(QStringLiteral("Bad.quickpick"));
        // The bundle folder exists before make runs, so cases that only add Contents still have
        // it.
        QDir().mkpath(bundle);
        c.make(bundle);
        goodBundle(allUsers(), QStringLiteral("Good"));
        OQLogCapture log;
        // Only Good is returned, with exactly one warning, and that warning names the bad bundle's
        // path.
        const OQFilterList found = provider().quickPickFiltersFromPath(allUsers());
        EXPECT_EQ(names(found), QStringList { QStringLiteral("Good") });
        EXPECT_EQ(warnings(log), 1) << log.text().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Cannot parse quick pick file at path %1").arg(bundle)));
    }
}

TEST_F(QuickPicksFixture, BundlesAreFoundInNameOrderInactiveAndNamedByTheirIds)
{
    goodBundle(allUsers(), QStringLiteral("Zeta"));
    goodBundle(allUsers(), QStringLiteral("alpha"));
    // A plain file in the folder is skipped without a warning.
    writeFile(QDir(allUsers()).filePath(QStringLiteral("readme.txt")), "not a quick pick");
    // A link to a bundle of the same folder is read; one to a bundle elsewhere is not.
    goodBundle(_root.filePath(QStringLiteral("elsewhere")), QStringLiteral("Outside"));
    // Linked.quickpick points at Zeta in the same folder and is read; Outside.quickpick points
    // into another folder and is refused.
    ASSERT_TRUE(QFile::link(QDir(allUsers()).filePath(QStringLiteral("Zeta.quickpick")),
        QDir(allUsers()).filePath(QStringLiteral("Linked.quickpick"))));
    ASSERT_TRUE(QFile::link(_root.filePath(QStringLiteral("elsewhere/Outside.quickpick")),
        QDir(allUsers()).filePath(QStringLiteral("Outside.quickpick"))));

    OQLogCapture log;
    const OQFilterList found = provider().quickPickFiltersFromPath(allUsers());
    // Names come from the display texts, so Linked shows as "Zeta"; the order Linked, Zeta, alpha
    // follows the file names, with capitals before lower case.
    EXPECT_EQ(names(found), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Zeta"), QStringLiteral("alpha") }))
        << "Linked, Zeta, alpha";
    for (const OQFilterPtr& filter : found) {
        // Every scanned filter is a quick pick filter, inactive, an inclusion, and has the id
        // derived from its name.
        EXPECT_EQ(filter->classId(), OQQuickPickFilter::FilterClassId);
        EXPECT_FALSE(filter->isActive());
        EXPECT_TRUE(filter->isInclusion());
        EXPECT_EQ(filter->instanceId(), OQQuickPicksProvider::instanceIdFromName(filter->name()));
    }
    // The one warning comes from the link leading out of the folder.
    EXPECT_EQ(warnings(log), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("it is a link out of")));
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(provider().quickPickFiltersFromPath(_root.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST_F(QuickPicksFixture, InstalledQuickPicksAreRememberedAndOfferedOnce)
{
    goodBundle(allUsers(), QStringLiteral("Shared"));
    goodBundle(mine(), QStringLiteral("Shared"));
    goodBundle(mine(), QStringLiteral("Mine"));
    goodBundle(mine(), QStringLiteral("AlsoASmartPick"));
    // "AlsoASmartPick" sorts first among the current user's bundles, so mid(0, 1) takes it as the
    // filter already in use.
    const OQFilterList smartPicks = provider().quickPickFiltersFromPath(mine()).mid(0, 1);
    ASSERT_EQ(names(smartPicks), QStringList { QStringLiteral("AlsoASmartPick") });

    // Filters already passed in are left out, and "Shared", found in both folders, is offered
    // once; the order is Shared, then Mine.
    EXPECT_EQ(names(provider().installedQuickPicks(smartPicks)),
        (QStringList { QStringLiteral("Shared"), QStringLiteral("Mine") }));
    // Remembered: the bundles may go, the quick picks stay known.
    QDir(allUsers()).removeRecursively();
    QDir(mine()).removeRecursively();
    // With both bundle folders gone, the lists saved under known still give all three, including
    // AlsoASmartPick now that nothing is passed to leave out.
    EXPECT_EQ(names(provider().installedQuickPicks({})),
        (QStringList { QStringLiteral("Shared"), QStringLiteral("AlsoASmartPick"), QStringLiteral("Mine") }));
    EXPECT_TRUE(QFileInfo::exists(QDir(known()).filePath(OQQuickPicksProvider::AllUsersQuickPicks)));
    EXPECT_TRUE(QFileInfo::exists(QDir(known()).filePath(OQQuickPicksProvider::CurrentUserQuickPicks)));
}

TEST_F(QuickPicksFixture, AKnownListThatCannotBeUsedCountsAsEmpty)
{
    QDir().mkpath(known());
    const QString list = QDir(known()).filePath(OQQuickPicksProvider::AllUsersQuickPicks);
    QVariantMap keptInfo = definition();
    keptInfo.insert(display(QStringLiteral("Kept")));
    auto kept = std::make_shared<OQQuickPickFilter>();
    // keptEntry is a valid entry in the form a real quick pick filter's dictionary takes.
    kept->setQuickPickInfo(keptInfo);
    const QVariantMap keptEntry = kept->dictionary();
    const struct {
        const char* name;
        QByteArray contents;
        QStringList offered;
        int warnings;
    } cases[] = {
        { "not a property list", QByteArray("garbage"), {}, 1 },
        { "not a list", plist(QVariantMap { { QStringLiteral("a"), 1 } }), {}, 1 },
        { "entries of other kinds",
            plist(QVariantList { 7, QVariantMap { { OQBackupFilter_ClassId, QStringLiteral("nope") } }, keptEntry }),
            { QStringLiteral("Kept") }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the all-users list is written here, and the same file is overwritten on each round.
        writeFile(list, c.contents);
        OQLogCapture log;
        EXPECT_EQ(names(provider().installedQuickPicks({})), c.offered);
        EXPECT_EQ(warnings(log), c.warnings) << log.text().toStdString();
    }
}
