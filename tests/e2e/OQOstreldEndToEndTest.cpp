/*
 * Runs the real ostreld on a private bus and checks its D-Bus contract in three ways: through the
 * client command object, through raw method calls, and through the control program. Notifications
 * are captured by an OQNotificationRecorder, which the fixture connects to the bus. The fixture
 * provides the service process, bus, command object and state folder, but the service only runs
 * once a test calls startService; commands sent before that throw OQException. Two standalone
 * tests build their own bus and service. One checks the notices the testing build can emit; the
 * other runs only as root on a system bus and checks that one user cannot reach another user's
 * plans.
 */
#include "e2e/OQNotificationRecorder.h"
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQRecordCodec.h"
#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQDaemonNotificationsDispatcher.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "platform/OQException.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used as both the uid and the gid of the second user in the multi-user test.
constexpr uint nobody = 65534;
const QString interfaceName = oqServiceInterfaceName();

class OQOstreldEndToEndTest : public OQServiceClientFixture {
protected:
    OQOstreldEndToEndTest()
        : OQServiceClientFixture(_recorder)
    {
    }

    void startService()
    {
        // Counting first makes a restart wait for a new initializationDone, not match the one left
        // over from the earlier start.
        const qsizetype initializedBefore = _recorder.lines.count(QStringLiteral("initializationDone"));
        ASSERT_TRUE(_service.start()) << _service.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return _recorder.lines.count(QStringLiteral("initializationDone")) > initializedBefore; }, 10000));
    }

    // Adds the plan and waits for the service's word on it.
    void addPlan(const OQBackupPlanInfo& plan)
    {
        _commands->addBackupPlan(plan);
        // The trailing 1 is the succeeded flag, so a refused plan makes this wait time out.
        ASSERT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(plan.id())));
    }

    // A raw call bypasses the command object, so malformed arguments reach the service unchanged;
    // error replies are returned, not thrown.
    QDBusMessage call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(OQKitStrings::daemonDO(), oqServiceObjectPath(), interfaceName, method);
        message.setArguments(arguments);
        return _bus.connection().call(message, QDBus::Block, 10000);
    }

    OQNotificationRecorder _recorder;
};

TEST_F(OQOstreldEndToEndTest, ClientSeesTheServiceStartAndInitialize)
{
    EXPECT_THROW(_commands->isInitializationDone(), OQException);
    ASSERT_NO_FATAL_FAILURE(startService());
    // The initializing notice must come before initializationDone.
    EXPECT_TRUE(_recorder.lines.indexOf(QStringLiteral("initializing"))
        < _recorder.lines.indexOf(QStringLiteral("initializationDone")));
    EXPECT_TRUE(_commands->isInitializationDone());
    EXPECT_EQ(_commands->serviceVersion(), OQKitStrings::version());
    EXPECT_FALSE(_commands->isPaused());
    EXPECT_TRUE(_commands->registeredBackupPlans().isEmpty());
    EXPECT_EQ(_commands->logFilePath(), QDir(_state.path()).filePath(QStringLiteral("ostreld.log")));
    // 30 is accepted, while the malformed-calls test expects 25 to be refused.
    _commands->setLogLevel(30);
    EXPECT_EQ(_commands->logLevel(), 30);
}

TEST_F(OQOstreldEndToEndTest, APlanAddedWithTheControlProgramArrivesAsANotification)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    QTemporaryDir destination;
    // Adds a plan whose source is the service's own state folder; the control program prints the
    // new id.
    const OQControlRun added = oqRunControl(_bus,
        { QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Documents"), QStringLiteral("--destination"),
            destination.path(), _state.path() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("add %1 1").arg(id)));

    const std::optional<OQBackupPlanInfo> plan = _commands->backupPlanInfoForId(id);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->name(), QStringLiteral("Documents"));
    EXPECT_EQ(plan->uid(), getuid());
    EXPECT_EQ(plan->deviceInfo().value(OQDeviceMountPath), destination.path());
    ASSERT_EQ(plan->inclusionFilters().size(), 1);
    EXPECT_EQ(plan->inclusionFilters().constFirst()->directory(), _state.path());

    const OQControlRun listed = oqRunControl(_bus, { QStringLiteral("list") });
    EXPECT_EQ(listed.exitCode, 0);
    // The list output is one line per plan, with id, name and destination separated by tabs.
    EXPECT_EQ(listed.out, QStringLiteral("%1\tDocuments\t%2\n").arg(id, destination.path()));

    EXPECT_EQ(oqRunControl(_bus, { QStringLiteral("remove"), id }).exitCode, 0);
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("remove %1 1").arg(id)));
    // The second removal finds no plan, so the control program exits with 1.
    EXPECT_EQ(oqRunControl(_bus, { QStringLiteral("remove"), id }).exitCode, 1);
    EXPECT_FALSE(_commands->backupPlanInfoForId(id).has_value());
}

TEST_F(OQOstreldEndToEndTest, PlansAndThePauseStateSurviveARestart)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    // folderPlan takes the name, the destination folder and the source folder, in that order.
    const OQBackupPlanInfo plan = folderPlan(QStringLiteral("Home"), _state.path(), QDir::homePath());
    ASSERT_NO_FATAL_FAILURE(addPlan(plan));
    _commands->pause();
    ASSERT_TRUE(_recorder.waitFor(QStringLiteral("paused")));
    // Pausing must produce both the global paused notice and a properties notice that marks the
    // plan Paused.
    EXPECT_TRUE(
        _recorder.waitFor(QStringLiteral("properties %1 %2").arg(plan.id()).arg(OQBackupPlanProperties::Paused)));

    _service.stop();
    // Once the service is stopped, calls throw instead of returning empty results.
    EXPECT_THROW(_commands->registeredBackupPlans(), OQException);
    ASSERT_NO_FATAL_FAILURE(startService());

    const QList<OQBackupPlanInfo> plans = _commands->registeredBackupPlans();
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0].id(), plan.id());
    EXPECT_EQ(plans[0].name(), plan.name());
    // Both the plan and the global pause state were kept across the restart.
    EXPECT_TRUE(OQFiltersAreEqual(plans[0].inclusionFilters(), plan.inclusionFilters()));
    EXPECT_TRUE(_commands->isPaused());
    const std::optional<OQBackupPlanProperties> properties = _commands->backupPlanPropertiesForId(plan.id());
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->pauseState(), OQBackupPlanProperties::Paused);
    // The plan's destination folder still exists, so the plan reports connected.
    EXPECT_TRUE(properties->connected());

    _commands->resume();
    EXPECT_TRUE(_recorder.waitFor(QStringLiteral("resumed")));
    EXPECT_FALSE(_commands->isPaused());
}

TEST_F(OQOstreldEndToEndTest, MalformedCallsAreRefusedAndTheServiceStaysUp)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    const QString noPlan = QStringLiteral("org.ostrel.ostreld1.Error.NoSuchBackupPlan");
    const QVariantMap unknownPlan { { OQBackupPlanIdKey, QStringLiteral("NO-SUCH-PLAN") },
        { OQBackupPlanNameKey, QStringLiteral("x") } };
    const QVariant noFilter = QVariantMap();
    struct Case {
        QString method;
        QVariantList arguments;
        // When the expected error is empty, any error name is accepted, as long as the reply is an
        // error.
        QString error; // empty: any error
    };
    // The oversized cases use a 300-character id and a name of 2 << 20, that is 2097152
    // characters. The uid cases ask for another user's settings or uid -1, and log level 25 is
    // refused while 30 is accepted.
    const QList<Case> cases {
        { QStringLiteral("addBackupPlan"), { QVariantMap() }, invalid },
        { QStringLiteral("addBackupPlan"), { QVariantMap { { OQBackupPlanNameKey, QStringLiteral("no id") } } },
            invalid },
        { QStringLiteral("addBackupPlan"), { QVariantMap { { OQBackupPlanIdKey, QString(300, QLatin1Char('i')) } } },
            invalid },
        { QStringLiteral("addBackupPlan"),
            { QVariantMap { { OQBackupPlanIdKey, QStringLiteral("BIG") },
                { OQBackupPlanNameKey, QString(2 << 20, QLatin1Char('n')) } } },
            invalid },
        { QStringLiteral("addBackupPlan"), { QStringLiteral("not a record") }, QString() },
        { QStringLiteral("addBackupPlan"), {}, QString() },
        { QStringLiteral("modifyBackupPlan"), { unknownPlan, true }, noPlan },
        { QStringLiteral("verifyBackupPlan"), { QStringLiteral("NO-SUCH-PLAN") }, noPlan },
        { QStringLiteral("queryGlobalSettings"), { int(getuid()) + 1 }, denied },
        { QStringLiteral("queryGlobalSettings"), { -1 }, denied },
        { QStringLiteral("updateGlobalSettings"), { QVariantMap { { OQGlobalSettingsUidKey, getuid() + 1 } } },
            denied },
        { QStringLiteral("updateGlobalSettings"), { QVariantMap() }, invalid },
        { QStringLiteral("setLogLevel"), { 25 }, invalid },
        { QStringLiteral("requestDirectoryContents"),
            { QString(), QStringLiteral("/"), QStringLiteral("NO-SUCH-PLAN"), noFilter, 15 }, invalid },
        { QStringLiteral("requestSnapshots"), { QStringLiteral("R"), QStringLiteral("NO-SUCH-PLAN"), noFilter },
            noPlan },
        { QStringLiteral("restoreLastVersionOfFilesToUser"),
            { QStringLiteral("R"), QStringList { QStringLiteral("/a") }, QStringLiteral("a"), QStringLiteral("b"), -5,
                0, QStringLiteral("P") },
            invalid },
        { QStringLiteral("abortSearchRequest"), { QString() }, invalid },
        { QStringLiteral("noSuchCommand"), {}, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + c.error.toStdString());
        const QDBusMessage reply = call(c.method, c.arguments);
        // ASSERT stops at the first call that is not refused, and SCOPED_TRACE names that case in
        // the failure.
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(reply.errorName(), c.error) << reply.errorMessage().toStdString();
        }
    }
    // After every refusal the service is still running, and none of the calls added a plan.
    EXPECT_TRUE(_commands->isInitializationDone());
    EXPECT_TRUE(_commands->registeredBackupPlans().isEmpty());
    try {
        // Through the command object, the same refusal surfaces as an OQException whose name is
        // the D-Bus error name.
        _commands->setLogLevel(25);
        FAIL() << "no exception";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.name(), invalid);
    }
}

TEST_F(OQOstreldEndToEndTest, RequestsAreAnsweredToTheirCallerAndDestinationsProbed)
{
    ASSERT_NO_FATAL_FAILURE(startService());
    // A plan of a folder that is not there: it stores nothing, so every answer is empty.
    OQBackupPlanInfo plan
        = folderPlan(QStringLiteral("Nothing"), _state.path(), _state.filePath(QStringLiteral("nothing")));
    // The service records the uid of the caller as the owner, so the uid set here must come back
    // replaced by getuid().
    plan.setUid(getuid() + 4242); // the owner is whoever the bus says called, not what the record claims
    ASSERT_NO_FATAL_FAILURE(addPlan(plan));
    EXPECT_EQ(_commands->backupPlanInfoForId(plan.id())->uid(), getuid());
    // Each request is answered by a notification tagged with its request id, R1 to R6.
    _commands->requestDirectoryContents(QStringLiteral("R1"), QStringLiteral("/"), plan.id(), nullptr, 15);
    _commands->requestSnapshots(QStringLiteral("R2"), plan.id(), plan.inclusionFilters().constFirst());
    _commands->search(QStringLiteral("R3"), QStringLiteral("report"), plan.id(), 10);
    _commands->requestVersions(QStringLiteral("R4"), QStringLiteral("/etc/hosts"), plan.id());
    _commands->restoreLastVersionOfFiles(
        QStringLiteral("R5"), { QStringLiteral("/etc/hosts"), QStringLiteral("/etc/passwd") }, QString(), plan.id());
    _commands->recursiveRestore(
        QStringLiteral("R6"), QStringLiteral("/etc"), _state.path(), plan.id(), nullptr, QDateTime(), 10);
    // Because the source folder does not exist, results are empty and flagged as the last batch,
    // and each restore reports every requested path as failed; R6 reports the directory itself.
    for (const QString& line : { QStringLiteral("contents R1 0 0 1"), QStringLiteral("snapshots R2 0 1"),
             QStringLiteral("search R3 0 1"), QStringLiteral("versions R4 0"),
             QStringLiteral("restored R5 %1 failed /etc/hosts,/etc/passwd").arg(plan.id()),
             QStringLiteral("restored R6 %1 failed /etc").arg(plan.id()) })
        EXPECT_TRUE(_recorder.waitFor(line)) << line.toStdString();
    // The synchronous queries also return empty results for this plan.
    EXPECT_EQ(_commands->directoriesFromDirectory(QStringLiteral("/home"), plan.id(), nullptr, 12), QStringList());
    EXPECT_TRUE(_commands->queryFailedTransfers(plan.id()).isEmpty());

    // An existing folder reports connected with all permissions and disk-space information. A
    // missing path still gets an answer, one that reports it as not connected.
    const std::optional<OQBackupDestinationInfo> folder
        = _commands->queryBackupDestination({ { OQDeviceMountPath, _state.path() } });
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->deviceIsConnected());
    EXPECT_EQ(folder->permissions(), OQBackupDestinationInfo::AllPermissions);
    EXPECT_TRUE(folder->diskSpaceInfoIsAvail());
    const std::optional<OQBackupDestinationInfo> gone
        = _commands->queryBackupDestination({ { OQDeviceMountPath, _state.filePath(QStringLiteral("gone")) } });
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->deviceIsConnected());
    // Neither a folder nor a server (a photo service): no answer. Servers are asked through their
    // back-ends (OQServerStoreEndToEndTest).
    EXPECT_FALSE(
        _commands->queryBackupDestination({ { OQDeviceDestinationUserName, QStringLiteral("ann") } }).has_value());

    // A settings round trip: autodelete starts off, is turned on, and is read back on.
    OQGlobalSettingsInfo settings = _commands->queryGlobalSettings(int(getuid()));
    EXPECT_EQ(settings.uid(), getuid());
    EXPECT_FALSE(settings.autodelete());
    settings.setAutodelete(true);
    _commands->updateGlobalSettings(settings);
    EXPECT_TRUE(_commands->queryGlobalSettings(int(getuid())).autodelete());
}

// The test build of the service plays notifications a client test asks for.
TEST(OQOstreldTestHooksTest, TheTestServiceSendsTheNotificationsItIsGiven)
{
    QTemporaryDir state;
    OQTestBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Only the testing build serves the Testing object that play calls.
    OQServiceProcess service(bus, state.path(), false, QStringLiteral(OQ_OSTRELD_TESTING_PATH));
    OQDaemonNotificationsDispatcher dispatcher(bus.connection(), OQKitStrings::daemonDO());
    OQNotificationRecorder recorder;
    dispatcher.registerTarget(&recorder);
    ASSERT_TRUE(service.start()) << service.output().toStdString();

    const auto play = [&](const QString& notification, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(OQKitStrings::daemonDO(),
            oqServiceObjectPath() + QStringLiteral("/testing"), QStringLiteral("org.ostrel.ostreld1.Testing"),
            QStringLiteral("emitNotification"));
        message.setArguments({ notification, QVariant::fromValue(arguments) });
        return bus.connection().call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
    };
    EXPECT_TRUE(play(QStringLiteral("backupPlanPropertiesChangedNotification"),
        { QStringLiteral("P"),
            QVariantMap { { OQBackupPlanPropertiesPauseStateKey, int(OQBackupPlanProperties::Paused) } } }));
    // The two numbers are delivered as two snapshots, which the recorder counts in the line
    // "snapshots R 2 1".
    EXPECT_TRUE(play(QStringLiteral("fetchSnapshotsResultsNotification"),
        { QStringLiteral("R"), QVariant::fromValue(QList<double> { 1.0, 2.0 }), true }));
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("properties P %1").arg(OQBackupPlanProperties::Paused)));
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("snapshots R 2 1")));
    // Unregisters the recorder so the dispatcher holds no pointer to it; the recorder is destroyed
    // before the dispatcher.
    dispatcher.unregisterTarget(&recorder);
}

// Two users on one system-wide service: the second cannot see, change or hear about the first one's plans.
TEST(OQOstreldMultiUserTest, AnotherUserCannotReachMyPlans)
{
    // Only root can switch the control program's identity to nobody.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    QTemporaryDir state;
    OQTestBus bus(OQTestBus::Kind::System);
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    OQServiceProcess service(bus, state.path(), true);
    OQDaemonNotificationsDispatcher dispatcher(bus.connection(), OQKitStrings::daemonDO());
    OQNotificationRecorder recorder;
    dispatcher.registerTarget(&recorder);
    OQDBusDaemonCommands commands(bus.connection());
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return commands.isInitializationDone(); }, 10000));

    // Small folders of each user's own, so that the backups the plans start stay short.
    QTemporaryDir rootFolder;
    QTemporaryDir nobodyFolder;
    // Mode 01777 lets nobody write into this folder, which root created.
    chmod(QFile::encodeName(nobodyFolder.path()).constData(), 01777);
    const OQBackupPlanInfo mine
        = OQServiceClientFixture::folderPlan(QStringLiteral("Root's"), rootFolder.path(), rootFolder.path());
    commands.addBackupPlan(mine);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("add %1 1").arg(mine.id())));

    // Groups and gid must be changed before uid, because after setuid to nobody the process can no
    // longer change them; if any step fails, the process exits with 127.
    const auto asNobody = [] {
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(127);
    };
    const OQControlRun listed = oqRunControl(bus, { QStringLiteral("--system"), QStringLiteral("list") }, asNobody);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // Nobody's list omits root's plan, and removing root's plan by its id fails with exit code 1.
    EXPECT_TRUE(listed.out.isEmpty());
    const OQControlRun removed
        = oqRunControl(bus, { QStringLiteral("--system"), QStringLiteral("remove"), mine.id() }, asNobody);
    EXPECT_EQ(removed.exitCode, 1);
    const OQControlRun paused = oqRunControl(bus, { QStringLiteral("--system"), QStringLiteral("pause") }, asNobody);
    // Pausing as nobody succeeds, yet root's state is checked below as not paused.
    EXPECT_EQ(paused.exitCode, 0) << paused.err.toStdString();
    const OQControlRun added = oqRunControl(bus,
        { QStringLiteral("--system"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Nobody's"),
            QStringLiteral("--destination"), nobodyFolder.path(), nobodyFolder.path() },
        asNobody);
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString theirs = added.out.trimmed();

    // Root sees only its own plan, not nobody's, and neither lookup nor pause state crosses
    // between the users.
    const QList<OQBackupPlanInfo> plans = commands.registeredBackupPlans();
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(plans[0].id(), mine.id());
    EXPECT_FALSE(commands.backupPlanInfoForId(theirs).has_value());
    EXPECT_FALSE(commands.isPaused());
    // My own removal request for their id finds nothing; by now every notification about their
    // plan would have reached me, had any been sent my way.
    commands.removeBackupPlan(theirs);
    // Root's own removal of nobody's id fails with succeeded 0, and no notice about nobody's plan
    // or pause reached root's recorder.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("remove %1 0").arg(theirs)));
    EXPECT_FALSE(recorder.lines.contains(QStringLiteral("add %1 1").arg(theirs)));
    EXPECT_FALSE(recorder.lines.contains(QStringLiteral("paused")));
    EXPECT_FALSE(recorder.heardOf(QStringLiteral("remove %1 0").arg(mine.id())));

    const OQControlRun theirList = oqRunControl(bus, { QStringLiteral("--system"), QStringLiteral("list") }, asNobody);
    // Nobody's own list shows its plan first.
    EXPECT_TRUE(theirList.out.startsWith(theirs)) << theirList.out.toStdString();
    dispatcher.unregisterTarget(&recorder);
}

} // namespace
