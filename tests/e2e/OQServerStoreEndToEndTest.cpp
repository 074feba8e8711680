#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQPropertyList.h"
#include "support/OQTestDavServer.h"
#include "support/OQTestFtpServer.h"
#include "support/OQTestSftpServer.h"
#include "support/OQTestTree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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
        _testing->setExtraArguments(_serviceArguments);
        return _testing->start() && QTest::qWaitFor([&] { return _commands->isInitializationDone(); }, 10000);
    }

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    QString server() const { return _folder.filePath(QStringLiteral("server")); }
    QString scratch(const QString& name) const { return _folder.filePath(name); }
    // The state folder of another installation. It lasts as long as the test's folders, so that the log
    // of a service stopped after a failure is still there to be shown.
    QString otherState(const QString& name) const
    {
        const QString folder = scratch(name);
        QDir().mkpath(folder);
        return folder;
    }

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
    // A run now, waited for; it must store every file.
    void backUpNow(const QString& id)
    {
        const OQControlRun run = control({ QStringLiteral("backup-now"), id });
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    QStringList snapshots(const QString& id)
    {
        QStringList dates;
        for (const QString& line :
            control({ QStringLiteral("snapshots"), id }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            dates.append(line.section(QLatin1Char('\t'), 0, 0));
        return dates;
    }

    OQControlRun restoreAt(const QString& id, const QString& date, const QString& target)
    {
        return control({ QStringLiteral("restore"), id, source(), QStringLiteral("--to"), target,
            QStringLiteral("--date"), date });
    }

    // A plan, added to the service, once its first backup is there.
    void addAndBackUp(const OQBackupPlanInfo& plan)
    {
        _commands->addBackupPlan(plan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots(plan.id()).size() == 1; }, 60000));
    }

    // Every snapshot of the plan restores, byte for byte, the tree it was taken of. The last tree may be
    // held by more than one snapshot: once a server that was away is back, the service runs the backup
    // the plan was owed, and a `backup-now` asked for then may run after it.
    void expectRestores(const QString& id, const std::vector<std::map<std::string, std::string>>& expected)
    {
        const QStringList dates = snapshots(id);
        ASSERT_GE(size_t(dates.size()), expected.size());
        for (qsizetype i = 0; i < dates.size(); ++i) {
            SCOPED_TRACE(i);
            const QString target = scratch(QStringLiteral("at%1-%2").arg(++_restores).arg(i));
            const OQControlRun restore = restoreAt(id, dates[i], target);
            EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString();
            EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), expected[std::min(size_t(i), expected.size() - 1)]);
        }
    }

    // The plan found on the server by a service with a fresh state, added back; it finds the snapshots
    // there and backs up once more.
    void reattach(const OQBackupPlanInfo& plan, const QString& stateFolder, qsizetype snapshotsBefore)
    {
        ASSERT_TRUE(startService(stateFolder));
        const std::optional<OQBackupDestinationInfo> found = _commands->queryBackupDestination(plan.deviceInfo());
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->backupPlans().size(), 1);
        OQBackupPlanInfo reattached = found->backupPlans().constFirst();
        EXPECT_EQ(reattached.id(), plan.id());
        reattached.setDeviceInfo(plan.deviceInfo());
        reattached.setPassword(plan.password());
        reattached.setNeedsReattach(true);
        _commands->addBackupPlan(reattached);
        ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.value(plan.id()); }, 10000));
        // A first run the server turns away or answers too slowly (a busy machine) is tried again at
        // the service's next reconnect, a minute later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return snapshots(plan.id()).size() == snapshotsBefore + 1; }, 90000))
            << "state "
            << _commands->backupPlanPropertiesForId(plan.id()).value_or(OQBackupPlanProperties()).backupState()
            << ", errors "
            << _commands->backupPlanPropertiesForId(plan.id()).value_or(OQBackupPlanProperties()).backupPlanErrors();
    }

    void expectPasswordNotLogged(const QString& stateFolder, const QString& secret)
    {
        QFile log(stateFolder + QStringLiteral("/ostreld.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_FALSE(log.readAll().contains(secret.toUtf8()));
    }

    QTemporaryDir _folder;
    Recorder _recorder;
    std::unique_ptr<OQServiceProcess> _testing;
    QStringList _serviceArguments;
    int _restores = 0;
};

TEST_F(OQServerStoreEndToEndTest, BacksUpToTheServerAndReattachesFromIt)
{
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk");
    oqWriteFile(source() + QStringLiteral("/photo.raw"), oqRandomBytes(300000, 5));
    ASSERT_TRUE(startService(_state.path()));
    const OQBackupPlanInfo plan = serverPlan();
    ASSERT_NO_FATAL_FAILURE(addAndBackUp(plan));
    const std::map<std::string, std::string> first = oqTreeOf(source());
    for (const OQBackupPlanInfo& shown : _commands->registeredBackupPlans())
        EXPECT_FALSE(shown.deviceInfo().contains(OQDeviceDestinationPassword));

    // Changed, backed up again (the plan handed back without its password keeps it).
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk and eggs");
    ASSERT_NO_FATAL_FAILURE(backUpNow(plan.id()));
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
    ASSERT_NO_FATAL_FAILURE(backUpNow(plan.id()));
    EXPECT_TRUE(_commands->backupPlanPropertiesForId(plan.id())->connected());
    const std::map<std::string, std::string> third = oqTreeOf(source());

    ASSERT_NO_FATAL_FAILURE(expectRestores(plan.id(), { first, second, third }));
    expectPasswordNotLogged(_state.path(), password);

    // Another installation: a fresh state, the same server.
    ASSERT_NO_FATAL_FAILURE(reattach(plan, otherState(QStringLiteral("other-state")), snapshots(plan.id()).size()));
    const QString target = scratch(QStringLiteral("reattached"));
    EXPECT_EQ(restoreAt(plan.id(), snapshots(plan.id()).constFirst(), target).exitCode, 0);
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), first);
    // It stops before its state folder goes.
    _testing.reset();
}

struct Kind {
    const char* name;
    QString protocol;
    QString classId;
    std::function<std::unique_ptr<OQTestServer>()> makeServer;
};

void PrintTo(const Kind& kind, std::ostream* out)
{
    *out << kind.name;
}

template <typename Server> std::unique_ptr<OQTestServer> make()
{
    return std::make_unique<Server>();
}

const Kind kinds[] = {
    { "Ftp", QStringLiteral("ftp"), OQDevicesFactory::FTPDeviceClassId, make<OQTestFtpServer> },
    { "Ftps", QStringLiteral("ftps"), OQDevicesFactory::FTPDeviceClassId, make<OQTestFtpServer> },
    { "Sftp", QStringLiteral("sftp"), OQDevicesFactory::FTPDeviceClassId, make<OQTestSftpServer> },
    { "WebDav", QStringLiteral("https"), OQDevicesFactory::OnlineDiskDeviceClassId, make<OQTestDavServer> },
};

// The same plan against the real servers the service speaks to: vsftpd, OpenSSH's sshd, Apache's mod_dav,
// each started for the test on 127.0.0.1 and stopped at its end.
class OQRealServerStoreEndToEndTest : public OQServerStoreEndToEndTest, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override
    {
        OQServerStoreEndToEndTest::SetUp();
        if (!_server->installed())
            GTEST_SKIP() << "the server of " << GetParam().name << " is not installed";
        ASSERT_TRUE(_server->start()) << _server->reason().toStdString();
        // A server that takes a key is never sent the password.
        _secret = _server->password().isEmpty() ? QStringLiteral("not asked") : _server->password();
        if (!_server->caFile().isEmpty())
            _serviceArguments = { QStringLiteral("--ca-file"), _server->caFile() };
    }

    // A state folder for the service: with the key the SSH server takes.
    bool prepareState(const QString& stateFolder) const
    {
        if (_server->identityFile().isEmpty())
            return true;
        const QString key = stateFolder + QStringLiteral("/ssh/id_ed25519");
        return QDir().mkpath(stateFolder + QStringLiteral("/ssh")) && QFile::copy(_server->identityFile(), key)
            && QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A secure plan when `storePassword` is given.
    OQBackupPlanInfo realPlan(const QString& storePassword = {}) const
    {
        OQBackupPlanInfo plan = folderPlan(QStringLiteral("Server"), server(), source(), storePassword);
        plan.setDeviceInfo({ { OQDeviceClassId, GetParam().classId },
            { OQDeviceDestinationProtocol, GetParam().protocol }, { OQDeviceDestinationPassword, _secret },
            { OQDeviceDestinationHost, _server->hostAndPort() }, { OQDeviceDestinationUserName, _server->userName() },
            { OQDeviceDestinationFolder, _server->serverFolder(QStringLiteral("backups")) },
            { OQDeviceIsSecure, !storePassword.isEmpty() } });
        return plan;
    }

    // The plan's definition as the server keeps it.
    QString definitionOnServer(const QString& id) const { return storeOnServer(id) + QStringLiteral("/plan.plist"); }
    bool definitionShows(const QString& id, const QString& text) const
    {
        QFile file(definitionOnServer(id));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
    }

    // The plan's store as the server keeps it on this computer.
    QString storeOnServer(const QString& id) const
    {
        return _server->rootPath() + QStringLiteral("/backups/OstrelBackup-") + id;
    }

    // The sizes of the packs the server holds, by name.
    QHash<QString, qint64> packsOnServer(const QString& id) const
    {
        QHash<QString, qint64> packs;
        QDirIterator it(storeOnServer(id) + QStringLiteral("/packs"), { QStringLiteral("*.pack") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            packs.insert(it.fileName(), it.fileInfo().size());
        }
        return packs;
    }

    const std::unique_ptr<OQTestServer> _server = GetParam().makeServer();
    QString _secret;
};

TEST_P(OQRealServerStoreEndToEndTest, BacksUpSurvivesTheServerGoingAndReattaches)
{
    ASSERT_TRUE(prepareState(_state.path()));
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk");
    oqWriteFile(source() + QStringLiteral("/photo.raw"), oqRandomBytes(300000, 5));
    ASSERT_TRUE(startService(_state.path()));
    const OQBackupPlanInfo plan = realPlan();
    ASSERT_NO_FATAL_FAILURE(addAndBackUp(plan));
    const std::map<std::string, std::string> first = oqTreeOf(source());

    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk and eggs");
    ASSERT_NO_FATAL_FAILURE(backUpNow(plan.id()));
    const std::map<std::string, std::string> second = oqTreeOf(source());

    // A larger set, more than one pack: the server stops once the first of them is there.
    qint64 added = 0;
    for (int i = 0; i < 16; ++i) {
        const QByteArray bytes = oqRandomBytes(4 << 20, 100 + i);
        oqWriteFile(source() + QStringLiteral("/large/%1.bin").arg(i), bytes);
        added += bytes.size();
    }
    const QHash<QString, qint64> before = packsOnServer(plan.id());
    _commands->modifyBackupPlan(_commands->backupPlanInfoForId(plan.id()).value(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return packsOnServer(plan.id()).size() > before.size(); }, 60000));
    _server->stop();
    std::optional<OQBackupPlanProperties> gone;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            gone = _commands->backupPlanPropertiesForId(plan.id());
            return gone && !gone->connected();
        },
        60000));
    ASSERT_TRUE(_server->start()) << _server->reason().toStdString();
    // The run the server's stop cut short starts again once the server is back: `backup-now` waits for
    // its own run, not for that one.
    ASSERT_NO_FATAL_FAILURE(backUpNow(plan.id()));
    EXPECT_TRUE(_commands->backupPlanPropertiesForId(plan.id())->connected());
    const std::map<std::string, std::string> third = oqTreeOf(source());

    // Nothing sent twice: random bytes do not compress, so the new packs hold about what was added.
    qint64 stored = 0;
    const QHash<QString, qint64> after = packsOnServer(plan.id());
    for (auto pack = after.cbegin(); pack != after.cend(); ++pack)
        if (!before.contains(pack.key()))
            stored += pack.value();
    EXPECT_GE(stored, added);
    EXPECT_LT(stored, added + added / 20);

    ASSERT_NO_FATAL_FAILURE(expectRestores(plan.id(), { first, second, third }));
    expectPasswordNotLogged(_state.path(), _secret);

    // Another installation: a fresh state, the same server.
    const QString other = otherState(QStringLiteral("other-state"));
    ASSERT_TRUE(prepareState(other));
    ASSERT_NO_FATAL_FAILURE(reattach(plan, other, snapshots(plan.id()).size()));
    ASSERT_NO_FATAL_FAILURE(expectRestores(plan.id(), { first, second, third }));
    _testing.reset();
}

// The definition is kept the same way whatever the protocol: one server shows it.
class OQRealServerSecureStoreEndToEndTest : public OQRealServerStoreEndToEndTest { };

// A secure plan's definition on the server shows what the list of plans to reattach needs, not the
// folders it backs up; another installation reattaching with the password gets them back, and one
// with another password is refused. A definition written whole before is read as it is, and sealed
// by the next run.
TEST_P(OQRealServerSecureStoreEndToEndTest, ASecurePlansDefinitionShowsItsFoldersOnlyWithThePassword)
{
    const QString storePassword = QStringLiteral("the store's own password");
    const auto foldersOf
        = [](const OQBackupPlanInfo& plan) { return plan.dictionary().value(OQBackupPlanInclusionFiltersKey); };
    ASSERT_TRUE(prepareState(_state.path()));
    oqWriteFile(source() + QStringLiteral("/notes/todo.txt"), "buy milk");
    ASSERT_TRUE(startService(_state.path()));
    const OQBackupPlanInfo plan = realPlan(storePassword);
    ASSERT_NO_FATAL_FAILURE(addAndBackUp(plan));
    EXPECT_TRUE(definitionShows(plan.id(), plan.name()));
    EXPECT_FALSE(definitionShows(plan.id(), source()));

    // Another installation sees the plan without its folders, and gets them with the password only.
    const QString other = otherState(QStringLiteral("other-state"));
    ASSERT_TRUE(prepareState(other));
    ASSERT_TRUE(startService(other));
    const std::optional<OQBackupDestinationInfo> found = _commands->queryBackupDestination(plan.deviceInfo());
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->backupPlans().size(), 1);
    const OQBackupPlanInfo shown = found->backupPlans().constFirst();
    EXPECT_EQ(shown.name(), plan.name());
    EXPECT_TRUE(shown.inclusionFilters().isEmpty());
    OQBackupPlanInfo wrong = shown;
    wrong.setDeviceInfo(plan.deviceInfo());
    wrong.setPassword(hashedOnce(QStringLiteral("another password")));
    wrong.setNeedsReattach(true);
    _recorder.added.clear();
    _commands->addBackupPlan(wrong);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.added.contains(plan.id()); }, 10000));
    EXPECT_FALSE(_recorder.added.value(plan.id()));
    _recorder.added.clear();
    ASSERT_NO_FATAL_FAILURE(reattach(plan, other, 1));
    EXPECT_EQ(foldersOf(_commands->backupPlanInfoForId(plan.id()).value()), foldersOf(plan));
    EXPECT_FALSE(definitionShows(plan.id(), source()));

    // A definition written whole, before definitions were sealed.
    OQBackupPlanInfo earlier = plan;
    earlier.setPassword(shown.password());
    earlier.setDeviceInfo(shown.deviceInfo());
    ASSERT_TRUE(
        OQPropertyList::writeFile(earlier.dictionary(), definitionOnServer(plan.id()), OQPropertyList::Format::Binary));
    OQTestServerProcess::handOver(definitionOnServer(plan.id()));
    ASSERT_TRUE(definitionShows(plan.id(), source()));
    const QString third = otherState(QStringLiteral("third-state"));
    ASSERT_TRUE(prepareState(third));
    _recorder.added.clear();
    ASSERT_NO_FATAL_FAILURE(reattach(plan, third, 2));
    EXPECT_EQ(foldersOf(_commands->backupPlanInfoForId(plan.id()).value()), foldersOf(plan));
    EXPECT_FALSE(definitionShows(plan.id(), source()));
    const QString target = scratch(QStringLiteral("reattached"));
    EXPECT_EQ(restoreAt(plan.id(), snapshots(plan.id()).constLast(), target).exitCode, 0);
    EXPECT_EQ(oqTreeOf(target + QStringLiteral("/src")), oqTreeOf(source()));
    _testing.reset();
}

const auto kindName = [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Kinds, OQRealServerStoreEndToEndTest, ::testing::ValuesIn(kinds), kindName);
INSTANTIATE_TEST_SUITE_P(Kinds, OQRealServerSecureStoreEndToEndTest, ::testing::Values(kinds[3]), kindName);

} // namespace
