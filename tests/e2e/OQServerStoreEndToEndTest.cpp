#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "support/OQTestTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString password = QStringLiteral("s3cret of the account");

class Recorder final : public OQDaemonNotificationsTarget {
public:
    QHash<QString, bool> added;
    void addBackupPlanNotification(const QString& id, bool succeeded) override { added.insert(id, succeeded); }
};

// A plan whose destination is a server, backed up by the real service. The test build of the service
// stands a folder in for the server ("testfolder"); the device info is otherwise a server's, so that
// the same steps run against real servers once their back-ends answer OQRemoteBackends::open.
class OQServerStoreEndToEndTest : public OQServiceClientFixture {
protected:
    OQServerStoreEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void SetUp() override
    {
        OQServiceClientFixture::SetUp();
        QDir().mkpath(source());
        QDir().mkpath(server());
    }
    void TearDown() override
    {
        _testing.reset();
        OQServiceClientFixture::TearDown();
    }

    bool startService(const QString& stateFolder)
    {
        _testing.reset();
        _testing
            = std::make_unique<OQServiceProcess>(_bus, stateFolder, false, QStringLiteral(OQ_OSTRELD_TESTING_PATH));
        return _testing->start() && QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000);
    }

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    QString server() const { return _folder.filePath(QStringLiteral("server")); }
    QString scratch(const QString& name) const { return _folder.filePath(name); }

    OQBackupPlanInfo serverPlan() const
    {
        OQBackupPlanInfo plan = folderPlan(QStringLiteral("Server"), server(), source());
        plan.setDeviceInfo({ { OQDeviceClassId, OQDevicesFactory::FTPDeviceClassId },
            { OQDeviceDestinationProtocol, QStringLiteral("testfolder") },
            { OQDeviceDestinationHost, QStringLiteral("localhost") },
            { OQDeviceDestinationUserName, QStringLiteral("ann") }, { OQDeviceDestinationPassword, password },
            { OQDeviceDestinationFolder, server() } });
        return plan;
    }

    OQControlRun control(const QStringList& arguments) { return oqRunControl(_bus, arguments); }

    QStringList snapshots(const QString& id)
    {
        QStringList dates;
        for (const QString& line :
            control({ QStringLiteral("snapshots"), id }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            dates.append(line.section(QLatin1Char('\t'), 0, 0));
        return dates;
    }

    bool restoresAt(const QString& id, const QString& date, const QString& target)
    {
        return control({ QStringLiteral("restore"), id, source(), QStringLiteral("--to"), target,
                           QStringLiteral("--date"), date })
                   .exitCode
            == 0;
    }

    QTemporaryDir _folder;
    Recorder _recorder;
    std::unique_ptr<OQServiceProcess> _testing;
};

TEST_F(OQServerStoreEndToEndTest, BacksUpToTheServerAndReattachesFromIt)
{
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk");
    oqWriteFile(source() + QStringLiteral("/photo.raw"), oqRandomBytes(300000, 5));
    ASSERT_TRUE(startService(_state.path()));
    const OQBackupPlanInfo plan = serverPlan();
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots(plan.id()).size() == 1; }, 60000));
    const std::map<std::string, std::string> first = oqTreeOf(source());
    for (const OQBackupPlanInfo& shown : _commands->registeredBackupPlans())
        EXPECT_FALSE(shown.deviceInfo().contains(OQDeviceDestinationPassword));

    // Changed, backed up again (the plan handed back without its password keeps it).
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk and eggs");
    ASSERT_EQ(control({ QStringLiteral("backup-now"), plan.id() }).exitCode, 0);
    const std::map<std::string, std::string> second = oqTreeOf(source());

    // The server away: the plan shows it, and its backup goes on once the server is back.
    const QString away = scratch(QStringLiteral("server-away"));
    ASSERT_TRUE(QDir().rename(server(), away));
    oqWriteFile(source() + QStringLiteral("/notes/new.txt"), "fresh");
    _commands->modifyBackupPlan(_commands->backupPlanInfoForId(plan.id()).value(), false);
    std::optional<OQBackupPlanProperties> gone;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            gone = _commands->backupPlanPropertiesForId(plan.id());
            return gone && !gone->connected();
        },
        60000));
    EXPECT_EQ(gone->backupPlanErrors() & OQBackupPlanProperties::BackupFolderNotFound,
        quint32(OQBackupPlanProperties::BackupFolderNotFound));
    ASSERT_TRUE(QDir().rename(away, server()));
    ASSERT_EQ(control({ QStringLiteral("backup-now"), plan.id() }).exitCode, 0);
    EXPECT_TRUE(_commands->backupPlanPropertiesForId(plan.id())->connected());
    const std::map<std::string, std::string> third = oqTreeOf(source());

    const QStringList dates = snapshots(plan.id());
    ASSERT_EQ(dates.size(), 3);
    const std::map<std::string, std::string> expected[] = { first, second, third };
    for (qsizetype i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(i);
        const QString target = scratch(QStringLiteral("at%1").arg(i));
        EXPECT_TRUE(restoresAt(plan.id(), dates[i], target));
        EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), expected[i]);
    }
    QFile log(_state.filePath(QStringLiteral("ostreld.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains(password.toUtf8()));

    // Another installation: a fresh state, the same server.
    QTemporaryDir otherState;
    ASSERT_TRUE(startService(otherState.path()));
    const std::optional<OQBackupDestinationInfo> found = _commands->queryBackupDestination(plan.deviceInfo());
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->backupPlans().size(), 1);
    OQBackupPlanInfo reattached = found->backupPlans().constFirst();
    EXPECT_EQ(reattached.id(), plan.id());
    reattached.setDeviceInfo(plan.deviceInfo());
    reattached.setNeedsReattach(true);
    _commands->addBackupPlan(reattached);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots(plan.id()).size() == 4; }, 60000));
    const QString target = scratch(QStringLiteral("reattached"));
    EXPECT_TRUE(restoresAt(plan.id(), snapshots(plan.id()).constFirst(), target));
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), first);
    // It stops before its state folder goes.
    _testing.reset();
}

} // namespace
