/*
 * Checks that file names are kept as the file system's bytes: names that are not UTF-8 are backed
 * up, listed, searched and reported in a shown form where each bad byte becomes U+FFFD, yet
 * restored byte for byte, in plain and secure stores alike. Helpers create files through POSIX
 * calls on raw byte paths, gather the records OQCatalogBrowser hands to its callbacks, and build
 * restore orders. The secure tests check that the catalog file holds no readable name, and that
 * catalogs opened with the wrong keys or an unknown user_version are refused with OQException.
 * They also check that edited version rows make a restore fail, and that a catalog lacking the tag
 * column is refused until the next backup run.
 */
#include "OQEngineFixture.h"
#include "kit/core/OQFileNameCodec.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQPlanStore.h"
#include "ostreld/engine/OQSqlite.h"
#include "platform/OQException.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the path as file system bytes, so a test can append raw bytes that no QString could carry
// and pass the result to POSIX calls.
QByteArray bytesOf(const QString& path)
{
    return OQFileNameCodec::encodeName(path);
}

void writeAt(const QByteArray& path, const QByteArray& content)
{
    // Opening by raw bytes creates names that are not valid UTF-8 exactly as given; O_TRUNC lets a
    // later call replace the content, as the second test does for twin\x82.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // An ASSERT in a void helper returns only from the helper; the hex form names the failing
    // path, since its bytes may not print.
    ASSERT_GE(fd, 0) << path.toHex().constData();
    // The whole content must go out in one write call.
    ASSERT_EQ(::write(fd, content.constData(), std::size_t(content.size())), content.size());
    ::close(fd);
}

// The records of a listing or a search, as one list of names and one of their folders.
struct Listing {
    // Filled only by listingOf; paths is filled only by searchOf.
    QStringList folders;
    QStringList files;
    QStringList paths;
};

Listing listingOf(OQCatalog& catalog, const QString& path)
{
    Listing listing;
    // Records are appended in the order the callback receives them, so the lists keep the
    // browser's order, which the tests compare exactly.
    OQCatalogBrowser(catalog).directoryContents(
        path, nullptr, 15, [&](const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool) {
            for (const QVariantMap& record : folders)
                listing.folders.append(record.value(OQDirectoryContentsFSItemNameKey).toString());
            for (const QVariantMap& record : files)
                listing.files.append(record.value(OQDirectoryContentsFSItemNameKey).toString());
            return true;
        });
    return listing;
}

Listing searchOf(OQCatalog& catalog, const QString& keyword)
{
    Listing found;
    OQCatalogBrowser(catalog).search(keyword, 10, [&](const QList<QVariantMap>& records, bool) {
        for (const QVariantMap& record : records) {
            found.files.append(record.value(OQDirectoryContentsFSItemNameKey).toString());
            // The path key holds the folder of the match, not the match itself, as the check for
            // inner\x80.bin below expects.
            found.paths.append(record.value(OQDirectoryContentsFSItemPathKey).toString());
        }
        return true;
    });
    return found;
}

// A file that cannot be opened is skipped, so an absent -wal or -shm companion adds nothing; the
// result is only searched for text.
QByteArray everyByteOf(const QStringList& paths)
{
    QByteArray bytes;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll();
    }
    return bytes;
}

// Leaves kind at its default; recursive() below differs only by asking for the Recursive kind. An
// empty toPath restores in place, as the first test does after removing the source.
OQRestorer::Order lastVersions(const QString& path, const QString& toPath)
{
    OQRestorer::Order order;
    order.paths = { path };
    order.toPath = toPath;
    return order;
}

OQRestorer::Order recursive(const QString& path, const QString& toPath)
{
    OQRestorer::Order order = lastVersions(path, toPath);
    order.kind = OQRestorer::Order::Recursive;
    return order;
}

// Plain and secure stores alike.
class OQEngineNamesTest : public OQEngineFixture, public ::testing::WithParamInterface<bool> { };
class OQEngineSecureCatalogTest : public OQEngineFixture { };

// One U+FFFD stands for each byte that is not valid UTF-8, so caf\xe9.txt shows as caf plus this
// plus .txt.
const QString shown = QString(QChar::ReplacementCharacter);

TEST_P(OQEngineNamesTest, NamesThatAreNotUtf8ComeBackByteForByte)
{
    const QByteArray src = bytesOf(source());
    writeAt(src + "/caf\xe9.txt", "latin-1");
    // Valid UTF-8 for é, so this name shows as café with no replacement character.
    writeAt(src + "/caf\xc3\xa9", "utf-8");
    ASSERT_EQ(::mkdir((src + "/dir\xff").constData(), 0755), 0);
    writeAt(src + "/dir\xff/inner\x80.bin", oqRandomBytes(5000, 3));
    writeAt(src + "/dir\xff/plain.txt", "plain");
    ASSERT_EQ(::symlink("target\xe9", (src + "/link\xfe").constData()), 0);
    // Two names that show alike.
    writeAt(src + "/twin\x81", "first twin");
    writeAt(src + "/twin\x82", "second twin");
    const OQBackupPlanInfo plan = this->plan(GetParam());
    const RunReport report = backup(plan);
    ASSERT_EQ(report.outcome, OQBackupRun::Completed);
    EXPECT_TRUE(report.failed.isEmpty()) << report.failed.join(QLatin1Char(' ')).toStdString();
    const std::map<std::string, std::string> original = oqTreeOf(source());
    // Seven files and links plus the folder dir\xff make eight entries.
    ASSERT_EQ(original.size(), 8u);

    // A restore elsewhere recreates the source folder under its own last name, hence the
    // elsewhere/src compared next.
    EXPECT_TRUE(restore(plan, recursive(source(), scratch(QStringLiteral("elsewhere")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("elsewhere/src"))), original);
    oqRemoveTree(src);
    EXPECT_TRUE(restore(plan, recursive(source(), QString())).isEmpty());
    EXPECT_EQ(oqTreeOf(source()), original);

    {
        // Shown forms only, in the order of the stored bytes whatever the store.
        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false, store.keys());
        const Listing top = listingOf(catalog, source());
        EXPECT_EQ(top.folders, QStringList { QStringLiteral("dir") + shown });
        // café's stored byte 0xC3 sorts before caf\xe9.txt's 0xE9, and the twins stay in the order
        // of 0x81 and 0x82, each listed once.
        EXPECT_EQ(top.files,
            (QStringList { QStringLiteral("caf\u00e9"), QStringLiteral("caf%1.txt").arg(shown),
                QStringLiteral("link") + shown, QStringLiteral("twin") + shown, QStringLiteral("twin") + shown }));
        EXPECT_EQ(listingOf(catalog, source() + QStringLiteral("/dir") + shown).files,
            (QStringList { QStringLiteral("inner%1.bin").arg(shown), QStringLiteral("plain.txt") }));
        EXPECT_EQ(
            OQCatalogBrowser(catalog).directories(source(), nullptr, 0), QStringList { QStringLiteral("dir") + shown });

        // The keyword INNER finds inner\x80.bin, so the search ignores case.
        const Listing inner = searchOf(catalog, QStringLiteral("INNER"));
        EXPECT_EQ(inner.files, QStringList { QStringLiteral("inner%1.bin").arg(shown) });
        EXPECT_EQ(inner.paths, QStringList { source() + QStringLiteral("/dir") + shown });
        // A shown byte matches in a keyword too.
        EXPECT_EQ(searchOf(catalog, shown + QStringLiteral(".txt")).files,
            QStringList { QStringLiteral("caf%1.txt").arg(shown) });
        EXPECT_EQ(
            OQCatalogBrowser(catalog).versions(source() + QStringLiteral("/dir%1/inner%1.bin").arg(shown)).size(), 1);
    }

    // Asked for by its shown path, a file comes back under its own name; a shown path standing for
    // two names brings both back.
    QStringList announced;
    // A non-recursive order puts the one file straight into the target, so only inner\x80.bin
    // appears there; announced receives the shown path of what is restored.
    EXPECT_TRUE(restore(plan,
        lastVersions(source() + QStringLiteral("/dir%1/inner%1.bin").arg(shown), scratch(QStringLiteral("one"))),
        &announced)
                    .isEmpty());
    EXPECT_EQ(announced, QStringList { source() + QStringLiteral("/dir%1/inner%1.bin").arg(shown) });
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("one"))),
        (std::map<std::string, std::string> { { "inner\x80.bin", original.at("dir\xff/inner\x80.bin") } }));
    EXPECT_TRUE(restore(plan, recursive(source() + QStringLiteral("/twin") + shown, scratch(QStringLiteral("twins"))))
                    .isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("twins"))),
        (std::map<std::string, std::string> {
            { "twin\x81", original.at("twin\x81") }, { "twin\x82", original.at("twin\x82") } }));

    // What fails is reported by its shown path.
    const QByteArray blocked = bytesOf(scratch(QStringLiteral("blocked")));
    ASSERT_EQ(::mkdir(blocked.constData(), 0755), 0);
    // A regular file named dir\xff takes the place of the folder, so recreating the folder must
    // fail, giving exactly one error.
    writeAt(blocked + "/dir\xff", "a file where the folder goes");
    const QList<OQErrorInfo> failed
        = restore(plan, recursive(source() + QStringLiteral("/dir") + shown, scratch(QStringLiteral("blocked"))));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].filePath(), source() + QStringLiteral("/dir") + shown);
    EXPECT_EQ(failed[0].fileName(), QStringLiteral("dir") + shown);
}

// Names are compared with the catalog as the file system gives them: a run after one that stored
// names of every kind (not UTF-8, alike once shown, a link's among them) finds nothing changed.
TEST_P(OQEngineNamesTest, ANextRunFindsNamesThatAreNotUtf8Unchanged)
{
    const QByteArray src = bytesOf(source());
    writeAt(src + "/caf\xe9.txt", "latin-1");
    writeAt(src + "/caf\xc3\xa9", "utf-8");
    ASSERT_EQ(::mkdir((src + "/dir\xff").constData(), 0755), 0);
    writeAt(src + "/dir\xff/inner\x80.bin", "inner");
    ASSERT_EQ(::symlink("target\xe9", (src + "/link\xfe").constData()), 0);
    writeAt(src + "/twin\x81", "first twin");
    writeAt(src + "/twin\x82", "second twin");
    const OQBackupPlanInfo plan = this->plan(GetParam());
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    // Only the third run sees a change, and only in twin\x82.
    writeAt(src + "/twin\x82", "second twin, changed");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);

    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    const QList<double> snapshots = catalog.snapshotDates();
    ASSERT_EQ(snapshots.size(), 3);
    const std::optional<qint64> root = catalog.nodeForPath(source(), true);
    ASSERT_TRUE(root.has_value());
    // The first run stored everything and the third stored the changed twin; the second, unchanged
    // run must leave the root untouched, so it is missing from the list.
    EXPECT_EQ(catalog.snapshotDatesTouching({ *root }), (QList<double> { snapshots[0], snapshots[2] }));
}

// Names the two instances Secure and Plain after the parameter.
INSTANTIATE_TEST_SUITE_P(Stores, OQEngineNamesTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Secure" : "Plain"; });

TEST_F(OQEngineSecureCatalogTest, ASecureCatalogShowsNoName)
{
    // Rare words make a plain-text search of the catalog file meaningful; two same.txt files in
    // different folders test the sealing of equal names.
    oqWriteFile(source() + QStringLiteral("/marmalade/zanzibar-quokka.txt"), "quokka");
    oqWriteFile(source() + QStringLiteral("/a/same.txt"), "a");
    oqWriteFile(source() + QStringLiteral("/b/same.txt"), "b");
    ASSERT_EQ(::symlink("xylophone-target", bytesOf(source() + QStringLiteral("/marmalade/link")).constData()), 0);
    const OQBackupPlanInfo plan = this->plan(true);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);

    OQPlanStore store(plan, false);
    const QString path = store.catalogPath();
    {
        // A name written last is still in the log when it is read.
        OQCatalog catalog(path, false, store.keys());
        // Written inside an open connection after the backup, this node is still in the -wal file
        // when the bytes are read; the next assertion makes sure the log is not empty.
        catalog.begin();
        catalog.ensureNode(OQCatalog::rootNode, QStringLiteral("walrus-in-the-log"), false);
        catalog.commit();
        const QByteArray stored = everyByteOf({ path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") });
        ASSERT_GT(QFile(path + QStringLiteral("-wal")).size(), 0);
        // None of the words, from names or the link's target, may appear in the main file, the log
        // or the shared-memory file.
        for (const char* name : { "zanzibar", "quokka", "marmalade", "xylophone", "same.txt", "walrus" })
            EXPECT_FALSE(stored.contains(name)) << name;
        // Read through the catalog with the keys, the names come back in full, link sorting before
        // zanzibar.
        EXPECT_EQ(listingOf(catalog, source() + QStringLiteral("/marmalade")).files,
            (QStringList { QStringLiteral("link"), QStringLiteral("zanzibar-quokka.txt") }));
        // Quokka matches zanzibar-quokka.txt despite case, and the result names its folder.
        EXPECT_EQ(
            searchOf(catalog, QStringLiteral("Quokka")).paths, QStringList { source() + QStringLiteral("/marmalade") });
        EXPECT_EQ(catalog.entry(*catalog.nodeForPath(source() + QStringLiteral("/marmalade/link"), false))->head->link,
            QStringLiteral("xylophone-target"));
    }
    {
        // One name in two folders is sealed apart: equal sealed names would tell equal names.
        OQSqliteDatabase raw(path);
        // Each sealed name must be distinct: were both same.txt rows sealed alike, the distinct
        // count would be lower than the row count.
        OQSqliteStatement names(raw, "SELECT count(*), count(DISTINCT name) FROM nodes");
        ASSERT_TRUE(names.step());
        EXPECT_EQ(names.integer(0), names.integer(1));
    }
    EXPECT_TRUE(restore(plan, lastVersions(source(), scratch(QStringLiteral("back")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("back/src"))), oqTreeOf(source()));
}

TEST_F(OQEngineSecureCatalogTest, CatalogsItCannotReadAreRefused)
{
    // One salt for both passwords, so the two keys differ only by password.
    const QByteArray salt = OQStoreKeys::newSalt();
    const std::shared_ptr<const OQStoreKeys> keys = OQStoreKeys::fromPassword("right", salt);
    const std::shared_ptr<const OQStoreKeys> otherKeys = OQStoreKeys::fromPassword("wrong", salt);
    const QString plain = scratch(QStringLiteral("plain.db"));
    const QString sealed = scratch(QStringLiteral("sealed.db"));
    const QString older = scratch(QStringLiteral("older.db"));
    {
        const OQCatalog madePlain(plain, true);
        const OQCatalog madeSealed(sealed, true, keys);
        // A database with only its user_version set to 1 and no catalog tables.
        OQSqliteDatabase(older).exec("PRAGMA user_version = 1");
    }

    const struct {
        QString path;
        std::shared_ptr<const OQStoreKeys> keys;
        bool opens;
    } cases[] = {
        { plain, OQStoreKeys::plain(), true },
        { sealed, keys, true },
        { sealed, OQStoreKeys::plain(), false },
        { sealed, otherKeys, false },
        { plain, keys, false },
        { older, OQStoreKeys::plain(), false },
    };
    for (const auto& c : cases) {
        // The trace names the case's file and whether its keys are secure.
        SCOPED_TRACE(c.path.toStdString() + (c.keys->isSecure() ? " secure" : " plain"));
        if (c.opens)
            EXPECT_NO_THROW(OQCatalog(c.path, true, c.keys));
        else
            EXPECT_THROW(OQCatalog(c.path, true, c.keys), OQException);
    }
}

// Whoever may write the destination but has no password must not be able to change what a
// restore puts back: an edited version row of a secure store is refused where it is read.
TEST_F(OQEngineSecureCatalogTest, EditedVersionsAreRefused)
{
    // a.txt is made executable, so the first edit's added bit is the only change to its mode.
    oqWriteFile(source() + QStringLiteral("/a.txt"), "mine", 0755);
    oqWriteFile(source() + QStringLiteral("/b.txt"), "someone else's");
    const OQBackupPlanInfo plan = this->plan(true);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    OQPlanStore store(plan, false);
    const QString path = store.catalogPath();
    qint64 a = 0;
    qint64 b = 0;
    {
        OQCatalog catalog(path, false, store.keys());
        a = *catalog.nodeForPath(source() + QStringLiteral("/a.txt"), false);
        b = *catalog.nodeForPath(source() + QStringLiteral("/b.txt"), false);
    }
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray kept = original.readAll();
    original.close();

    // Each edit is one a writer without keys could make: add the set-user-ID bit 04000 to a's
    // mode, give a b's content, move b's version row under a's node, or point a's head at b's
    // version.
    const QByteArray edits[] = {
        "UPDATE versions SET mode = mode | 2048 WHERE node = :a",
        "UPDATE versions SET object = (SELECT object FROM versions WHERE node = :b) WHERE node = :a",
        "DELETE FROM versions WHERE node = :a; UPDATE versions SET node = :a WHERE node = :b",
        "UPDATE nodes SET head = (SELECT head FROM nodes WHERE id = :b) WHERE id = :a",
    };
    int tried = 0;
    for (const QByteArray& edit : edits) {
        SCOPED_TRACE(edit.constData());
        // Dropping the log and shared-memory files and writing back the kept bytes starts every
        // edit from the catalog the backup left, not from an earlier edit.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        oqWriteFile(path, kept);
        // The :a and :b placeholders are replaced as text by the two node ids before the SQL runs.
        OQSqliteDatabase(path).exec(
            QByteArray(edit).replace(":a", QByteArray::number(a)).replace(":b", QByteArray::number(b)).constData());
        // A fresh target for each edit, so a file left by one attempt cannot pass for the next.
        const QString target = scratch(QStringLiteral("back%1").arg(++tried));
        // The restore must report a failure and must not write a.txt at all.
        EXPECT_FALSE(restore(plan, lastVersions(source() + QStringLiteral("/a.txt"), target)).isEmpty());
        EXPECT_FALSE(QFile::exists(target + QStringLiteral("/a.txt")));
    }
}

// A secure catalog written before its rows were authenticated is read by no one until the run that
// holds the store has authenticated it; from then on it restores as before.
TEST_F(OQEngineSecureCatalogTest, AnEarlierCatalogIsAuthenticatedByItsNextRun)
{
    oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
    const OQBackupPlanInfo plan = this->plan(true);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    OQPlanStore store(plan, false);
    const QString path = store.catalogPath();
    {
        OQSqliteDatabase raw(path);
        // Dropping the tag column gives version rows as written before rows were authenticated.
        raw.exec("ALTER TABLE versions DROP COLUMN tag");
        OQSqliteStatement(raw, "UPDATE nodes SET name = ? WHERE id = 1").bind(1, store.keys()->sealName(0, {})).run();
    }
    // Opening this catalog for reading throws; the backup run that follows succeeds and makes it
    // restorable again.
    EXPECT_THROW(OQCatalog(path, false, store.keys()), OQException);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    EXPECT_TRUE(restore(plan, lastVersions(source(), scratch(QStringLiteral("back")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("back/src"))), oqTreeOf(source()));
}

} // namespace
