#include "e2e/OQNotificationRecorder.h"
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "platform/OQException.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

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
        QDBusMessage message = QDBusMessage::createMethodCall(
            OQKitStrings::daemonDO(), oqServiceObjectPath(), oqServiceInterfaceName(), method);
        message.setArguments(arguments);
        return _bus.connection().asyncCall(message, 120000);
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
    // The plan's folder is named after its id.
    makePipe(QDir(_destination.path()).filePath(QStringLiteral("OstrelBackup-%1/salt").arg(plan.id())));
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    _commands->removeBackupPlan(plan.id());
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("remove %1 1").arg(plan.id())));
    EXPECT_TRUE(answers());
}

// Listing folders of a secure plan derives its keys (slow on purpose): the service answers others
// meanwhile.
TEST_F(OQHostileUserEndToEndTest, DerivingASecurePlansKeysStallsNoOneElse)
{
    const OQBackupPlanInfo plan
        = folderPlan(QStringLiteral("Secure"), _destination.path(), _source.path(), QStringLiteral("correct horse"));
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    const QString salt = QDir(_destination.path()).filePath(QStringLiteral("OstrelBackup-%1/salt").arg(plan.id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(salt); }, 30000));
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
    const OQBackupPlanInfo plan
        = folderPlan(QStringLiteral("Secure"), _destination.path(), _source.path(), QStringLiteral("correct horse"));
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    const QString definition
        = QDir(_destination.path()).filePath(QStringLiteral("OstrelBackup-%1/plan.plist").arg(plan.id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(definition); }, 30000));

    OQBackupPlanInfo changed = plan;
    changed.setPassword(hashedOnce(QStringLiteral("another")));
    EXPECT_THROW(_commands->modifyBackupPlan(changed, true), OQException);
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->password(), plan.password());
    changed.setPassword(plan.password());
    changed.setName(QStringLiteral("Renamed"));
    EXPECT_NO_THROW(_commands->modifyBackupPlan(changed, true));
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->name(), QStringLiteral("Renamed"));
}

// One call must not make an answer larger than the bus carries: the paths of a restore are
// bounded, and so are the failures its completion tells (the last record counts the rest).
TEST_F(OQHostileUserEndToEndTest, ARestoreCallAndItsFailureListAreBounded)
{
    const OQBackupPlanInfo plan = folderPlan(QStringLiteral("Mine"), _destination.path(), _source.path());
    _commands->addBackupPlan(plan);
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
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

// A service the bus has dropped serves nobody: it ends, with a failure its manager restarts it on.
TEST_F(OQHostileUserEndToEndTest, LosingTheBusEndsTheServiceWithAFailure)
{
    _bus.stopDaemon();
    const std::optional<int> exitCode = _service.waitForExit();
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
}

// A system-wide service that is not the superuser could not act as its callers: it does not start.
TEST(OQHostileSystemUserTest, TheSystemWideServiceRunsOnlyAsTheSuperuser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start the service as another user";
    QTemporaryDir state;
    ASSERT_EQ(::chown(QFile::encodeName(state.path()).constData(), nobody, nobody), 0);
    QProcess service;
    service.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(127);
    });
    service.start(
        QStringLiteral(OQ_OSTRELD_PATH), { QStringLiteral("--system"), QStringLiteral("--state-dir"), state.path() });
    ASSERT_TRUE(service.waitForFinished(10000));
    EXPECT_EQ(service.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(service.readAllStandardError()).contains(QStringLiteral("superuser")));
}

// On the system bus a destination is probed as its caller: a folder the caller cannot reach is, for
// them, not there, and no plan definition is read with the service's rights.
TEST(OQHostileSystemUserTest, ADestinationIsProbedAsItsCaller)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to call the service as another user";
    QTemporaryDir state;
    OQTestBus bus(true);
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    OQServiceProcess service(bus, state.path(), true);
    ASSERT_TRUE(service.start()) << service.output().toStdString();

    // A folder only root may enter, with a destination inside.
    QTemporaryDir rootOnly;
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly.path()).constData(), 0700), 0);
    const QString hidden = rootOnly.filePath(QStringLiteral("destination"));
    ASSERT_TRUE(QDir().mkpath(hidden));
    const auto probeAs = [&](bool asNobody) {
        QProcess gdbus;
        gdbus.setProcessEnvironment(bus.environment());
        if (asNobody) {
            gdbus.setChildProcessModifier([] {
                if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                    _exit(127);
            });
        }
        gdbus.start(QStringLiteral("gdbus"),
            { QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("--dest"), OQKitStrings::daemonDO(),
                QStringLiteral("--object-path"), oqServiceObjectPath(), QStringLiteral("--method"),
                oqServiceInterfaceName() + QStringLiteral(".queryBackupDestination"),
                QStringLiteral("{'%1': <'%2'>}").arg(OQDeviceMountPath, hidden) });
        gdbus.waitForFinished(30000);
        return QString::fromUtf8(gdbus.readAllStandardOutput());
    };
    const QString connected = QStringLiteral("'%1': <true>").arg(OQBackupDestinationDeviceIsConnectedKey);
    if (probeAs(false).isEmpty())
        GTEST_SKIP() << "gdbus cannot call the service";
    EXPECT_TRUE(probeAs(false).contains(connected));
    const QString answer = probeAs(true);
    EXPECT_FALSE(answer.isEmpty());
    EXPECT_FALSE(answer.contains(connected)) << answer.toStdString();
}

} // namespace
