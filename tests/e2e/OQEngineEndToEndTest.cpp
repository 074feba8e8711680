/*
 * Drives the real service end to end through its control tool and its D-Bus commands, backing a
 * source folder up to a destination folder and restoring it. The fixture hands
 * OQServiceClientFixture a Recorder that collects plan-added and restore-completed notifications.
 * For each test it creates fresh src and dst folders under a temporary directory. Tests start the
 * service themselves, add a plan, and wait for snapshots by polling the control tool's snapshot
 * list. They then compare restored trees with trees captured from the source at backup time.
 */
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "support/OQTestTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps what the tests wait for: plans added, restores completed.
class Recorder final : public OQDaemonNotificationsTarget {
public:
    // Maps a plan id to whether adding it succeeded; a later notification for the same id replaces
    // the earlier value, which lets the reattach test see a failed add followed by a successful
    // one.
    QHash<QString, bool> added;
    // Maps a restore request id to its failed files; the tests read an empty list as every file
    // restored.
    QHash<QString, QList<QVariantMap>> restored;

    void addBackupPlanNotification(const QString& id, bool succeeded) override { added.insert(id, succeeded); }
    void restoreCompletedNotification(
        const QString& requestId, const QString&, const QString&, const QList<QVariantMap>& failedFiles) override
    {
        restored.insert(requestId, failedFiles);
    }
};

class OQEngineEndToEndTest : public OQServiceClientFixture {
protected:
    OQEngineEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void SetUp() override
    {
        OQServiceClientFixture::SetUp();
        // mkpath also makes missing parents and succeeds when the folder already exists.
        QDir().mkpath(source());
        QDir().mkpath(destination());
    }

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    QString destination() const { return _folder.filePath(QStringLiteral("dst")); }
    QString scratch(const QString& name) const { return _folder.filePath(name); }

    OQControlRun control(const QStringList& arguments) { return oqRunControl(_bus, arguments); }

    // The plan's snapshot dates (seconds since 1970, as ostrelctl prints them), oldest first.
    QStringList snapshots(const QString& id)
    {
        // Each output line keeps only its text before the first tab, so a line "A\tB" gives "A".
        QStringList dates;
        for (const QString& line :
            control({ QStringLiteral("snapshots"), id }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            dates.append(line.section(QLatin1Char('\t'), 0, 0));
        return dates;
    }

    bool waitForSnapshots(const QString& id, qsizetype count)
    {
        // At least count snapshots, not exactly: the service may start further runs on its own.
        // The wait gives up after 60 seconds.
        return QTest::qWaitFor([&] { return snapshots(id).size() >= count; }, 60000);
    }

    QTemporaryDir _folder;
    Recorder _recorder;
};

TEST_F(OQEngineEndToEndTest, BacksUpChangesAndRestoresEverySnapshot)
{
    // A fixed seed makes the random contents the same on every run, so a failure can be
    // reproduced.
    QRandomGenerator generator(42);
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk");
    oqWriteFile(source() + QStringLiteral("/notes/old.txt"), "to be deleted");
    oqWriteFile(source() + QStringLiteral("/photos/one.raw"), oqRandomBytes(300000, generator), 0600);
    oqWriteFile(source() + QStringLiteral("/photos/two.raw"), QByteArray(200000, 't'));
    ASSERT_EQ(symlink("notes/todo.txt", QFile::encodeName(source() + QStringLiteral("/todo")).constData()), 0);
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();

    const OQControlRun added = control({ QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Home"),
        QStringLiteral("--destination"), destination(), source() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // The add command prints the new plan's id; trimmed drops the surrounding whitespace.
    const QString id = added.out.trimmed();
    ASSERT_TRUE(waitForSnapshots(id, 1));
    // first and second are the source trees each snapshot should hold, taken right after each
    // backup while the source is unchanged.
    const std::map<std::string, std::string> first = oqTreeOf(source());

    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk and eggs");
    ASSERT_TRUE(QFile::remove(source() + QStringLiteral("/notes/old.txt")));
    oqWriteFile(source() + QStringLiteral("/notes/new.txt"), "fresh");
    const OQControlRun backedUp = control({ QStringLiteral("backup-now"), id });
    ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err.toStdString();
    const std::map<std::string, std::string> second = oqTreeOf(source());

    const QStringList dates = snapshots(id);
    // Two snapshots: the one made after adding the plan, and the one from backup-now.
    ASSERT_EQ(dates.size(), 2);
    const std::map<std::string, std::string> expected[] = { first, second };
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        // Each snapshot is restored into its own folder (at0, at1). The comparison looks under
        // /src because the restored tree keeps the source folder's name.
        const QString target = scratch(QStringLiteral("at%1").arg(i));
        const OQControlRun restored = control({ QStringLiteral("restore"), id, source(), QStringLiteral("--to"), target,
            QStringLiteral("--date"), dates[i] });
        EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), expected[i]);
    }

    // The first snapshot lists the deleted file, the latest state shows it deleted.
    const OQControlRun atFirst = control(
        { QStringLiteral("ls"), id, source() + QStringLiteral("/notes"), QStringLiteral("--date"), dates[0] });
    // Matching the tab before and the newline after keeps old.txt from matching inside a longer
    // name.
    EXPECT_TRUE(atFirst.out.contains(QStringLiteral("\told.txt\n"))) << atFirst.out.toStdString();
    EXPECT_FALSE(atFirst.out.contains(QStringLiteral("new.txt")));
    const OQControlRun latest
        = control({ QStringLiteral("ls"), id, source() + QStringLiteral("/notes"), QStringLiteral("--deleted") });
    EXPECT_TRUE(latest.out.contains(QStringLiteral("\tD\told.txt\n"))) << latest.out.toStdString();
    EXPECT_TRUE(latest.out.contains(QStringLiteral("\tV\ttodo.txt\n"))) << latest.out.toStdString();
    const OQControlRun found
        = control({ QStringLiteral("search"), id, QStringLiteral("OLD"), QStringLiteral("--deleted") });
    // OLD finds old.txt, so the search ignores case here. 13 is the length of "to be deleted".
    EXPECT_EQ(found.out, source() + QStringLiteral("/notes/old.txt\t13\tD\n"));

    // Versions, oldest first; the first one comes back by its id.
    const QStringList versions
        = control({ QStringLiteral("versions"), id, source() + QStringLiteral("/notes/todo.txt") })
              .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(versions.size(), 2);
    // The oldest version's last field is 8, the length of "buy milk".
    EXPECT_TRUE(versions[0].endsWith(QStringLiteral("\t8")));
    const QString byVersion = scratch(QStringLiteral("version"));
    EXPECT_EQ(
        control({ QStringLiteral("restore"), id, source() + QStringLiteral("/notes/todo.txt"), QStringLiteral("--to"),
                    byVersion, QStringLiteral("--version"), versions[0].section(QLatin1Char('\t'), 0, 0) })
            .exitCode,
        0);
    EXPECT_EQ(oqTreeOf(byVersion).at("todo.txt"), first.at("notes/todo.txt"));

    // The latest state back to where it was, after the originals are gone; then a deleted file by name.
    ASSERT_TRUE(QDir(source()).removeRecursively());
    // With no --to and no --date, the latest snapshot is written back to the original path.
    EXPECT_EQ(control({ QStringLiteral("restore"), id, source() }).exitCode, 0);
    EXPECT_EQ(oqTreeOf(source()), second);
    _commands->restoreLastVersionOfFiles(
        QStringLiteral("R1"), { source() + QStringLiteral("/notes/old.txt") }, QString(), id);
    // The D-Bus restore completes asynchronously, so the test waits for the notification carrying
    // the request id R1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.restored.contains(QStringLiteral("R1")); }, 30000));
    EXPECT_TRUE(_recorder.restored.value(QStringLiteral("R1")).isEmpty());
    // old.txt is absent from the latest snapshot, so its last version is the content from the
    // first one.
    EXPECT_EQ(oqTreeOf(source()).at("notes/old.txt"), first.at("notes/old.txt"));
    EXPECT_EQ(control({ QStringLiteral("verify"), id }).exitCode, 0);
}

TEST_F(OQEngineEndToEndTest, ASecurePlanIsReattachedOnlyWithItsPassword)
{
    oqWriteFile(
        source() + QStringLiteral("/diary.txt"), QByteArray("Dear diary, today nothing happened. ").repeated(500));
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    const OQBackupPlanInfo plan
        = folderPlan(QStringLiteral("Secure"), destination(), source(), QStringLiteral("open sesame"));
    _commands->addBackupPlan(plan);
    // value() is false both before any notification and after a failed add, so this waits for a
    // successful add only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
    ASSERT_TRUE(waitForSnapshots(plan.id(), 1));
    // Every pack file under the destination is searched for the diary text; finding none shows the
    // text is not stored as written.
    QDirIterator packs(destination(), { QStringLiteral("*.pack") }, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(packs.hasNext());
    while (packs.hasNext()) {
        QFile pack(packs.next());
        ASSERT_TRUE(pack.open(QIODevice::ReadOnly));
        EXPECT_FALSE(pack.readAll().contains("Dear diary"));
    }

    // Another installation: its own state, the same destination.
    _service.stop();
    QTemporaryDir otherState;
    OQServiceProcess other(_bus, otherState.path());
    ASSERT_TRUE(other.start()) << other.output().toStdString();
    // The same command proxy now talks to the other installation; queries wait until its
    // initialization is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000));
    const std::optional<OQBackupDestinationInfo> found = _commands->queryBackupDestination(plan.deviceInfo());
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->backupPlans().size(), 1);
    const OQBackupPlanInfo stored = found->backupPlans().constFirst();
    EXPECT_EQ(stored.id(), plan.id());
    // The stored password differs from the plan's, so both reattach attempts below set their own
    // password with hashedOnce.
    EXPECT_NE(stored.password(), plan.password());

    OQBackupPlanInfo wrong = stored;
    wrong.setNeedsReattach(true);
    wrong.setPassword(hashedOnce(QStringLiteral("open barley")));
    _commands->addBackupPlan(wrong);
    // Waits until a notification has arrived for this id and it reports failure.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _recorder.added.contains(plan.id()) && !_recorder.added.value(plan.id()); }, 10000));
    EXPECT_TRUE(_commands->registeredBackupPlans().isEmpty());

    OQBackupPlanInfo right = stored;
    right.setNeedsReattach(true);
    right.setPassword(hashedOnce(QStringLiteral("open sesame")));
    _commands->addBackupPlan(right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
    // The plan goes on in the store it had: its earlier snapshot is there, and its files come back.
    ASSERT_TRUE(waitForSnapshots(plan.id(), 2));
    const QString target = scratch(QStringLiteral("back"));
    const OQControlRun restored = control({ QStringLiteral("restore"), plan.id(), source(), QStringLiteral("--to"),
        target, QStringLiteral("--date"), snapshots(plan.id()).constFirst() });
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
}

// The service killed at random moments of its runs: every snapshot it recorded stays restorable
// as it was, the next run completes, and the store checks out.
TEST_F(OQEngineEndToEndTest, KillingTheServiceLosesNoSnapshot)
{
    constexpr int rounds = 20;
    constexpr int files = 40;
    // A fixed seed, so the files, the changes and the kill delays repeat from run to run.
    QRandomGenerator generator(20240601);
    for (int i = 0; i < files; ++i)
        oqWriteFile(
            source() + QStringLiteral("/d%1/f%2.bin").arg(i % 4).arg(i), oqRandomBytes(50000 + 4096 * i, generator));
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    const OQControlRun added = control({ QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Crashy"),
        QStringLiteral("--destination"), destination(), source() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    ASSERT_TRUE(waitForSnapshots(id, 1));
    _service.kill();

    // Each round changes the source, then lets a run start and kills it after a random while.
    struct Round {
        double from = 0;
        double to = 0;
        std::map<std::string, std::string> tree;
    };
    // The first entry spans from 0 to now with the tree of the first snapshot, so any snapshot
    // dated before the rounds begin falls in it.
    QList<Round> rounds_ { { 0, QDateTime::currentMSecsSinceEpoch() / 1000.0, oqTreeOf(source()) } };
    for (int round = 0; round < rounds; ++round) {
        for (int change = 0; change < 3; ++change) {
            // bounded(files) picks an index from 0 to 39, so a file may change twice in the same
            // round.
            const int i = int(generator.bounded(files));
            oqWriteFile(source() + QStringLiteral("/d%1/f%2.bin").arg(i % 4).arg(i),
                oqRandomBytes(40000 + 4096 * int(generator.bounded(40)), generator));
        }
        Round current;
        current.tree = oqTreeOf(source());
        // from is taken after the tree is read and before the service starts, so a snapshot made
        // by this round's run should be dated between from and to.
        current.from = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        ASSERT_TRUE(_service.start()) << _service.output().toStdString();
        // The kill comes after 0 to 399 ms, often in the middle of a run.
        QTest::qWait(int(generator.bounded(400)));
        _service.kill();
        current.to = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        rounds_.append(current);
    }

    const double lastStart = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    const OQControlRun finished = control({ QStringLiteral("backup-now"), id });
    ASSERT_EQ(finished.exitCode, 0) << finished.err.toStdString();
    // The source no longer changes: a run the service starts on its own after this one holds the same tree.
    rounds_.append({ lastStart, std::numeric_limits<double>::infinity(), oqTreeOf(source()) });
    const OQControlRun verified = control({ QStringLiteral("verify"), id });
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();

    const QStringList dates = snapshots(id);
    ASSERT_GE(dates.size(), 2);
    for (const QString& date : dates) {
        SCOPED_TRACE(date.toStdString());
        const double seconds = date.toDouble();
        // Searching from the newest round back gives a date that two ranges accept to the later
        // round. The +1 accepts dates up to a second after a kill; for example, a round from 100.2
        // to 100.5 takes dates from 100.2 to 101.5.
        const auto round = std::find_if(rounds_.crbegin(), rounds_.crend(),
            [&](const Round& r) { return seconds >= r.from && seconds <= r.to + 1; });
        ASSERT_NE(round, rounds_.crend());
        const QString target = scratch(QStringLiteral("at-") + date);
        const OQControlRun restored = control({ QStringLiteral("restore"), id, source(), QStringLiteral("--to"), target,
            QStringLiteral("--date"), date });
        EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
        // Each snapshot must restore exactly the tree of its round, so a killed run must have left
        // either a complete snapshot or none.
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), round->tree);
    }
}

} // namespace
