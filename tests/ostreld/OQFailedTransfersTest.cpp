/*
 * Tests that a plan's failed transfers are saved per owner and plan in a scratch folder, and that
 * a runner reads them back after a restart. The fixture gives each runner such a file for owner
 * 1000, a listener that ignores every event, and one shared worker pool. The first test checks
 * that the file stays inside the folder, round-trips two errors, is separate for each owner, is
 * removed when saved empty, and loads as empty from content it cannot parse. The second runs a
 * backup under other credentials and expects the refused file's failure to reach a fresh runner.
 */
#include "OQEngineFixture.h"
#include "ostreld/engine/OQFailedTransfersFile.h"
#include "ostreld/engine/OQPlanRunner.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

namespace {

// Builds an error for a path, taking its last segment as the file name and a fixed UTC timestamp,
// so a saved and a reloaded error have equal dictionaries.
OQErrorInfo errorAt(const QString& path, const QString& message)
{
    OQErrorInfo error;
    error.setFilePath(path);
    error.setFileName(path.section(QLatin1Char('/'), -1));
    error.setTimestamp(QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    error.setExpandedMessage(message);
    return error;
}

// What a runner tells as it goes is not what these tests look at.
class UnheardEvents final : public OQEngineListener {
public:
    void propertiesChanged(uint, const QString&, const OQBackupPlanProperties&) override { }
    void scanProgressed(uint, const QString&, quint64) override { }
    void fileTransferring(uint, const QString&, const OQTransferInfo&) override { }
    void freeSpaceChanged(uint, const QString&, quint64) override { }
};

} // namespace

class OQFailedTransfersTest : public OQEngineFixture {
protected:
    QString keptFolder() const { return scratch(QStringLiteral("state/FailedTransfers")); }

    std::shared_ptr<OQPlanRunner> runnerFor(const OQBackupPlanInfo& plan, const OQUserCredentials& credentials)
    {
        // The file is keyed by owner 1000 and the plan's id, so a second runner for the same plan
        // reads what an earlier one saved.
        return std::make_shared<OQPlanRunner>(plan, 1000, credentials, false, false,
            OQFailedTransfersFile(keptFolder(), 1000, plan.id()), _events, _runs);
    }

    UnheardEvents _events;
    // One worker; going by the fair-workers tests, the second argument bounds each user's queue.
    OQFairWorkers _runs { 1, 1 };
};

TEST_F(OQFailedTransfersTest, FileKeepsTheListUnderAHashedNameAndGoesWhenEmpty)
{
    // The plan id tries to climb out of the folder, and the check below expects the file to stay
    // in the kept folder anyway.
    const OQFailedTransfersFile file(keptFolder(), 501, QStringLiteral("../../escape"));
    EXPECT_EQ(QFileInfo(file.path()).absolutePath(), QDir(keptFolder()).absolutePath());
    EXPECT_TRUE(file.load().isEmpty());

    const QMap<QString, OQErrorInfo> failed {
        { QStringLiteral("/home/a/report.pdf"),
            errorAt(
                QStringLiteral("/home/a/report.pdf"), QStringLiteral("The file cannot be read: Input/output error")) },
        { QStringLiteral(u"/home/a/caf\uFFFD.txt"),
            errorAt(QStringLiteral(u"/home/a/caf\uFFFD.txt"),
                QStringLiteral("The file cannot be opened: Permission denied")) },
    };
    file.save(failed);
    const QMap<QString, OQErrorInfo> loaded
        = OQFailedTransfersFile(keptFolder(), 501, QStringLiteral("../../escape")).load();
    ASSERT_EQ(loaded.keys(), failed.keys());
    for (const QString& path : failed.keys())
        EXPECT_EQ(loaded[path].dictionary(), failed[path].dictionary());
    // The same plan under owner 502 must not see owner 501's list.
    EXPECT_TRUE(OQFailedTransfersFile(keptFolder(), 502, QStringLiteral("../../escape")).load().isEmpty())
        << "another owner's list is another file";

    // Saving an empty map deletes the file instead of writing an empty list.
    file.save({});
    EXPECT_FALSE(QFile::exists(file.path()));

    // The folder is created first so that unparsable content can be written, and load must then
    // yield an empty map rather than fail.
    QDir().mkpath(keptFolder());
    oqWriteFile(file.path(), "not a property list");
    EXPECT_TRUE(file.load().isEmpty());
}

// A run's failures outlive the runner: a service started again answers them before any new run.
TEST_F(OQFailedTransfersTest, RunnerKeepsItsRunsFailuresAcrossARestart)
{
    oqWriteFile(source() + QStringLiteral("/open.txt"), "anyone may read this");
    // Mode 0600 lets only the test's own user read private.txt, so the stranger's run fails on it
    // while open.txt transfers.
    oqWriteFile(source() + QStringLiteral("/private.txt"), "only the owner may", 0600);
    const OQBackupPlanInfo plan = this->plan();
    // Someone else's credentials: the service refuses what that user may not read, whoever runs the test.
    const OQUserCredentials stranger(65534, 65534);
    const QString privatePath = QDir(source()).absoluteFilePath(QStringLiteral("private.txt"));
    {
        // The runner lives only inside this block, so the one below starts with no memory of the
        // run except what was saved.
        const std::shared_ptr<OQPlanRunner> runner = runnerFor(plan, stranger);
        runner->requestRun(false);
        // A run with a failed file still reaches BackupCompleted, and this waits for it for up to
        // 20 seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runner->properties().backupState() == OQBackupPlanProperties::BackupCompleted; }, 20000));
        EXPECT_EQ(runner->failedTransfers().keys(), QStringList { privatePath });
    }
    const std::shared_ptr<OQPlanRunner> restarted = runnerFor(plan, stranger);
    // Nothing is run here, so the list comes only from the file the first runner saved.
    const QVariantMap kept = restarted->failedTransfers();
    ASSERT_EQ(kept.keys(), QStringList { privatePath });
    EXPECT_EQ(OQErrorInfo(kept.value(privatePath).toMap()).filePath(), privatePath);
}
