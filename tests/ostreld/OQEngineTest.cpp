/*
 * Drives the backup engine end to end through OQEngineFixture. One group of tests backs up a
 * source tree and then checks what each snapshot restores and how file versions and folder states
 * are recorded. Another checks that secure stores hide content and plan folders from anyone
 * without the password. Further tests check how the object codec frames, compresses and verifies
 * content. Others edit catalogs or packs directly, so that damaged objects, long version and
 * snapshot lists, too-deep folders, unreadable files and entries with path-escaping names are
 * shown to be refused or bounded. Each test starts from the fixture's empty src and dst folders
 * and a plan from plan().
 */
#include "ostreld/engine/OQEngine.h"

#include "OQEngineFixture.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQFiltersFactory.h"
#include "kit/core/OQFolderWalk.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQKitKeys.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQCatalogBrowser.h"
#include "ostreld/engine/OQObjectCodec.h"
#include "ostreld/engine/OQPlanStore.h"
#include "plans/OQFileTallyJob.h"
#include "platform/OQPropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class OQEngineTest : public OQEngineFixture {
protected:
    // Concatenates every .pack file under the destination, at any depth, in the order the iterator
    // finds them; tests search it for plain content or measure how much was stored.
    QByteArray allPackBytes()
    {
        QByteArray bytes;
        QDirIterator it(destination(), { QStringLiteral("*.pack") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile pack(it.next());
            pack.open(QIODevice::ReadOnly);
            bytes += pack.readAll();
        }
        return bytes;
    }

    // Builds an order restoring `path` and everything under it into `toPath`; the default infinite
    // date is later than any snapshot.
    OQRestorer::Order recursive(
        const QString& path, const QString& toPath, double date = std::numeric_limits<double>::infinity())
    {
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Recursive;
        order.paths = { path };
        order.toPath = toPath;
        order.snapshotDate = date;
        return order;
    }
};

TEST_F(OQEngineTest, EverySnapshotRestoresWhatTheSourceHeld)
{
    oqWriteFile(source() + QStringLiteral("/docs/a.txt"), "alpha");
    // A random file of 2500000 bytes with mode 0600, so that a mode change without a content
    // change can be made to it later.
    oqWriteFile(source() + QStringLiteral("/docs/b.bin"), oqRandomBytes(2500000, 1), 0600);
    // Same bytes as a.txt; checked at the end to be stored as one object.
    oqWriteFile(source() + QStringLiteral("/docs/same.txt"), "alpha");
    oqWriteFile(source() + QStringLiteral("/keep/c.txt"), QByteArray(70000, 'c'));
    QDir().mkpath(source() + QStringLiteral("/empty"));
    // A relative symlink, whose target text a.txt must come back unchanged.
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(source() + QStringLiteral("/docs/link")).constData()), 0);
    const OQBackupPlanInfo plan = this->plan();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    // The source as it stood at the first run, keyed by relative path, to compare with what the
    // first snapshot restores.
    const std::map<std::string, std::string> first = oqTreeOf(source());

    // The second run sees a changed file, a deleted one, a new one and a mode change alone (b.bin
    // to 0640).
    oqWriteFile(source() + QStringLiteral("/docs/a.txt"), "alpha, changed");
    ASSERT_TRUE(QFile::remove(source() + QStringLiteral("/keep/c.txt")));
    oqWriteFile(source() + QStringLiteral("/docs/new.txt"), "new");
    ::chmod(QFile::encodeName(source() + QStringLiteral("/docs/b.bin")).constData(), 0640);
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const std::map<std::string, std::string> second = oqTreeOf(source());

    const QList<double> dates = snapshotDates(plan);
    ASSERT_EQ(dates.size(), 2);
    const std::vector<std::map<std::string, std::string>> expected { first, second };
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        const QString target = scratch(QStringLiteral("at%1").arg(i));
        // Restoring the source path into target recreates it below target under its last name,
        // hence the comparison under target/src.
        EXPECT_TRUE(restore(plan, recursive(source(), target, dates[i])).isEmpty());
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), expected[i]);
    }

    // The deleted file is listed as deleted, and its last version comes back to where it was.
    OQPlanStore store(plan, false);
    // The plain store's catalog is opened here without passing keys.
    OQCatalog catalog(store.catalogPath(), false);
    QList<QVariantMap> keepFiles;
    // Lists keep after c.txt was removed; its files are gathered from every callback.
    OQCatalogBrowser(catalog).directoryContents(
        source() + QStringLiteral("/keep"), nullptr, 15, [&](const auto& files, const auto&, bool) {
            keepFiles += files;
            return true;
        });
    ASSERT_EQ(keepFiles.size(), 1);
    EXPECT_EQ(keepFiles[0].value(OQDirectoryContentsFSItemPropertiesKey).toInt(), OQDirectoryContentsFSItemIsDeleted);
    // An order giving only a path, with no target or date, puts the file's last stored version
    // back in its own place, so c.txt reappears in the source.
    OQRestorer::Order last;
    last.paths = { source() + QStringLiteral("/keep/c.txt") };
    EXPECT_TRUE(restore(plan, last).isEmpty());
    EXPECT_EQ(oqTreeOf(source()).at("keep/c.txt"), first.at("keep/c.txt"));

    // Each stored version of a.txt comes back by its id, oldest first.
    const QList<QVariantMap> versions = OQCatalogBrowser(catalog).versions(source() + QStringLiteral("/docs/a.txt"));
    ASSERT_EQ(versions.size(), 2);
    OQRestorer::Order byVersion;
    byVersion.kind = OQRestorer::Order::Version;
    byVersion.paths = { source() + QStringLiteral("/docs/a.txt") };
    // versions[0] is the oldest, so this restores a.txt as the first run stored it.
    byVersion.versionId = versions[0].value(OQVersionInfoIdKey).toLongLong();
    byVersion.toPath = scratch(QStringLiteral("version"));
    EXPECT_TRUE(restore(plan, byVersion).isEmpty());
    // a.txt must come back with its first-run content; then same.txt's head and that first version
    // must point to the same object, both having held alpha.
    EXPECT_EQ(oqTreeOf(byVersion.toPath).at("a.txt"), first.at("docs/a.txt"));
    // Identical contents are one object.
    EXPECT_EQ(
        catalog
            .version(catalog.entry(*catalog.nodeForPath(source() + QStringLiteral("/docs/same.txt"), false))->head->id)
            ->object,
        catalog.version(byVersion.versionId)->object);
}

// A folder gets a new state exactly when it changed itself (its mode, or coming back after it was
// deleted), whatever its files did, and every snapshot restores the folders as they were.
TEST_F(OQEngineTest, AFolderGetsANewStateExactlyWhenItChanged)
{
    // a has no files of its own, only inner; b is empty; c holds g.txt and is later deleted and
    // made again.
    oqWriteFile(source() + QStringLiteral("/a/inner/f.txt"), "f");
    QDir().mkpath(source() + QStringLiteral("/b"));
    oqWriteFile(source() + QStringLiteral("/c/g.txt"), "g");
    const auto setMode = [&](const char* folder, mode_t mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(source() + QLatin1String(folder)).constData(), mode), 0);
    };
    const OQBackupPlanInfo plan = this->plan();
    std::vector<std::map<std::string, std::string>> trees;
    const auto backUp = [&] {
        ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
        trees.push_back(oqTreeOf(source()));
    };
    // Run 1 records every folder; run 2 changes inner's and b's modes and removes c; run 3 sets
    // inner back to 0755 and makes c again.
    backUp();
    setMode("/a/inner", 0750);
    setMode("/b", 0700);
    QDir(source() + QStringLiteral("/c")).removeRecursively();
    backUp();
    setMode("/a/inner", 0755);
    oqWriteFile(source() + QStringLiteral("/c/g.txt"), "g");
    backUp();

    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false);
    // Expected version counts after those runs: a changed only inside inner and keeps 1; inner
    // changed mode in runs 2 and 3 and has 3; b changed once and has 2; c came back once and has
    // 2, with its head not marked deleted.
    const struct {
        const char* folder;
        int versions;
    } expected[] = { { "/a", 1 }, { "/a/inner", 3 }, { "/b", 2 }, { "/c", 2 } };
    for (const auto& each : expected) {
        SCOPED_TRACE(each.folder);
        const std::optional<qint64> node = catalog.nodeForPath(source() + QLatin1String(each.folder), true);
        ASSERT_TRUE(node);
        const std::optional<OQCatalogEntry> entry = catalog.entry(*node);
        EXPECT_EQ(entry->versionCount, each.versions);
        EXPECT_FALSE(entry->head->deleted);
    }
    const QList<double> dates = snapshotDates(plan);
    ASSERT_EQ(dates.size(), 3);
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        const QString target = scratch(QStringLiteral("at%1").arg(i));
        EXPECT_TRUE(restore(plan, recursive(source(), target, dates[i])).isEmpty());
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), trees[std::size_t(i)]);
    }
}

// Files are written on worker threads while the walk goes on: every folder still gets its own
// modification time, which a file written into it after the time was set would change.
TEST_F(OQEngineTest, EveryRestoredFolderKeepsItsTimeWhateverItsFilesTake)
{
    // Four folders, each with 40 files and an inner folder holding a 1200000-byte random file;
    // every thirteenth file (i = 0, 13, 26, 39) is 1500000 random bytes, the rest short.
    QStringList folders;
    for (int f = 0; f < 4; ++f) {
        const QString folder = QStringLiteral("/f%1").arg(f);
        for (int i = 0; i < 40; ++i)
            oqWriteFile(source() + folder + QStringLiteral("/n%1").arg(i),
                i % 13 == 0 ? oqRandomBytes(1500000, quint32(i + f)) : QByteArray::number(i * f));
        oqWriteFile(source() + folder + QStringLiteral("/inner/last"), oqRandomBytes(1200000, quint32(f)));
        folders << folder << folder + QStringLiteral("/inner");
    }
    const auto timeOf = [](const QString& path) {
        struct stat status { };
        ::stat(QFile::encodeName(path).constData(), &status);
        return std::pair(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        // times[0] is the access time and times[1] the modification time with 123456789
        // nanoseconds; each folder gets its own second (1000000000 + index), so a time moved by a
        // late write or rounded to seconds would differ.
        const timespec times[2] = { { 1000000000 + i, 0 }, { 1000000000 + i, 123456789 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source() + folders[i]).constData(), times, 0), 0);
    }
    const OQBackupPlanInfo plan = this->plan();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const QString target = scratch(QStringLiteral("restored"));
    EXPECT_TRUE(restore(plan, recursive(source(), target)).isEmpty());
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
    for (const QString& folder : std::as_const(folders)) {
        SCOPED_TRACE(folder.toStdString());
        // Compares seconds and nanoseconds of the modification time.
        EXPECT_EQ(timeOf(target + QStringLiteral("/src") + folder), timeOf(source() + folder));
    }
}

TEST_F(OQEngineTest, ASecureStoreIsUnreadableWithoutItsPassword)
{
    // A phrase repeated 2000 times; finding any readable piece of it in the packs would mean the
    // content was stored unencrypted.
    const QByteArray secret = QByteArray("The launch codes are 0000. ").repeated(2000);
    oqWriteFile(source() + QStringLiteral("/secret.txt"), secret);
    const OQBackupPlanInfo secure = plan(true);
    ASSERT_EQ(backup(secure).outcome, OQBackupRun::Completed);

    const QByteArray packs = allPackBytes();
    ASSERT_FALSE(packs.isEmpty());
    EXPECT_FALSE(packs.contains("launch codes"));
    // Neither the plain content nor its zstd frame appears.
    OQObjectCodec plainCodec(OQStoreKeys::plain());
    QByteArray plainForm;
    // Encoding the same content with plain keys gives the form a plain store would hold; 64 bytes
    // of it, starting at offset 8, must not appear in the secure packs.
    plainCodec.begin(plainForm);
    plainCodec.add(secret.constData(), std::size_t(secret.size()), plainForm);
    EXPECT_FALSE(packs.contains(plainForm.mid(8, 64)));

    const std::optional<OQBackupPlanInfo> stored
        = OQPlanStore::readDefinition(OQPlanStore::folderOf(destination(), secure.id()));
    ASSERT_TRUE(stored.has_value());
    // The stored definition keeps a different form of the password than the plan was given, yet
    // passwordMatches accepts the given one and refuses a wrong one.
    EXPECT_NE(stored->password(), secure.password());
    EXPECT_TRUE(OQPlanStore::passwordMatches(*stored, secure.password()));
    EXPECT_FALSE(OQPlanStore::passwordMatches(*stored, plan(true, QStringLiteral("wrong")).password()));

    EXPECT_FALSE(
        restore(plan(true, QStringLiteral("wrong")), recursive(source(), scratch(QStringLiteral("wrong")))).isEmpty());
    // A wrong password makes the restore fail and places nothing.
    EXPECT_FALSE(QFile::exists(scratch(QStringLiteral("wrong/src/secret.txt"))));
    EXPECT_TRUE(restore(secure, recursive(source(), scratch(QStringLiteral("right")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("right/src"))), oqTreeOf(source()));
}

// Before its password, a secure store's definition shows what the reattach list needs (id, name,
// destination, the password's check) and not the folders it backs up; with the password the whole
// plan comes back, and a reattach takes its folders from there. A definition written whole by an
// earlier version is read as it is, and sealed by the next run.
TEST_F(OQEngineTest, ASecureStoresDefinitionShowsItsFoldersOnlyWithThePassword)
{
    oqWriteFile(source() + QStringLiteral("/a.txt"), "a");
    const OQBackupPlanInfo secure = plan(true);
    ASSERT_EQ(backup(secure).outcome, OQBackupRun::Completed);
    const QString folder = OQPlanStore::folderOf(destination(), secure.id());
    const QString definition = QDir(folder).filePath(QStringLiteral("plan.plist"));
    // True when plan.plist contains the source path's UTF-8 bytes, that is, when the folders can
    // be read without the password.
    const auto showsSource = [&] {
        QFile file(definition);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(source().toUtf8());
    };
    const auto foldersOf
        = [](const OQBackupPlanInfo& plan) { return plan.dictionary().value(OQBackupPlanInclusionFiltersKey); };
    EXPECT_FALSE(showsSource());
    const std::optional<OQBackupPlanInfo> shown = OQPlanStore::readDefinition(folder);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->id(), secure.id());
    EXPECT_EQ(shown->name(), secure.name());
    EXPECT_TRUE(OQPlanStore::isSecure(*shown));
    // Without the password the inclusion filters read as empty, while the id, name, secure flag
    // and password check remain.
    EXPECT_TRUE(shown->inclusionFilters().isEmpty());
    EXPECT_TRUE(OQPlanStore::passwordMatches(*shown, secure.password()));
    const std::optional<OQBackupPlanInfo> whole = OQPlanStore::readWholeDefinition(folder, secure.password());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(foldersOf(*whole), foldersOf(secure));
    EXPECT_FALSE(OQPlanStore::readWholeDefinition(folder, plan(true, QStringLiteral("wrong")).password()));

    // A reattach is built from the shown definition plus the password: checkDestination answers an
    // empty string and leaves the plan holding the folders of the whole definition.
    OQBackupPlanInfo reattached = *shown;
    reattached.setPassword(secure.password());
    reattached.setNeedsReattach(true);
    EXPECT_EQ(OQEngine::checkDestination(getuid(), reattached), QString());
    EXPECT_EQ(foldersOf(reattached), foldersOf(secure));

    // Writes the definition whole, as a binary property list with the stored password form, so the
    // source path is readable. Both readers still return the folders from it, and the next run
    // makes it unreadable again.
    OQBackupPlanInfo earlier = secure;
    earlier.setPassword(shown->password());
    ASSERT_TRUE(OQPropertyList::writeFile(earlier.dictionary(), definition, OQPropertyList::Format::Binary));
    ASSERT_TRUE(showsSource());
    EXPECT_EQ(foldersOf(*OQPlanStore::readDefinition(folder)), foldersOf(secure));
    EXPECT_EQ(foldersOf(*OQPlanStore::readWholeDefinition(folder, secure.password())), foldersOf(secure));
    ASSERT_EQ(backup(secure).outcome, OQBackupRun::Completed);
    EXPECT_FALSE(showsSource());
}

// Under each hash a store may be made with, an object of many chunks, whose hashing is shared out
// among threads, comes back whole, however its frames cut it, and damage, a cut or the wrong keys
// are refused.
TEST_F(OQEngineTest, ObjectsRefuseDamage)
{
    // Content of six chunks and 1000 bytes of random data, followed by 300000 repeated bytes that
    // compress.
    constexpr std::size_t chunk = OQObjectCodec::chunkSize;
    const QByteArray content = oqRandomBytes(qsizetype(chunk) * 6 + 1000, 7) + QByteArray(300000, 'z');
    QByteArray salt = OQStoreKeys::newSalt();
    const auto encode = [&](OQObjectCodec& codec, std::size_t firstChunk, QByteArray* hash) {
        QByteArray object;
        codec.begin(object);
        for (std::size_t at = 0; at < std::size_t(content.size());) {
            // The first piece is `firstChunk` bytes and each later one is a full chunk, trimmed at
            // the end; with firstChunk = chunk / 3 every later piece starts a third of a chunk
            // past a chunk boundary.
            const std::size_t length = std::min(at == 0 ? firstChunk : chunk, std::size_t(content.size()) - at);
            codec.add(content.constData() + at, length, object);
            at += length;
        }
        *hash = codec.finish(object);
        return object;
    };
    for (const OQContentHash::Kind kind :
        { OQContentHash::Kind::Blake2b, OQContentHash::Kind::Sha256, OQContentHash::Kind::Sha256Leaves }) {
        // Each hash kind is tried with plain keys and with keys derived from a password and salt.
        for (const auto& keys : { OQStoreKeys::plain(), OQStoreKeys::fromPassword("pw", salt) }) {
            SCOPED_TRACE(testing::Message() << "hash " << int(kind) << ", secure " << keys->isSecure());
            OQObjectCodec codec(keys, kind);
            QByteArray hash;
            const QByteArray object = encode(codec, chunk, &hash);
            const auto decode = [&](const QByteArray& stored, const std::shared_ptr<const OQStoreKeys>& with,
                                    const QByteArray& expected) {
                OQObjectCodec decoder(with, kind);
                QByteArray out;
                qsizetype at = 0;
                QString error;
                const bool ok = decoder.decode(
                    [&](char* data, std::size_t length) {
                        // The reader refuses to read past the stored bytes, so a truncated object
                        // makes decode fail.
                        if (at + qsizetype(length) > stored.size())
                            return false;
                        std::memcpy(data, stored.constData() + at, length);
                        at += qsizetype(length);
                        return true;
                    },
                    stored.size(),
                    [&](const char* data, std::size_t length) { return out.append(data, qsizetype(length)), true; },
                    expected, &error);
                // Returns the content only when decode succeeded against the expected hash.
                return ok ? std::optional(out) : std::nullopt;
            };
            EXPECT_EQ(decode(object, keys, hash), content);
            QByteArray flipped = object;
            // Flips bit 0x20 of the middle byte.
            flipped[object.size() / 2] = char(flipped[object.size() / 2] ^ 0x20);
            EXPECT_FALSE(decode(flipped, keys, hash).has_value());
            // The same object with its last 10 bytes cut off.
            EXPECT_FALSE(decode(object.left(object.size() - 10), keys, hash).has_value());
            if (keys->isSecure()) {
                // Keys from another password with the same salt must not decode a secure object.
                EXPECT_FALSE(decode(object, OQStoreKeys::fromPassword("other", salt), hash).has_value());
            }
            // The same content in frames that do not all hold whole chunks has the same name, and
            // decodes: what a leaf holds is the content's, not the frames'.
            QByteArray unevenHash;
            const QByteArray uneven = encode(codec, chunk / 3, &unevenHash);
            EXPECT_EQ(unevenHash, hash);
            EXPECT_EQ(decode(uneven, keys, hash), content);
        }
    }
}

// Random chunks are stored as they are without asking the compressor; a chunk only partly random,
// or whose bytes are evenly spread in a pattern, is still compressed. Each comes back whole.
TEST_F(OQEngineTest, OnlyChunksThatLookRandomAreStoredUncompressed)
{
    QByteArray counting;
    // 1 MiB of the bytes 0 to 255 repeated, whose values are evenly spread yet compress.
    for (int i = 0; i < 1 << 20; ++i)
        counting.append(char(i % 256));
    // About 1 MiB of repeated English text with varying numbers.
    QByteArray text;
    while (text.size() < 1 << 20)
        text += "the quick brown fox jumps over the lazy dog " + QByteArray::number(text.size() % 977) + '\n';
    const struct {
        const char* name;
        QByteArray content;
        bool compressed;
    } cases[] = {
        { "random chunk", oqRandomBytes(OQObjectCodec::chunkSize, 11), false },
        { "short random file", oqRandomBytes(3000, 12), false },
        { "text", text.left(OQObjectCodec::chunkSize), true },
        { "half random, half zeros", oqRandomBytes(1 << 19, 13) + QByteArray(1 << 19, '\0'), true },
        { "counting bytes", counting, true },
    };
    // Each case is encoded as one piece with plain keys and then decoded against its hash.
    for (const auto& [name, content, compressed] : cases) {
        SCOPED_TRACE(name);
        OQObjectCodec codec(OQStoreKeys::plain());
        QByteArray object;
        codec.begin(object);
        codec.add(content.constData(), std::size_t(content.size()), object);
        // Compressed cases must shrink below three quarters of their size, e.g. under 786432 bytes
        // for the 1 MiB counting bytes; the others must hold the content unchanged after a 5-byte
        // frame head.
        const QByteArray hash = codec.finish(object);
        // A frame: its length, its kind, then the content as it is or compressed.
        if (compressed)
            EXPECT_LT(object.size(), content.size() * 3 / 4);
        else
            EXPECT_EQ(object.mid(5), content);
        QByteArray out;
        QString error;
        qsizetype at = 0;
        EXPECT_TRUE(
            OQObjectCodec(OQStoreKeys::plain())
                .decode(
                    [&](char* data, std::size_t length) {
                        std::memcpy(data, object.constData() + at, length);
                        at += qsizetype(length);
                        return true;
                    },
                    object.size(),
                    [&](const char* data, std::size_t length) { return out.append(data, qsizetype(length)), true; },
                    hash, &error))
            << qPrintable(error);
        EXPECT_EQ(out, content);
    }
}

// A large file's chunks are hashed while the next ones are written: damage late in the file is
// still found before the file is put in place, and nothing of it is left.
TEST_F(OQEngineTest, ALargeFileDamagedNearItsEndIsRefusedAndNothingOfItIsPlaced)
{
    // Four chunks plus 12345 random bytes.
    const QString file = source() + QStringLiteral("/large.bin");
    // Random bytes do not compress: the damage reaches the hash and nothing before it.
    oqWriteFile(file, oqRandomBytes(qsizetype(OQObjectCodec::chunkSize) * 4 + 12345, 11));
    const OQBackupPlanInfo plan = this->plan();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    {
        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false, store.keys());
        const OQCatalogVersion version = *catalog.entry(*catalog.nodeForPath(file, false))->head;
        const OQObjectLocation location = *catalog.object(version.object);
        QFile pack(OQPackReader::pathOf(store.packsFolder(), location.pack));
        ASSERT_TRUE(pack.open(QIODevice::ReadWrite));
        // The damaged byte lies 100 bytes before the object's end in its pack, inside its last
        // chunk.
        const qint64 at = location.offset + location.length - 100;
        ASSERT_TRUE(pack.seek(at));
        const char byte = pack.read(1).at(0);
        ASSERT_TRUE(pack.seek(at));
        // Writes the byte back with its lowest bit flipped; closing the scope releases the catalog
        // and pack before the restore.
        ASSERT_EQ(pack.write(QByteArray(1, char(byte ^ 0x01))), 1);
    }
    const QString target = scratch(QStringLiteral("restored"));
    // Restoring the damaged file alone must give one failure naming it, with "does not match" in
    // its message.
    const QList<OQErrorInfo> failed = restore(plan, recursive(file, target));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].filePath(), file);
    EXPECT_TRUE(failed[0].expandedMessage().contains(QStringLiteral("does not match")))
        << failed[0].expandedMessage().toStdString();
    // The target stays empty, counting hidden entries, so no partial file was left.
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(OQEngineTest, TakesExactlyTheFilesTheTallyCounts)
{
    oqWriteFile(source() + QStringLiteral("/small.txt"), "small");
    oqWriteFile(source() + QStringLiteral("/large.bin"), QByteArray(5000, 'l'));
    oqWriteFile(source() + QStringLiteral("/.hidden"), "hidden");
    oqWriteFile(source() + QStringLiteral("/sub/.config/x"), "in a hidden folder");
    oqWriteFile(source() + QStringLiteral("/sub/y.txt"), "y");
    oqWriteFile(source() + QStringLiteral("/skip/z.txt"), "skipped folder");
    ASSERT_EQ(::symlink("/nowhere", QFile::encodeName(source() + QStringLiteral("/sub/dangling")).constData()), 0);
    // Three exclusions: hidden names, files above the 1 KB size bound (the 5000-byte large.bin)
    // and the skip folder.
    OQBackupPlanInfo filtered = plan();
    OQFilterPtr hidden = OQFiltersFactory::instanceForFilterClassId(OQHiddenFilesFilter::FilterClassId);
    hidden->setIsInclusion(false);
    const OQFilterPtr large
        = OQFiltersFactory::instanceFromDictionary({ { OQBackupFilter_ClassId, OQFileSizeFilter::FilterClassId },
            { OQBackupFilter_InstanceId, QStringLiteral("SIZE") }, { OQBackupFilter_IsInclusion, false },
            { OQBackupFilter_FileSize, QStringLiteral("1") }, { OQBackupFilter_SizeUnit, QStringLiteral("KB") } });
    const OQFilterPtr skip = OQFiltersFactory::instanceForFilterClassId(OQDirectoryFilter::FilterClassId);
    skip->setIsInclusion(false);
    skip->setDirectory(source() + QStringLiteral("/skip"));
    filtered.setExclusionFilters({ hidden, large, skip });
    ASSERT_EQ(backup(filtered).outcome, OQBackupRun::Completed);

    // The tally counts through the filters returned by OQFiltersCopy; its results are read from
    // inclusions[0] and compared with the catalog's stored totals.
    const OQFilterList inclusions = OQFiltersCopy(filtered.inclusionFilters());
    OQFileTallyJob tally(inclusions, filtered.exclusionFilters());
    tally.start();
    tally.waitToFinish();
    OQPlanStore store(filtered, false);
    const auto [count, bytes] = OQCatalog(store.catalogPath(), false).storedTotals();
    // The dangling symlink is counted as a stored file, along with small.txt and sub/y.txt.
    EXPECT_EQ(count, inclusions[0]->fileTallyNoOfFiles());
    EXPECT_EQ(bytes, inclusions[0]->fileTallyTotalSize());
    EXPECT_EQ(count, 3u); // small.txt, sub/y.txt, sub/dangling
}

// A dot folder the user picked is backed up though the hidden-files rule is on, without the hidden names
// inside it; the tally counts the same files the run stores.
TEST_F(OQEngineTest, AHiddenFolderPickedAsAnInclusionIsBackedUpWithoutItsHiddenNames)
{
    const QString mail = source() + QStringLiteral("/.mail");
    oqWriteFile(source() + QStringLiteral("/.profile"), "hidden");
    oqWriteFile(mail + QStringLiteral("/inbox"), "mail");
    oqWriteFile(mail + QStringLiteral("/.lock"), "hidden inside");
    OQBackupPlanInfo withMail = plan();
    const OQFilterPtr mailFolder = OQFiltersFactory::instanceForFilterClassId(OQDirectoryFilter::FilterClassId);
    mailFolder->setDirectory(mail);
    // .mail is added as a second inclusion, so its tally is read from inclusions[1].
    withMail.setInclusionFilters(withMail.inclusionFilters() + OQFilterList { mailFolder });
    OQFilterPtr hidden = OQFiltersFactory::instanceForFilterClassId(OQHiddenFilesFilter::FilterClassId);
    hidden->setIsInclusion(false);
    withMail.setExclusionFilters({ hidden });
    ASSERT_EQ(backup(withMail).outcome, OQBackupRun::Completed);

    const OQFilterList inclusions = OQFiltersCopy(withMail.inclusionFilters());
    OQFileTallyJob tally(inclusions, withMail.exclusionFilters());
    tally.start();
    tally.waitToFinish();
    OQPlanStore store(withMail, false);
    const auto [count, bytes] = OQCatalog(store.catalogPath(), false).storedTotals();
    // 4 bytes is the length of "mail", the content of .mail/inbox.
    EXPECT_EQ(count, 1u); // .mail/inbox
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(inclusions[1]->fileTallyNoOfFiles(), 1u);
    EXPECT_EQ(inclusions[1]->fileTallyTotalSize(), 4u);
}

// A folder nested deeper than the walk goes is a failed transfer, not a crash nor a silent gap;
// everything above it is stored.
TEST_F(OQEngineTest, AFolderTooDeepIsAFailedTransfer)
{
    // Adds MaximumDepth + 1 levels of /d below the source, one more than the walk goes.
    QString deepest = source();
    for (int level = 0; level <= OQFolderWalk::MaximumDepth; ++level)
        deepest += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deepest));
    // chopped(2) drops the last "/d", giving the deepest folder still walked.
    const QString lastStored = deepest.chopped(2) + QStringLiteral("/stored.txt");
    oqWriteFile(lastStored, "deep enough");
    oqWriteFile(deepest + QStringLiteral("/lost.txt"), "too deep");

    const RunReport report = backup(plan());
    EXPECT_EQ(report.outcome, OQBackupRun::Completed);
    // The run still completes, and the too-deep folder is its only failed path.
    EXPECT_EQ(report.failed, QStringList { deepest });
    OQPlanStore store(plan(), false);
    OQCatalog catalog(store.catalogPath(), false);
    EXPECT_TRUE(catalog.nodeForPath(lastStored, false).has_value());
    EXPECT_FALSE(catalog.nodeForPath(deepest + QStringLiteral("/lost.txt"), false).has_value());
}

// A catalog holds as many versions as runs stored (or as its writer put there): the list
// answered is the newest ones, oldest first, few enough for one message of the bus.
TEST_F(OQEngineTest, AVersionListIsTheNewestVersionsOnly)
{
    const QString file = source() + QStringLiteral("/many.txt");
    oqWriteFile(file, "v");
    const OQBackupPlanInfo definition = plan();
    ASSERT_EQ(backup(definition).outcome, OQBackupRun::Completed);
    // One and a half times the bound, e.g. 150 for a bound of 100.
    constexpr qsizetype stored = OQCatalogBrowser::maximumVersions * 3 / 2;
    OQPlanStore store(definition, false);
    OQCatalog catalog(store.catalogPath(), false);
    OQCatalogVersion version = *catalog.entry(*catalog.nodeForPath(file, false))->head;
    catalog.begin();
    // Adds stored − 1 versions, each a second later with sizes 1, 2 and so on; together with the
    // first run's version the catalog holds `stored`.
    for (qsizetype added = 1; added < stored; ++added) {
        version.date += 1;
        version.size = added;
        catalog.addVersion(version);
    }
    catalog.commit();

    const QList<QVariantMap> versions = OQCatalogBrowser(catalog).versions(file);
    // The oldest listed has size stored − maximumVersions and the newest stored − 1, so the list
    // is exactly the newest maximumVersions.
    ASSERT_EQ(versions.size(), OQCatalogBrowser::maximumVersions);
    EXPECT_EQ(versions.constFirst().value(OQVersionInfoOriginalSizeKey).toLongLong(),
        stored - OQCatalogBrowser::maximumVersions);
    EXPECT_EQ(versions.constLast().value(OQVersionInfoOriginalSizeKey).toLongLong(), stored - 1);
}

// Snapshot dates are bounded the same way: with more runs than the bound, every batch holds the
// newest ones only, and the last batch ends with the latest run.
TEST_F(OQEngineTest, ASnapshotListIsTheNewestSnapshotsOnly)
{
    oqWriteFile(source() + QStringLiteral("/one.txt"), "1");
    const OQBackupPlanInfo definition = plan();
    ASSERT_EQ(backup(definition).outcome, OQBackupRun::Completed);
    constexpr qsizetype completed = OQCatalogBrowser::maximumSnapshots + 500;
    OQPlanStore store(definition, false);
    OQCatalog catalog(store.catalogPath(), false);
    // The date of the one real run, from which the added runs count on in seconds.
    const double first = catalog.snapshotDates().constLast();
    catalog.begin();
    // Each added run begins and completes at the same date, one second after the previous one.
    for (qsizetype added = 1; added < completed; ++added)
        catalog.completeRun(catalog.beginRun(first + double(added)), first + double(added));
    catalog.commit();
    ASSERT_EQ(catalog.snapshotDates().size(), completed);

    QList<QList<double>> batches;
    // Every batch must stay within the bound, and the last must hold the newest dates, ending at
    // first + completed − 1.
    OQCatalogBrowser(catalog).snapshots(nullptr, [&](const QList<double>& dates, bool) {
        batches.append(dates);
        return true;
    });
    ASSERT_FALSE(batches.isEmpty());
    for (const QList<double>& batch : std::as_const(batches))
        EXPECT_LE(batch.size(), OQCatalogBrowser::maximumSnapshots);
    const QList<double>& all = batches.constLast();
    ASSERT_EQ(all.size(), OQCatalogBrowser::maximumSnapshots);
    EXPECT_DOUBLE_EQ(all.constFirst(), first + double(completed - OQCatalogBrowser::maximumSnapshots));
    EXPECT_DOUBLE_EQ(all.constLast(), first + double(completed - 1));
}

TEST_F(OQEngineTest, FilesTheOwnerCannotReadAreFailedTransfers)
{
    oqWriteFile(source() + QStringLiteral("/open.txt"), "open", 0644);
    oqWriteFile(source() + QStringLiteral("/private.txt"), "private", 0600);
    // A uid and gid 12345 above the caller's: that owner reads the 0644 file but not the 0600 one.
    const OQUserCredentials stranger(getuid() + 12345, getgid() + 12345);
    const RunReport report = backup(plan(), -1, false, stranger);
    EXPECT_EQ(report.outcome, OQBackupRun::Completed);
    EXPECT_EQ(report.failed, QStringList { source() + QStringLiteral("/private.txt") });
    OQPlanStore store(plan(), false);
    OQCatalog catalog(store.catalogPath(), false);
    EXPECT_TRUE(catalog.nodeForPath(source() + QStringLiteral("/open.txt"), false).has_value());
    EXPECT_FALSE(catalog.nodeForPath(source() + QStringLiteral("/private.txt"), false).has_value());
}

TEST_F(OQEngineTest, AnInterruptedRunGoesOnWithoutStoringAgain)
{
    constexpr int files = 6;
    constexpr qsizetype size = 300000;
    for (int i = 0; i < files; ++i)
        oqWriteFile(source() + QStringLiteral("/f%1.bin").arg(i), oqRandomBytes(size, quint32(i)));
    const OQBackupPlanInfo plan = this->plan();
    // Stopping after 3 files ends the run as Stopped with no snapshot; the next run completes.
    EXPECT_EQ(backup(plan, 3).outcome, OQBackupRun::Stopped);
    EXPECT_TRUE(snapshotDates(plan).isEmpty());
    EXPECT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    // One snapshot after the second run. Six 300000-byte random contents take at least 1800000
    // bytes, and the bound allows 64 more per file, far less than one content stored twice.
    EXPECT_EQ(snapshotDates(plan).size(), 1);
    // Each content was written once: random data does not shrink, so more would show.
    EXPECT_LT(allPackBytes().size(), files * size + 64 * files);
    EXPECT_TRUE(restore(plan, recursive(source(), scratch(QStringLiteral("out")))).isEmpty());
    EXPECT_EQ(oqTreeOf(scratch(QStringLiteral("out/src"))), oqTreeOf(source()));
    // A third run with store verification reports no failed paths.
    EXPECT_TRUE(backup(plan, -1, true).failed.isEmpty());
}

TEST_F(OQEngineTest, HostileCatalogEntriesWriteNothingOutsideTheTarget)
{
    oqWriteFile(source() + QStringLiteral("/dir/ok.txt"), "fine");
    oqWriteFile(source() + QStringLiteral("/dir/sub/inner.txt"), "inner");
    const OQBackupPlanInfo plan = this->plan();
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    {
        OQPlanStore store(plan, false);
        OQCatalog catalog(store.catalogPath(), false);
        const qint64 dir = *catalog.nodeForPath(source() + QStringLiteral("/dir"), true);
        OQCatalogVersion file
            = *catalog.entry(*catalog.nodeForPath(source() + QStringLiteral("/dir/ok.txt"), false))->head;
        catalog.begin();
        // Adds ok.txt's version under dir as files named "..", "../../escape.txt",
        // "/tmp/absolute.txt" and ".".
        for (const QString& name : { QStringLiteral(".."), QStringLiteral("../../escape.txt"),
                 QStringLiteral("/tmp/absolute.txt"), QStringLiteral(".") }) {
            file.node = catalog.ensureNode(dir, name, false);
            catalog.addVersion(file);
        }
        OQCatalogVersion folder = *catalog.entry(dir)->head;
        // A folder named ".." is added under dir as well.
        folder.node = catalog.ensureNode(dir, QStringLiteral(".."), true);
        catalog.addVersion(folder);
        catalog.commit();
    }
    const QString target = scratch(QStringLiteral("target"));
    const QString outside = scratch(QStringLiteral("outside"));
    QDir().mkpath(target + QStringLiteral("/dir"));
    QDir().mkpath(outside);
    // target/dir/sub is a symlink to `outside`, so writing sub's contents through it would land
    // outside the target.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                  QFile::encodeName(target + QStringLiteral("/dir/sub")).constData()),
        0);

    const QList<OQErrorInfo> failed = restore(plan, recursive(source() + QStringLiteral("/dir"), target));
    QStringList failedNames;
    for (const OQErrorInfo& error : failed)
        failedNames.append(error.fileName());
    failedNames.sort();
    // Each such entry fails on its own, under the last part of its name: ".." twice (file and
    // folder), ".", escape.txt, absolute.txt, and sub because its place is a link.
    EXPECT_EQ(failedNames,
        (QStringList { QStringLiteral("."), QStringLiteral(".."), QStringLiteral(".."), QStringLiteral("absolute.txt"),
            QStringLiteral("escape.txt"), QStringLiteral("sub") }));
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFile::exists(scratch(QStringLiteral("escape.txt"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/absolute.txt")));
    // The ordinary file beside them is still restored.
    EXPECT_EQ(oqTreeOf(target).at("dir/ok.txt"), oqTreeOf(source()).at("dir/ok.txt"));

    // A path given to restore that is not a clean absolute path of the backup is refused as well.
    EXPECT_EQ(restore(plan, recursive(source() + QStringLiteral("/dir/../dir"), target)).size(), 1);
}

// What a run stores is dated after what the catalog holds whatever the clock says, a run that goes
// on after an interruption included, so that a snapshot never takes in what came after it.
TEST_F(OQEngineTest, NothingIsDatedBeforeWhatTheCatalogHolds)
{
    // A new catalog file created in scratch, with no runs.
    OQCatalog catalog(scratch(QStringLiteral("dates.db")), true);
    const double now = 1000;
    // With nothing stored, the clock's date is used as it is.
    EXPECT_EQ(catalog.versionDate(now), now);
    const auto store = [&](qint64 run, const QString& name, double date) {
        catalog.begin();
        OQCatalogVersion version;
        version.node = catalog.ensureNode(OQCatalog::rootNode, name, false);
        version.run = run;
        version.date = date;
        catalog.addVersion(version);
        catalog.commit();
    };
    catalog.begin();
    const qint64 first = catalog.beginRun(now);
    catalog.commit();
    // The run stores one entry dated 50 after the clock.
    store(first, QStringLiteral("a"), now + 50);
    // The first run was interrupted: only what it stored tells the date.
    EXPECT_EQ(catalog.versionDate(now), now + 50);
    catalog.begin();
    // The run completes at now + 20, earlier than what it stored; the snapshot is still dated now
    // + 50.
    catalog.completeRun(first, now + 20);
    catalog.commit();
    EXPECT_EQ(catalog.snapshotDates(), QList<double> { now + 50 });
    EXPECT_EQ(catalog.versionDate(now), now + 50);

    catalog.begin();
    const qint64 second = catalog.beginRun(now);
    catalog.commit();
    EXPECT_NE(second, first);
    store(second, QStringLiteral("b"), now + 80);
    EXPECT_EQ(catalog.versionDate(now), now + 80);
    // A clock already past everything stored is used as it is.
    EXPECT_EQ(catalog.versionDate(now + 500), now + 500);
}

// A folder listed at a snapshot date, in one catalog query, shows what that snapshot held, in a plain
// and a secure store alike: each row as it stood then, and for files the version that comes back.
class OQEngineDatedListingTest : public OQEngineFixture, public ::testing::WithParamInterface<bool> {
protected:
    // One listing row; defaulted == lets whole maps of rows be compared.
    struct Row {
        bool folder;
        int properties;
        qint64 size;
        QString versionId;
        bool operator==(const Row&) const = default;
    };

    static QMap<QString, Row> rowsOf(OQCatalog& catalog, const QString& path, std::optional<double> date)
    {
        QMap<QString, Row> rows;
        OQCatalogBrowser(catalog).directoryContents(
            path, nullptr, 15,
            [&](const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool) {
                // Folders and files go into one map keyed by name, each row marked by the list it
                // came from.
                for (const auto& [records, folder] : { std::pair { &folders, true }, std::pair { &files, false } }) {
                    for (const QVariantMap& record : *records)
                        rows.insert(record.value(OQDirectoryContentsFSItemNameKey).toString(),
                            { folder, record.value(OQDirectoryContentsFSItemPropertiesKey).toInt(),
                                record.value(OQDirectoryContentsFSItemSizeKey).toLongLong(),
                                record.value(OQDirectoryContentsFSItemVersionIdKey).toString() });
                }
                return true;
            },
            date);
        return rows;
    }
};

TEST_P(OQEngineDatedListingTest, AFolderAtASnapshotDateIsWhatThatSnapshotHeld)
{
    const QString src = source();
    const auto write = [&](const char* name, const QByteArray& content) {
        oqWriteFile(src + QLatin1Char('/') + QLatin1String(name), content);
    };
    const auto remove
        = [&](const char* name) { ASSERT_TRUE(QFile::remove(src + QLatin1Char('/') + QLatin1String(name))); };
    // The test parameter picks a plain (false) or secure (true) plan.
    const OQBackupPlanInfo plan = this->plan(GetParam());
    // Four runs; the table below is what the third one held.
    write("three.txt", "1");
    write("gone.txt", "g");
    write("deletedLater.txt", "d");
    write("back.txt", "b");
    QDir().mkpath(src + QStringLiteral("/oldFolder"));
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const std::map<std::string, std::string> first = oqTreeOf(src);
    write("three.txt", "22");
    remove("back.txt");
    remove("gone.txt");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    write("three.txt", "333");
    write("back.txt", "bb");
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const std::map<std::string, std::string> third = oqTreeOf(src);
    write("three.txt", "4444");
    write("later.txt", "l");
    remove("deletedLater.txt");
    QDir().mkpath(src + QStringLiteral("/newFolder"));
    ASSERT_EQ(backup(plan).outcome, OQBackupRun::Completed);
    const QList<double> dates = snapshotDates(plan);
    ASSERT_EQ(dates.size(), 4);

    OQPlanStore store(plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    // dates[2] is the third run.
    const QMap<QString, Row> rows = rowsOf(catalog, src, dates[2]);
    const int several = OQDirectoryContentsFSItemHasMultipleVersions;
    const int deleted = OQDirectoryContentsFSItemIsDeleted;
    // At the third snapshot, three.txt is 3 bytes with several versions, and gone.txt is listed
    // deleted with its 1 byte. deletedLater.txt is still present and back.txt has returned as 2
    // bytes. later.txt and newFolder, from the fourth run, are absent.
    const struct {
        QString name;
        bool folder;
        int properties;
        qint64 size;
    } expected[] = {
        { QStringLiteral("oldFolder"), true, 0, 0 },
        { QStringLiteral("three.txt"), false, several, 3 },
        { QStringLiteral("gone.txt"), false, deleted, 1 },
        { QStringLiteral("deletedLater.txt"), false, 0, 1 },
        // Deleted by the second run, back in the third.
        { QStringLiteral("back.txt"), false, several, 2 },
    };
    ASSERT_EQ(rows.size(), std::size(expected)) << QStringList(rows.keys()).join(u' ').toStdString();
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name.toStdString());
        ASSERT_TRUE(rows.contains(row.name));
        const Row& got = rows[row.name];
        EXPECT_EQ(got.folder, row.folder);
        EXPECT_EQ(got.properties, row.properties);
        if (row.folder)
            continue;
        EXPECT_EQ(got.size, row.size);
        // The version named is the one that snapshot holds (a deleted file's last stored one).
        OQRestorer::Order order;
        order.kind = OQRestorer::Order::Version;
        order.paths = { src + QLatin1Char('/') + row.name };
        order.versionId = got.versionId.toLongLong();
        order.toPath = scratch(QStringLiteral("version-") + row.name);
        EXPECT_TRUE(restore(plan, order).isEmpty());
        const std::string name = row.name.toStdString();
        // The named version restores the third tree's content, or for gone.txt, absent then, the
        // first tree's.
        EXPECT_EQ(oqTreeOf(order.toPath).at(name), third.count(name) ? third.at(name) : first.at(name));
    }

    // At the newest date the rows are those of the listing as it stands, with their versions named.
    QMap<QString, Row> newest = rowsOf(catalog, src, dates[3]);
    // The dated rows' version ids are cleared, and the rest must equal the undated listing.
    for (Row& row : newest)
        row.versionId.clear();
    EXPECT_EQ(newest, rowsOf(catalog, src, std::nullopt));
    // Before the first snapshot nothing was held.
    EXPECT_TRUE(rowsOf(catalog, src, dates[0] - 1).isEmpty());
}

// Runs the listing test once with a plain store and once with a secure one, named Plain and
// Secure.
INSTANTIATE_TEST_SUITE_P(Stores, OQEngineDatedListingTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Secure" : "Plain"; });

} // namespace
