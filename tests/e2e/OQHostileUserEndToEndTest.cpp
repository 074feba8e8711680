#include "e2e/OQNotificationRecorder.h"
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "platform/OQException.h"
#include "support/OQTestTree.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <numeric>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// The first account with a uid from 1000 on: an ordinary user, other than nobody.
std::optional<uid_t> otherUser()
{
    for (uid_t uid = 1000; uid < 65534; ++uid) {
        if (::getpwuid(uid))
            return uid;
    }
    return std::nullopt;
}

// What a child of the test is made before it runs: the user `uid`, with no other group.
std::function<void()> asUser(uid_t uid)
{
    return [uid] {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(127);
    };
}

// A call of one of the service's methods, to send on any connection.
QDBusMessage serviceMethodCall(const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        OQKitStrings::daemonDO(), oqServiceObjectPath(), oqServiceInterfaceName(), method);
    message.setArguments(arguments);
    return message;
}

// A call with gdbus as the user (as root without one): what it printed, answer or error.
QString gdbusCall(const OQTestBus& bus, std::optional<uid_t> uid, const QStringList& arguments)
{
    QProcess gdbus;
    gdbus.setProcessEnvironment(bus.environment());
    if (uid)
        gdbus.setChildProcessModifier(asUser(*uid));
    gdbus.start(
        QStringLiteral("gdbus"), QStringList { QStringLiteral("call"), QStringLiteral("--system") } + arguments);
    if (!gdbus.waitForFinished(30000))
        gdbus.kill();
    return QString::fromUtf8(gdbus.readAllStandardOutput() + gdbus.readAllStandardError());
}

// A call of the service's interface with gdbus.
QString serviceCall(const OQTestBus& bus, std::optional<uid_t> uid, const QString& method, const QStringList& arguments)
{
    return gdbusCall(bus, uid,
        QStringList { QStringLiteral("--dest"), OQKitStrings::daemonDO(), QStringLiteral("--object-path"),
            oqServiceObjectPath(), QStringLiteral("--method"), oqServiceInterfaceName() + QLatin1Char('.') + method }
            + arguments);
}

// What a user can do to the service with files of their own, and what the service must not let it
// cost anyone else.
class OQHostileUserEndToEndTest : public OQServiceClientFixture {
protected:
    OQHostileUserEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void SetUp() override
    {
        OQServiceClientFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(_service.start()) << _service.output().toStdString();
        ASSERT_TRUE(_recorder.waitFor(QStringLiteral("initializationDone")));
    }

    QDBusPendingCall callLater(const QString& method, const QVariantList& arguments)
    {
        return _bus.connection().asyncCall(serviceMethodCall(method, arguments), 120000);
    }

    // The plan added, once the service has said so.
    OQBackupPlanInfo added(const OQBackupPlanInfo& plan)
    {
        _commands->addBackupPlan(plan);
        EXPECT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
        return plan;
    }

    OQBackupPlanInfo addedSecurePlan()
    {
        return added(
            folderPlan(QStringLiteral("Secure"), _destination.path(), _source.path(), QStringLiteral("correct horse")));
    }

    // A file of the plan's store in the destination folder, named after the plan's id.
    QString storeFile(const OQBackupPlanInfo& plan, const QString& name) const
    {
        return QDir(_destination.path()).filePath(QStringLiteral("OstrelBackup-%1/%2").arg(plan.id(), name));
    }

    // Whether the first run has written the plan's definition into its store.
    bool definitionStored(const OQBackupPlanInfo& plan) const
    {
        return QTest::qWaitFor([&] { return QFile::exists(storeFile(plan, QStringLiteral("plan.plist"))); }, 30000);
    }

    // Whether the service still answers a call of its main thread.
    bool answers()
    {
        QDBusPendingCall pending = callLater(QStringLiteral("isPaused"), {});
        return QTest::qWaitFor([&] { return pending.isFinished(); }, 10000) && !pending.isError();
    }

    static void makePipe(const QString& path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    }

    OQNotificationRecorder _recorder;
    QTemporaryDir _destination;
    QTemporaryDir _source;
};

// A pipe with no writer where the service expects a store file is no file of a store: the service
// neither waits on it nor stops answering everyone else.
TEST_F(OQHostileUserEndToEndTest, APipeInADestinationStallsNothing)
{
    makePipe(QDir(_destination.path()).filePath(QStringLiteral("OstrelBackup-x/plan.plist")));
    const QVariantMap device { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
        { OQDeviceMountPath, _destination.path() } };
    QDBusPendingCall query
        = callLater(QStringLiteral("queryBackupDestination"), { QVariant::fromValue(OQRecordCodec::toDBus(device)) });
    EXPECT_TRUE(answers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return query.isFinished(); }, 10000));
    EXPECT_FALSE(query.isError()) << query.error().message().toStdString();
}

TEST_F(OQHostileUserEndToEndTest, APipeForASecureStoresSaltStallsNeitherTheRunNorTheRemoval)
{
    const OQBackupPlanInfo plan
        = folderPlan(QStringLiteral("Piped"), _destination.path(), _source.path(), QStringLiteral("correct horse"));
    makePipe(storeFile(plan, QStringLiteral("salt")));
    added(plan);
    _commands->removeBackupPlan(plan.id());
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("remove %1 1").arg(plan.id())));
    EXPECT_TRUE(answers());
}

// Listing folders of a secure plan derives its keys (slow on purpose): the service answers others
// meanwhile.
TEST_F(OQHostileUserEndToEndTest, DerivingASecurePlansKeysStallsNoOneElse)
{
    const OQBackupPlanInfo plan = addedSecurePlan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(storeFile(plan, QStringLiteral("salt"))); }, 30000));
    // A service started again has no keys derived yet.
    _service.stop();
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return _recorder.lines.count(QStringLiteral("initializationDone")) == 2; }, 10000));

    QDBusPendingCall listing = callLater(QStringLiteral("directoriesFromDirectory"),
        { QStringLiteral("/"), plan.id(), QVariant::fromValue(QVariantMap()), 0 });
    QDBusPendingCall other = callLater(QStringLiteral("isPaused"), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.isFinished(); }, 30000));
    EXPECT_FALSE(listing.isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listing.isFinished(); }, 30000));
    EXPECT_FALSE(listing.isError()) << listing.error().message().toStdString();
}

// A change of a secure plan must carry the password its store was made with: the next run would
// otherwise write the new one over it, and the real password would no longer reattach the store.
TEST_F(OQHostileUserEndToEndTest, AChangedPlanKeepsItsStoresPassword)
{
    const OQBackupPlanInfo plan = addedSecurePlan();
    ASSERT_TRUE(definitionStored(plan));

    OQBackupPlanInfo changed = plan;
    changed.setPassword(hashedOnce(QStringLiteral("another")));
    EXPECT_THROW(_commands->modifyBackupPlan(changed, true), OQException);
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->password(), plan.password());
    changed.setPassword(plan.password());
    changed.setName(QStringLiteral("Renamed"));
    EXPECT_NO_THROW(_commands->modifyBackupPlan(changed, true));
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->name(), QStringLiteral("Renamed"));
}

// Checking a password against a plan's store hashes it, slow on purpose: others are answered
// while it runs, and the caller's changes are answered in the order asked, the last one winning.
TEST_F(OQHostileUserEndToEndTest, CheckingPasswordsStallsNoOneAndKeepsTheOrder)
{
    const OQBackupPlanInfo plan = addedSecurePlan();
    ASSERT_TRUE(definitionStored(plan));

    constexpr int changes = 8;
    QList<int> answered;
    QList<QDBusPendingCall> modifications;
    QObject watchers;
    for (int n = 0; n < changes; ++n) {
        OQBackupPlanInfo renamed = plan;
        renamed.setName(QStringLiteral("Renamed %1").arg(n));
        modifications.append(callLater(QStringLiteral("modifyBackupPlan"),
            { QVariant::fromValue(OQRecordCodec::toDBus(renamed.dictionary())), true }));
        auto* watcher = new QDBusPendingCallWatcher(modifications.constLast(), &watchers);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [&answered, n] { answered.append(n); });
    }
    QDBusConnection other = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("other"));
    const QDBusPendingCall elsewhere = other.asyncCall(serviceMethodCall(QStringLiteral("isPaused")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere.isFinished(); }, 30000));
    EXPECT_FALSE(elsewhere.isError());
    EXPECT_FALSE(modifications.constLast().isFinished());
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == changes; }, 60000));
    QList<int> inOrder(changes);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(answered, inOrder);
    for (const QDBusPendingCall& modification : std::as_const(modifications))
        EXPECT_FALSE(modification.isError()) << modification.error().message().toStdString();
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->name(), QStringLiteral("Renamed %1").arg(changes - 1));
}

// One call must not make an answer larger than the bus carries: the paths of a restore are
// bounded, and so are the failures its completion tells (the last record counts the rest).
TEST_F(OQHostileUserEndToEndTest, ARestoreCallAndItsFailureListAreBounded)
{
    const OQBackupPlanInfo plan = added(folderPlan(QStringLiteral("Mine"), _destination.path(), _source.path()));
    const auto missing = [](int count) {
        QStringList paths;
        for (int n = 0; n < count; ++n)
            paths.append(QStringLiteral("/nowhere/%1").arg(n));
        return paths;
    };
    QDBusPendingCall tooMany = callLater(QStringLiteral("restoreLastVersionOfFiles"),
        { QStringLiteral("many"), missing(10001), _source.path(), plan.id() });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooMany.isFinished(); }, 10000));
    EXPECT_TRUE(tooMany.isError());

    QDBusPendingCall restore = callLater(QStringLiteral("restoreLastVersionOfFiles"),
        { QStringLiteral("some"), missing(2000), _source.path(), plan.id() });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _recorder.heardOf(QStringLiteral("restored some %1 failed").arg(plan.id())); }, 30000));
    const QString line = _recorder.lines.filter(QStringLiteral("restored some")).constFirst();
    const QStringList failed = line.section(QStringLiteral(" failed "), 1).split(QLatin1Char(','));
    EXPECT_EQ(failed.size(), 500);
    EXPECT_TRUE(failed.constLast().isEmpty());
}

// Errors and the log quote a caller's arguments by a short prefix only: a call never costs more
// than a line of the log, whatever its size.
TEST_F(OQHostileUserEndToEndTest, ErrorsAndTheLogQuoteArgumentsShortly)
{
    const QString huge(1 << 20, QLatin1Char('v'));
    const qint64 logBefore = QFileInfo(_state.filePath(QStringLiteral("ostreld.log"))).size();
    QDBusPendingCall call = callLater(QStringLiteral("restoreVersion"),
        { QStringLiteral("R"), huge, QString(), QStringLiteral("/a"), QString(), huge });
    ASSERT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, 10000));
    ASSERT_TRUE(call.isError());
    EXPECT_LT(call.error().message().size(), 1000);
    EXPECT_LT(QFileInfo(_state.filePath(QStringLiteral("ostreld.log"))).size() - logBefore, 10000);
}

// Requests of a client that left the bus are aborted: nobody is there to hear their answers, and
// the work would stand in the way of the calls of those still there.
TEST_F(OQHostileUserEndToEndTest, RequestsOfAClientThatLeftAreAborted)
{
    oqWriteFile(QDir(_source.path()).filePath(QStringLiteral("big.bin")), oqRandomBytes(1 << 20, 3));
    const OQBackupPlanInfo plan = folderPlan(QStringLiteral("Mine"), _destination.path(), _source.path());
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<OQBackupPlanProperties> properties = _commands->backupPlanPropertiesForId(plan.id());
            return properties && properties->backupState() == OQBackupPlanProperties::BackupCompleted;
        },
        30000));
    constexpr int restores = 200;
    QTemporaryDir targets;
    {
        QDBusConnection leaving = QDBusConnection::connectToBus(_bus.address(), QStringLiteral("leaving"));
        for (int n = 0; n < restores; ++n) {
            leaving.send(serviceMethodCall(QStringLiteral("restoreLastVersionOfFiles"),
                { QStringLiteral("r%1").arg(n),
                    QStringList { QDir(_source.path()).filePath(QStringLiteral("big.bin")) },
                    targets.filePath(QString::number(n)), plan.id() }));
        }
        // Answered after every restore call was taken: they are all on their way when it leaves.
        leaving.call(serviceMethodCall(QStringLiteral("isPaused")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("leaving"));
    const QString log = _state.filePath(QStringLiteral("ostreld.log"));
    const auto logged = [&](const QString& text) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("was aborted")); }, 30000));
    // A request made after them is answered after each of them has left its queue.
    QDBusPendingCall later
        = callLater(QStringLiteral("search"), { QStringLiteral("later"), QStringLiteral("big"), plan.id(), 10 });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isFinished(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return _recorder.heardOf(QStringLiteral("search later")); }, 30000));
    EXPECT_LT(QDir(targets.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), restores);
}

// A service the bus has dropped serves nobody: it ends, with a failure its manager restarts it on.
TEST_F(OQHostileUserEndToEndTest, LosingTheBusEndsTheServiceWithAFailure)
{
    _bus.stopDaemon();
    const std::optional<int> exitCode = _service.waitForExit();
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
}

// The service run system-wide as root, on a private bus that applies the installed policy, with a
// state folder of its own, for the tests that call it as other users.
class OQHostileSystemUserTest : public ::testing::Test {
protected:
    // Starts the service from `program`; the test is skipped where it cannot run, and fails when the
    // service does not come up.
    void startService(const QString& program = QStringLiteral(OQ_OSTRELD_PATH))
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to run the service system-wide and call it as other users";
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        _service.emplace(bus, _state.path(), true, program);
        ASSERT_TRUE(_service->start()) << _service->output().toStdString();
    }

    OQTestBus bus { OQTestBus::Kind::System };

private:
    QTemporaryDir _state;
    std::optional<OQServiceProcess> _service;
};

// A system-wide service that is not the superuser could not act as its callers: it does not start.
TEST_F(OQHostileSystemUserTest, TheSystemWideServiceRunsOnlyAsTheSuperuser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the service as another user";
    QTemporaryDir state;
    ASSERT_EQ(::chown(QFile::encodeName(state.path()).constData(), nobody, nobody), 0);
    QProcess service;
    service.setChildProcessModifier(asUser(nobody));
    service.start(
        QStringLiteral(OQ_OSTRELD_PATH), { QStringLiteral("--system"), QStringLiteral("--state-dir"), state.path() });
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(service.readAllStandardError()).contains(QStringLiteral("superuser")));
}

// On the system bus a destination is probed as its caller: a folder the caller cannot reach is, for
// them, not there, and no plan definition is read with the service's rights.
TEST_F(OQHostileSystemUserTest, ADestinationIsProbedAsItsCaller)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    if (IsSkipped())
        return;

    // A folder only root may enter, with a destination inside.
    QTemporaryDir rootOnly;
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly.path()).constData(), 0700), 0);
    const QString hidden = rootOnly.filePath(QStringLiteral("destination"));
    ASSERT_TRUE(QDir().mkpath(hidden));
    const auto probeAs = [&](std::optional<uid_t> uid) {
        return serviceCall(bus, uid, QStringLiteral("queryBackupDestination"),
            { QStringLiteral("{'%1': <'%2'>}").arg(OQDeviceMountPath, hidden) });
    };
    const QString connected = QStringLiteral("'%1': <true>").arg(OQBackupDestinationDeviceIsConnectedKey);
    if (!probeAs(std::nullopt).startsWith(QLatin1Char('(')))
        GTEST_SKIP() << "gdbus cannot call the service";
    EXPECT_TRUE(probeAs(std::nullopt).contains(connected));
    const QString answer = probeAs(nobody);
    EXPECT_TRUE(answer.startsWith(QLatin1Char('('))) << answer.toStdString();
    EXPECT_FALSE(answer.contains(connected)) << answer.toStdString();
}

// The system bus with the installed policy: every user may call the service's interface, and no
// one but root may own its name, reach another interface of it, or call another user's program.
TEST_F(OQHostileSystemUserTest, TheInstalledBusPolicyRefusesWhatItMust)
{
    ASSERT_NO_FATAL_FAILURE(startService(QStringLiteral(OQ_OSTRELD_TESTING_PATH)));
    if (IsSkipped())
        return;
    if (!serviceCall(bus, std::nullopt, QStringLiteral("isPaused"), {}).startsWith(QLatin1Char('(')))
        GTEST_SKIP() << "gdbus cannot call the service";

    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(serviceCall(bus, nobody, QStringLiteral("isPaused"), {}).trimmed(), QStringLiteral("(false,)"));
    const QStringList owning { QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
        QStringLiteral("org.freedesktop.DBus.RequestName"), OQKitStrings::daemonDO(), QStringLiteral("4") };
    const QStringList testing { QStringLiteral("--dest"), OQKitStrings::daemonDO(), QStringLiteral("--object-path"),
        oqServiceObjectPath() + QStringLiteral("/testing"), QStringLiteral("--method"),
        QStringLiteral("org.ostrel.ostreld1.Testing.emitNotification"), QStringLiteral("dummy"),
        QStringLiteral("@av []") };
    const QStringList otherProgram { QStringLiteral("--dest"), bus.connection().baseService(),
        QStringLiteral("--object-path"), QStringLiteral("/"), QStringLiteral("--method"),
        QStringLiteral("org.freedesktop.DBus.Peer.Ping") };
    for (const QStringList& refused : { owning, testing, otherProgram }) {
        const QString answer = gdbusCall(bus, nobody, refused);
        EXPECT_TRUE(answer.contains(denied))
            << refused.join(QLatin1Char(' ')).toStdString() << ": " << answer.toStdString();
    }
    // Root is held to the service's own interface by nothing but the service.
    EXPECT_FALSE(gdbusCall(bus, std::nullopt, testing).contains(denied));
    // The service still owns its name.
    EXPECT_EQ(serviceCall(bus, std::nullopt, QStringLiteral("isPaused"), {}).trimmed(), QStringLiteral("(false,)"));
}

// On the system bus with the installed policy an ordinary user backs up and restores their own
// folders, and neither they nor anyone else sees or changes the other's plans.
TEST_F(OQHostileSystemUserTest, OrdinaryUsersBackUpAndRestoreTheirOwnOnly)
{
    const std::optional<uid_t> user = otherUser();
    if (!user)
        GTEST_SKIP() << "no account from uid 1000 on to back up as";
    ASSERT_NO_FATAL_FAILURE(startService());
    if (IsSkipped())
        return;

    QTemporaryDir folders;
    ASSERT_EQ(::chmod(QFile::encodeName(folders.path()).constData(), 0755), 0);
    struct Account {
        uid_t uid;
        QString folder;
        QString id;
    };
    QList<Account> accounts { { *user, folders.filePath(QStringLiteral("user")), {} },
        { nobody, folders.filePath(QStringLiteral("nobody")), {} } };
    const auto control = [&](const Account& account, const QStringList& arguments) {
        return oqRunControl(bus, QStringList { QStringLiteral("--system") } + arguments, asUser(account.uid));
    };
    for (Account& account : accounts) {
        const QString source = QDir(account.folder).filePath(QStringLiteral("src"));
        oqWriteFile(QDir(source).filePath(QStringLiteral("a.bin")), oqRandomBytes(300000, account.uid));
        oqWriteFile(QDir(source).filePath(QStringLiteral("sub/b.txt")), "their own");
        ASSERT_TRUE(QDir().mkpath(QDir(account.folder).filePath(QStringLiteral("dst"))));
        QProcess::execute(QStringLiteral("chown"),
            { QStringLiteral("-R"), QStringLiteral("%1:%1").arg(account.uid), account.folder });
        const OQControlRun added = control(account,
            { QStringLiteral("add"), source, QStringLiteral("--destination"),
                QDir(account.folder).filePath(QStringLiteral("dst")), QStringLiteral("--name"),
                QStringLiteral("Own") });
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
        account.id = added.out.trimmed();
    }

    for (const Account& account : accounts) {
        const Account& stranger = account.uid == nobody ? accounts[0] : accounts[1];
        const QString source = QDir(account.folder).filePath(QStringLiteral("src"));
        const QString out = QDir(account.folder).filePath(QStringLiteral("out"));
        const OQControlRun backedUp = control(account, { QStringLiteral("backup-now"), account.id });
        ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err.toStdString();
        const OQControlRun restored
            = control(account, { QStringLiteral("restore"), account.id, source, QStringLiteral("--to"), out });
        ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
        EXPECT_EQ(oqTreeOf(QDir(out).filePath(QStringLiteral("src"))), oqTreeOf(source));
        EXPECT_EQ(QFileInfo(QDir(out).filePath(QStringLiteral("src/a.bin"))).ownerId(), account.uid);

        const OQControlRun listed = control(account, { QStringLiteral("list") });
        EXPECT_EQ(listed.out.count(QLatin1Char('\n')), 1) << listed.out.toStdString();
        EXPECT_TRUE(listed.out.startsWith(account.id)) << listed.out.toStdString();
        // The other user's plan is not there for them, whatever they ask of it.
        for (const QStringList& command : { QStringList { QStringLiteral("backup-now"), account.id },
                 QStringList { QStringLiteral("restore"), account.id, source, QStringLiteral("--to"),
                     QDir(stranger.folder).filePath(QStringLiteral("stolen")) },
                 QStringList { QStringLiteral("remove"), account.id } })
            EXPECT_NE(control(stranger, command).exitCode, 0) << command.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(stranger.folder).filePath(QStringLiteral("stolen"))));
        EXPECT_TRUE(control(account, { QStringLiteral("list") }).out.startsWith(account.id));
    }
}

// A file its owner cannot read while a run takes it keeps its previous version in the snapshot:
// the run completes, but a backup asked for and waited for is not done, and says which file.
TEST_F(OQHostileSystemUserTest, ABackupThatKeptAFilesOldVersionFails)
{
    const std::optional<uid_t> user = otherUser();
    if (!user)
        GTEST_SKIP() << "no account from uid 1000 on to back up as";
    ASSERT_NO_FATAL_FAILURE(startService());
    if (IsSkipped())
        return;
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("src"));
    const QString file = QDir(source).filePath(QStringLiteral("a.bin"));
    const QString out = folder.filePath(QStringLiteral("out"));
    oqWriteFile(file, "the first content");
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("dst"))));
    QProcess::execute(
        QStringLiteral("chown"), { QStringLiteral("-R"), QStringLiteral("%1:%1").arg(*user), folder.path() });
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const auto control = [&](const QStringList& arguments) {
        return oqRunControl(bus, QStringList { QStringLiteral("--system") } + arguments, asUser(*user));
    };
    const OQControlRun added = control({ QStringLiteral("add"), source, QStringLiteral("--destination"),
        folder.filePath(QStringLiteral("dst")), QStringLiteral("--name"), QStringLiteral("Own") });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    ASSERT_EQ(control({ QStringLiteral("backup-now"), id }).exitCode, 0);

    // Rewritten, and for the moment the superuser's alone.
    oqWriteFile(file, "the second, longer content", 0600);
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    const OQControlRun unread = control({ QStringLiteral("backup-now"), id });
    EXPECT_NE(unread.exitCode, 0);
    EXPECT_TRUE(unread.err.contains(QStringLiteral("failed\t") + file)) << unread.err.toStdString();

    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), *user, *user), 0);
    const OQControlRun stored = control({ QStringLiteral("backup-now"), id });
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    const OQControlRun restored = control({ QStringLiteral("restore"), id, source, QStringLiteral("--to"), out });
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(oqTreeOf(QDir(out).filePath(QStringLiteral("src"))), oqTreeOf(source));
}

// The bounded hostile loop: a user who tries every attack above in turn, plus malformed calls and
// floods, for as long as asked, while another user backs up and restores. Long by nature, so it
// runs only when asked: OQ_HOSTILE_LOOP_SECONDS=600, as root (the service runs as root on a
// private bus with the installed policy; the attacker is uid 65534, the other user the first
// account from uid 1000 on). The figures go to the test's output.
const char* const loopSecondsVariable = "OQ_HOSTILE_LOOP_SECONDS";
// Set for the attacker, a child of this program run as uid 65534: its folder and its end.
const char* const attackerFolderVariable = "OQ_HOSTILE_ATTACKER_FOLDER";
const char* const attackerSecondsVariable = "OQ_HOSTILE_ATTACKER_SECONDS";

// One user's attacks on the service, round after round; counts what it did and what it was told.
class OQHostileAttacker final {
public:
    OQHostileAttacker(QString folder, qint64 seconds)
        : _folder(std::move(folder))
        , _seconds(seconds)
    {
    }

    // The figures, one "name value" per line.
    QString run()
    {
        prepare();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < _seconds * 1000) {
            round();
            ++_rounds;
        }
        QString figures = QStringLiteral("rounds %1\ncalls %2\nrefused %3\nunanswered %4\n")
                              .arg(_rounds)
                              .arg(_calls)
                              .arg(_refused)
                              .arg(_unanswered);
        for (auto it = _errors.cbegin(); it != _errors.cend(); ++it)
            figures += QStringLiteral("error %1 %2\n").arg(it.key()).arg(it.value());
        return figures;
    }

private:
    QString path(const QString& name) const { return QDir(_folder).filePath(name); }

    QVariant device(const QString& mountPath) const
    {
        const QVariantMap info { { OQDeviceClassId, OQDevicesFactory::FolderDeviceClassId },
            { OQDeviceMountPath, mountPath } };
        return QVariant::fromValue(OQRecordCodec::toDBus(info));
    }

    static QVariant planRecord(const OQBackupPlanInfo& plan)
    {
        return QVariant::fromValue(OQRecordCodec::toDBus(plan.dictionary()));
    }

    void prepare()
    {
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dst"))));
        for (int n = 0; n < 20; ++n)
            oqWriteFile(path(QStringLiteral("src/f%1.bin").arg(n)), oqRandomBytes(4096 * (n + 1), quint32(n)));
        QString deep = path(QStringLiteral("src/deep"));
        for (int level = 0; level < 1500; ++level)
            deep += QStringLiteral("/d");
        ASSERT_TRUE(QDir().mkpath(deep));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("pipes/OstrelBackup-x"))));
        ASSERT_EQ(
            ::mkfifo(QFile::encodeName(path(QStringLiteral("pipes/OstrelBackup-x/plan.plist"))).constData(), 0644), 0);
        _plan = OQServiceClientFixture::folderPlan(
            QStringLiteral("Attacker"), path(QStringLiteral("dst")), path(QStringLiteral("src")));
        call(QStringLiteral("addBackupPlan"), { planRecord(_plan) });
        wait();
    }

    // A call whose answer the next wait() counts; from another connection, one nobody waits for.
    void call(const QString& method, const QVariantList& arguments,
        const QDBusConnection& connection = QDBusConnection::sessionBus())
    {
        ++_calls;
        QDBusPendingCall pending = connection.asyncCall(serviceMethodCall(method, arguments), 30000);
        if (connection.name() == QDBusConnection::sessionBus().name())
            _pending.append({ method, pending });
    }

    // Waits for the answers (a bounded time) and counts them.
    void wait()
    {
        (void)QTest::qWaitFor(
            [&] {
                return std::all_of(_pending.cbegin(), _pending.cend(),
                    [](const auto& pending) { return pending.second.isFinished(); });
            },
            30000);
        for (const auto& [method, pending] : std::as_const(_pending)) {
            if (!pending.isFinished()) {
                ++_unanswered;
                ++_errors[QStringLiteral("unanswered ") + method];
            } else if (pending.isError()) {
                ++_refused;
                ++_errors[pending.error().name()];
            }
        }
        _pending.clear();
    }

    void round()
    {
        // Store files that are pipes.
        call(QStringLiteral("queryBackupDestination"), { device(path(QStringLiteral("pipes"))) });
        // Plans up to the quota and past it, large ones, then the list of them.
        QStringList ids;
        for (int n = 0; n < 70; ++n) {
            OQBackupPlanInfo plan = OQServiceClientFixture::folderPlan(
                QString(60000, QLatin1Char('n')), path(QStringLiteral("dst")), path(QStringLiteral("src")));
            ids.append(plan.id());
            call(QStringLiteral("addBackupPlan"), { planRecord(plan) });
        }
        call(QStringLiteral("registeredBackupPlans"), {});
        wait();
        for (const QString& id : std::as_const(ids))
            call(QStringLiteral("removeBackupPlan"), { id });
        // Restores too large, failures too many, arguments too long, a target that is a link.
        QStringList paths;
        for (int n = 0; n < 10001; ++n)
            paths.append(QStringLiteral("/nowhere/%1").arg(n));
        call(QStringLiteral("restoreLastVersionOfFiles"),
            { QStringLiteral("too-many"), paths, path(QStringLiteral("out")), _plan.id() });
        call(QStringLiteral("restoreLastVersionOfFiles"),
            { QStringLiteral("failing"), paths.mid(0, 2000), path(QStringLiteral("out")), _plan.id() });
        const QString huge(1 << 20, QLatin1Char('v'));
        call(QStringLiteral("restoreVersion"), { huge, huge, QString(), huge, QString(), huge });
        ::unlink(QFile::encodeName(path(QStringLiteral("link"))).constData());
        ::symlink("/etc", QFile::encodeName(path(QStringLiteral("link"))).constData());
        call(QStringLiteral("restoreLastVersionOfFiles"),
            { QStringLiteral("linked"), QStringList { path(QStringLiteral("src/f1.bin")) },
                path(QStringLiteral("link")), _plan.id() });
        // Malformed calls: wrong types, unknown methods, someone else's settings.
        call(QStringLiteral("addBackupPlan"), { QStringLiteral("not a record") });
        call(QStringLiteral("addBackupPlan"),
            { QVariant::fromValue(QVariantMap { { QStringLiteral("inclusionFilters"), 5 } }) });
        call(QStringLiteral("noSuchMethod"), { 1, 2, 3 });
        call(QStringLiteral("queryGlobalSettings"), { 0 });
        call(QStringLiteral("modifyBackupPlan"), { planRecord(_plan), true });
        wait();
        // A flood of requests from a connection that then leaves the bus.
        const QString name = QStringLiteral("attacker-%1").arg(_rounds);
        {
            QDBusConnection flooding = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
            for (int n = 0; n < 100; ++n) {
                call(QStringLiteral("search"), { QStringLiteral("s%1").arg(n), QStringLiteral("f"), _plan.id(), 10 },
                    flooding);
                call(QStringLiteral("requestDirectoryContents"),
                    { QStringLiteral("d%1").arg(n), path(QStringLiteral("src")), _plan.id(),
                        QVariant::fromValue(QVariantMap()), 15 },
                    flooding);
            }
        }
        QDBusConnection::disconnectFromBus(name);
        // The same flood from this connection, answered in turn.
        for (int n = 0; n < 100; ++n)
            call(QStringLiteral("search"), { QStringLiteral("t%1").arg(n), QStringLiteral("f"), _plan.id(), 10 });
        wait();
    }

    QString _folder;
    qint64 _seconds;
    OQBackupPlanInfo _plan;
    qint64 _rounds = 0;
    qint64 _calls = 0;
    qint64 _refused = 0;
    qint64 _unanswered = 0;
    QMap<QString, qint64> _errors;
    QList<std::pair<QString, QDBusPendingCall>> _pending;
};

// The files of two trees that differ, a line each: size and modification time on disk and
// restored, then the last versions the catalog holds of the file (as `versionsOf` tells them).
QString differences(
    const QString& source, const QString& restored, const std::function<QString(const QString&)>& versionsOf)
{
    const std::map<std::string, std::string> had = oqTreeOf(source);
    const std::map<std::string, std::string> got = oqTreeOf(restored);
    std::set<std::string> names;
    for (const auto& [name, description] : had) {
        if (const auto restoredAs = got.find(name); restoredAs == got.end() || restoredAs->second != description)
            names.insert(name);
    }
    for (const auto& [name, description] : got) {
        if (!had.contains(name))
            names.insert(name);
    }
    const auto state = [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() ? QStringLiteral("%1 bytes, modified %2")
                                   .arg(file.size())
                                   .arg(file.lastModified().toUTC().toString(Qt::ISODateWithMs))
                             : QStringLiteral("missing");
    };
    QString text;
    for (const std::string& name : names) {
        const QString path = QDir(source).filePath(QString::fromStdString(name));
        const QStringList versions = versionsOf(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        text += QStringLiteral("  %1: on disk %2; restored %3; newest versions:\n    %4\n")
                    .arg(QString::fromStdString(name), state(path),
                        state(QDir(restored).filePath(QString::fromStdString(name))),
                        versions.mid(std::max<qsizetype>(versions.size() - 2, 0)).join(QStringLiteral("\n    ")));
    }
    return text;
}

// The attacker's side, run by the loop below as another program: skipped unless it is that program.
TEST(OQHostileLoopTest, Attacker)
{
    const QString folder = qEnvironmentVariable(attackerFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "the attacker of OQHostileLoopTest runs only as its child";
    std::cout << OQHostileAttacker(folder, qEnvironmentVariableIntValue(attackerSecondsVariable)).run().toStdString();
}

TEST(OQHostileLoopTest, AnotherUsersBackupsHoldWhileAUserAttacks)
{
    const qint64 seconds = qEnvironmentVariableIntValue(loopSecondsVariable);
    if (seconds <= 0)
        GTEST_SKIP() << "runs only when asked: " << loopSecondsVariable << "=600";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the service for two other users";
    const std::optional<uid_t> user = otherUser();
    if (!user)
        GTEST_SKIP() << "no account from uid 1000 on to back up as";
    QTemporaryDir state;
    OQTestBus bus(OQTestBus::Kind::System);
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    OQServiceProcess service(bus, state.path(), true);
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    const QString owner = bus.connection().interface()->serviceOwner(OQKitStrings::daemonDO()).value();

    QTemporaryDir attackerFolder;
    QTemporaryDir userFolder;
    const auto giveTo = [](const QString& folder, uid_t uid) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid, uid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    };
    giveTo(attackerFolder.path(), nobody);
    giveTo(userFolder.path(), *user);
    QProcess attacker;
    QProcessEnvironment environment = bus.environment();
    environment.insert(QString::fromLatin1(attackerFolderVariable), attackerFolder.path());
    environment.insert(QString::fromLatin1(attackerSecondsVariable), QString::number(seconds));
    attacker.setProcessEnvironment(environment);
    attacker.setChildProcessModifier(asUser(nobody));
    attacker.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=OQHostileLoopTest.Attacker") });
    ASSERT_TRUE(attacker.waitForStarted());

    // The other user: a plan of their own, then backups and restores until the attacker is done.
    const uid_t uid = *user;
    const std::function<void()> asTheUser = asUser(uid);
    const QString source = QDir(userFolder.path()).filePath(QStringLiteral("src"));
    const QString destination = QDir(userFolder.path()).filePath(QStringLiteral("dst"));
    const QStringList made = { source, destination, QDir(userFolder.path()).filePath(QStringLiteral("out")) };
    for (const QString& folder : made) {
        ASSERT_TRUE(QDir().mkpath(folder));
        giveTo(folder, uid);
    }
    const OQControlRun added = oqRunControl(bus,
        { QStringLiteral("--system"), QStringLiteral("add"), source, QStringLiteral("--destination"), destination,
            QStringLiteral("--name"), QStringLiteral("Theirs") },
        asTheUser);
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    int cycles = 0;
    int lateStarts = 0;
    int failed = 0;
    int differing = 0;
    qint64 slowestMs = 0;
    qint64 totalMs = 0;
    QRandomGenerator generator(7);
    // Asked, not read from state(): this loop runs no event loop that would tell the attacker ended.
    while (attacker.state() != QProcess::NotRunning && !attacker.waitForFinished(0)) {
        const QString file = QDir(source).filePath(QStringLiteral("file%1.bin").arg(cycles % 5));
        oqWriteFile(file, oqRandomBytes(1 + generator.bounded(3 << 20), generator));
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid, uid), 0);
        const QString out = QDir(userFolder.path()).filePath(QStringLiteral("out/%1").arg(cycles));
        QElapsedTimer clock;
        clock.start();
        // ostrelctl waits for a run that includes its request, not for the first run it hears
        // start. Should the restored tree still differ, one more run is tried: counted.
        bool same = false;
        for (int attempt = 0; attempt < 2 && !same; ++attempt) {
            QDir(out).removeRecursively();
            const OQControlRun backedUp
                = oqRunControl(bus, { QStringLiteral("--system"), QStringLiteral("backup-now"), id }, asTheUser);
            const OQControlRun restored = backedUp.exitCode != 0
                ? backedUp
                : oqRunControl(bus,
                    { QStringLiteral("--system"), QStringLiteral("restore"), id, source, QStringLiteral("--to"), out },
                    asTheUser);
            if (restored.exitCode != 0) {
                // ostrelctl gave up after 30 s, or a run or a restore failed: counted, told, and the
                // loop goes on to tell the rest.
                ++failed;
                std::cout << "cycle " << cycles << (backedUp.exitCode != 0 ? ", backup: " : ", restore: ")
                          << restored.err.toStdString() << std::endl;
                break;
            }
            same = oqTreeOf(QDir(out).filePath(QStringLiteral("src"))) == oqTreeOf(source);
            if (!same)
                std::cout << "cycle " << cycles << ", attempt " << attempt << " differs:\n"
                          << differences(source, QDir(out).filePath(QStringLiteral("src")),
                                 [&](const QString& path) {
                                     return oqRunControl(bus,
                                         { QStringLiteral("--system"), QStringLiteral("versions"), id, path },
                                         asTheUser)
                                         .out;
                                 })
                                 .toStdString()
                          << std::flush;
            lateStarts += same && attempt == 1 ? 1 : 0;
            differing += !same && attempt == 1 ? 1 : 0;
        }
        const qint64 elapsed = clock.elapsed();
        slowestMs = std::max(slowestMs, elapsed);
        totalMs += elapsed;
        QDir(out).removeRecursively();
        ++cycles;
    }
    ASSERT_EQ(attacker.state(), QProcess::NotRunning);
    const QString figures = QString::fromUtf8(attacker.readAllStandardOutput());
    EXPECT_EQ(attacker.exitCode(), 0) << QString::fromUtf8(attacker.readAllStandardError()).toStdString();
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(failed, 0);
    // Never dropped from the bus nor restarted: the same connection owns the name.
    EXPECT_EQ(bus.connection().interface()->serviceOwner(OQKitStrings::daemonDO()).value(), owner);
    EXPECT_TRUE(QDir(QStringLiteral("/etc")).entryList({ QStringLiteral("f1.bin") }).isEmpty());
    std::cout << "other user: " << cycles << " cycles of a backup and a restore; " << differing << " differing, "
              << failed << " failed or given up after 30 s, " << lateStarts
              << " byte-identical only after a second run; " << (cycles ? totalMs / cycles : 0) << " ms on average, "
              << slowestMs << " ms at most\nattacker:\n"
              << figures.section(QStringLiteral("[ RUN      ]"), 1).toStdString();
}

} // namespace
