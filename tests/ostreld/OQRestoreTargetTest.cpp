#include "OQEngineFixture.h"
#include "kit/core/OQFileDescriptor.h"
#include "kit/core/OQFolderWalk.h"
#include "ostreld/engine/OQCatalog.h"
#include "ostreld/engine/OQFolderPlace.h"
#include "ostreld/engine/OQPlanStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// The folder a restore goes into is named by a path that others may change while it is used: it
// is reached one folder at a time, never through a link.
class OQRestoreTargetTest : public OQEngineFixture {
protected:
    void SetUp() override
    {
        oqWriteFile(source() + QStringLiteral("/a.txt"), "A");
        _plan = plan();
        ASSERT_EQ(backup(_plan).outcome, OQBackupRun::Completed);
    }

    QList<OQErrorInfo> restoreInto(const QString& toPath, bool keepOwners = false)
    {
        OQRestorer::Order order;
        order.paths = { source() + QStringLiteral("/a.txt") };
        order.toPath = toPath;
        order.keepOwners = keepOwners;
        return restore(_plan, order);
    }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat status { };
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 07777;
    }

    OQBackupPlanInfo _plan;
};

TEST_F(OQRestoreTargetTest, ALinkAnywhereInTheTargetPathIsNeverFollowed)
{
    const QString elsewhere = scratch(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/deeper")));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(),
                  QFile::encodeName(scratch(QStringLiteral("link"))).constData()),
        0);
    for (const QString& target : { scratch(QStringLiteral("link")), scratch(QStringLiteral("link/deeper")),
             scratch(QStringLiteral("link/new/folder")) }) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(restoreInto(target).size(), 1);
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("deeper") });
        EXPECT_TRUE(QDir(elsewhere + QStringLiteral("/deeper")).isEmpty());
    }
}

TEST_F(OQRestoreTargetTest, MissingFoldersOfTheTargetAreMadeWithTheUsualMode)
{
    // The service's own mask keeps its files private; folders it makes for a user must not be.
    const mode_t mask = ::umask(077);
    const QList<OQErrorInfo> failed = restoreInto(scratch(QStringLiteral("new/folders")));
    ::umask(mask);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(modeOf(scratch(QStringLiteral("new"))), mode_t(0755));
    EXPECT_EQ(modeOf(scratch(QStringLiteral("new/folders"))), mode_t(0755));
    EXPECT_TRUE(QFile::exists(scratch(QStringLiteral("new/folders/a.txt"))));
}

// What the superuser puts in a folder a user owns, the user may move anywhere: such restores are
// that user's to make (as that user), never the superuser's.
TEST_F(OQRestoreTargetTest, TheSuperuserDoesNotRestoreIntoAnotherUsersFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const QString theirs = scratch(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkpath(theirs + QStringLiteral("/inner")));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody, nobody), 0);
    for (const QString& target : { theirs, theirs + QStringLiteral("/inner") }) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(restoreInto(target, true).size(), 1);
        EXPECT_FALSE(QFile::exists(target + QStringLiteral("/a.txt")));
    }
}

// A set-user-id program restored for anyone but its stored owner would run with that owner's rights.
TEST_F(OQRestoreTargetTest, SetIdBitsComeBackOnlyWithTheirOwners)
{
    oqWriteFile(source() + QStringLiteral("/a.txt"), "program", 06755);
    ASSERT_EQ(backup(_plan).outcome, OQBackupRun::Completed);
    for (const bool keepOwners : { false, true }) {
        SCOPED_TRACE(keepOwners);
        const QString target = scratch(keepOwners ? QStringLiteral("kept") : QStringLiteral("given"));
        ASSERT_TRUE(restoreInto(target, keepOwners).isEmpty());
        EXPECT_EQ(modeOf(target + QStringLiteral("/a.txt")), keepOwners ? mode_t(06755) : mode_t(0755));
    }
}

// A catalog someone edited may nest folders deeper than any scan stores: a restore goes no deeper
// than a scan would, and says so.
TEST_F(OQRestoreTargetTest, ACatalogNestedTooDeepIsRestoredOnlyAsDeepAsAScanGoes)
{
    constexpr int levels = OQFolderWalk::MaximumDepth * 3;
    {
        OQPlanStore store(_plan, false);
        OQCatalog catalog(store.catalogPath(), false);
        const qint64 top = *catalog.nodeForPath(source(), true);
        OQCatalogVersion folder = *catalog.entry(top)->head;
        catalog.begin();
        qint64 parent = top;
        for (int level = 0; level < levels; ++level) {
            folder.node = catalog.ensureNode(parent, QStringLiteral("d"), true);
            catalog.addVersion(folder);
            parent = folder.node;
        }
        catalog.commit();
    }
    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { source() };
    order.toPath = scratch(QStringLiteral("deep"));
    const QList<OQErrorInfo> failed = restore(_plan, order);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0].expandedMessage(), QStringLiteral("The folder is nested too deep to be restored"));
    int depth = 0;
    QString folderPath = scratch(QStringLiteral("deep/src"));
    while (QFileInfo(folderPath + QStringLiteral("/d")).isDir()) {
        folderPath += QStringLiteral("/d");
        ++depth;
    }
    EXPECT_EQ(depth, OQFolderWalk::MaximumDepth);
}

// Descriptors are a limited resource of the whole service: a restore holds a few of them,
// whatever the depth of the tree it puts back.
TEST_F(OQRestoreTargetTest, ADeepTreeIsRestoredWithAFewDescriptors)
{
    QString deepest = source();
    for (int level = 0; level < OQFolderWalk::MaximumDepth; ++level)
        deepest += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deepest));
    oqWriteFile(deepest + QStringLiteral("/bottom.txt"), "at the bottom");
    ASSERT_EQ(backup(_plan).outcome, OQBackupRun::Completed);

    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { source() };
    order.toPath = scratch(QStringLiteral("deep"));
    rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit lowered { rlim_t(QDir(QStringLiteral("/proc/self/fd")).count() + 32), limit.rlim_max };
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const QList<OQErrorInfo> failed = restore(_plan, order);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    EXPECT_TRUE(failed.isEmpty()) << failed.value(0).expandedMessage().toStdString();
    QFile restored(scratch(QStringLiteral("deep/src")) + deepest.mid(source().size()) + QStringLiteral("/bottom.txt"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("at the bottom"));
}

// A folder of the target moved away while the restore is inside it takes nothing more of the
// restore with it: what was left to restore there is listed as failed.
TEST_F(OQRestoreTargetTest, AFolderMovedWhileRestoringTakesNothingOutOfTheTarget)
{
    QStringList files;
    for (int n = 0; n < 6; ++n) {
        files.append(source() + QStringLiteral("/top/mid/f%1.txt").arg(n));
        oqWriteFile(files.constLast(), "inside");
    }
    ASSERT_EQ(backup(_plan).outcome, OQBackupRun::Completed);
    const QString target = scratch(QStringLiteral("target"));
    const QString elsewhere = scratch(QStringLiteral("elsewhere"));
    const QString mid = target + QStringLiteral("/src/top/mid");
    // Placed names only: the temporary names files are written under are hidden.
    const auto filesIn = [](const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); };

    OQPlanStore store(_plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    QStringList writtenBeforeTheMove;
    // The walk asks whether to stop before each entry: once three files are in, the owner moves the
    // folder holding them out of the target.
    OQRestorer restorer(
        catalog, store.keys(), store.packReader(), [](const QString&) {},
        [&] {
            if (writtenBeforeTheMove.isEmpty() && filesIn(mid).size() == 3) {
                writtenBeforeTheMove = filesIn(mid);
                EXPECT_TRUE(QDir().rename(target + QStringLiteral("/src/top"), elsewhere));
            }
            return false;
        });
    // Each file is in place before the walk asks again, so that "three are in" is exact.
    restorer.setWorkerThreads(0);
    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { source() };
    order.toPath = target;
    const QList<OQErrorInfo> failed = restorer.restore(order);

    ASSERT_EQ(writtenBeforeTheMove.size(), 3);
    EXPECT_EQ(QDir(elsewhere + QStringLiteral("/mid")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        writtenBeforeTheMove);
    QStringList failedPaths;
    for (const OQErrorInfo& error : failed)
        failedPaths.append(error.filePath());
    QStringList expectedFailures;
    for (const QString& file : std::as_const(files)) {
        if (!writtenBeforeTheMove.contains(QFileInfo(file).fileName()))
            expectedFailures.append(file);
    }
    failedPaths.sort();
    EXPECT_EQ(failedPaths, expectedFailures);
    EXPECT_EQ(contentOf(target + QStringLiteral("/src/a.txt")), QByteArray("A"));
}

// A file is put in place well after the walk handed it out: a worker checks its folder is still
// where it was right before it places the file, and leaves nothing in a folder moved meanwhile.
TEST_F(OQRestoreTargetTest, AFileHandedOutIsNotPutIntoAFolderMovedMeanwhile)
{
    OQPlanStore store(_plan, false);
    OQCatalog catalog(store.catalogPath(), false, store.keys());
    OQRestoreWorkers::Job job;
    job.name = QStringLiteral("a.txt");
    job.sourcePath = source() + QStringLiteral("/a.txt");
    job.version = *catalog.entry(*catalog.nodeForPath(job.sourcePath, false))->head;
    job.location = *catalog.object(job.version.object);
    job.mode = 0644;
    const std::unique_ptr<OQPackReader> packs = store.packReader();
    for (const int threads : { 0, 2 }) {
        SCOPED_TRACE(threads);
        const QString folder = scratch(QStringLiteral("folder%1").arg(threads));
        const QString elsewhere = scratch(QStringLiteral("elsewhere%1").arg(threads));
        ASSERT_TRUE(QDir().mkpath(folder));
        const OQFileDescriptor folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY));
        job.folderFd = folderFd.fd();
        job.folderPlace = OQFolderPlace::of(folderFd.fd());
        ASSERT_EQ(job.folderPlace, QFile::encodeName(folder));
        ASSERT_TRUE(QDir().rename(folder, elsewhere));

        OQRestoreWorkers workers(store.keys(), catalog.contentHash(), *packs, threads);
        workers.submit(job);
        const std::vector<OQRestoreWorkers::Outcome> outcomes = workers.finish();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].kind, OQRestoreWorkers::Outcome::Failed);
        EXPECT_EQ(outcomes[0].error, OQFolderPlace::movedText());
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

} // namespace

// Restoring over a file never loses what it holds unless a backup holds it too: a file changed since
// the last run is kept beside, under a name that says why; one that a backup holds is replaced.
TEST_F(OQRestoreTargetTest, AFileNoBackupHoldsIsKeptBesideWhatIsRestored)
{
    const QString file = source() + QStringLiteral("/a.txt");
    const QString kept = source() + QStringLiteral("/a (kept before restore).txt");
    oqWriteFile(source() + QStringLiteral("/b.txt"), "B");
    ASSERT_EQ(backup(_plan).outcome, OQBackupRun::Completed);
    oqWriteFile(source() + QStringLiteral("/b.txt"), "A"); // changed, but to a content a backup holds

    const struct {
        const char* current;
        bool keptBeside;
    } cases[] = { { "A", false }, { "work of the afternoon", true }, { "more work", true } };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.current);
        oqWriteFile(file, example.current);
        ASSERT_TRUE(restoreInto(QString()).isEmpty());
        EXPECT_EQ(contentOf(file), "A");
        EXPECT_EQ(QFileInfo::exists(kept), example.keptBeside);
        if (example.keptBeside) {
            EXPECT_EQ(contentOf(kept), example.current);
        }
        QFile::remove(kept);
    }
    // A second keeping does not overwrite the first one.
    oqWriteFile(kept, "first kept");
    oqWriteFile(file, "second change");
    ASSERT_TRUE(restoreInto(QString()).isEmpty());
    EXPECT_EQ(contentOf(kept), "first kept");
    EXPECT_EQ(contentOf(source() + QStringLiteral("/a (kept before restore 2).txt")), "second change");

    OQRestorer::Order order;
    order.kind = OQRestorer::Order::Recursive;
    order.paths = { source() };
    ASSERT_TRUE(restore(_plan, order).isEmpty());
    EXPECT_EQ(contentOf(source() + QStringLiteral("/b.txt")), "B");
    EXPECT_FALSE(QFileInfo::exists(source() + QStringLiteral("/b (kept before restore).txt")));
}
