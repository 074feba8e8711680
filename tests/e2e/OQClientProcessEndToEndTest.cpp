/*
 * Runs the desktop client as its own process against a private bus, with HOME and the XDG folders
 * inside a temporary directory and the offscreen platform. It checks the self-test start, that a
 * second instance hands off to the first and exits, and that SIGTERM or SIGHUP still ends the
 * client normally after it posts its closing notification. The client counts as up once it owns
 * the single-application name on the bus, and its log is read from the temporary data folder.
 */
#include "e2e/OQTestBus.h"
#include "kit/core/OQKitStrings.h"
#include "platform/OQDistributedNotificationCenter.h"
#include "platform/OQSingleApplication.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// Milliseconds allowed for a client to start or to finish.
constexpr int startTimeout = 30000;

// Records the distributed notifications posted on one bus.
class NotificationRecorder final : public QObject {
    Q_OBJECT
public:
    QStringList names;

public Q_SLOTS:
    // Only the notification name is kept; the other arguments are ignored.
    void received(const QString& name, const QString&, const QVariantMap&) { names.append(name); }
};

// The desktop client as a program of its own, on a private bus, with a home of its own and no display.
class OQClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = _bus.environment();
        environment.insert(QStringLiteral("HOME"), _home.path());
        // Each XDG variable gets a folder named after itself inside the home, which is why the log
        // path below starts with XDG_DATA_HOME.
        for (const char* variable : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            environment.insert(QLatin1String(variable), _home.filePath(QLatin1String(variable)));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A LeakSanitizer report at exit would make a sanitized build exit non-zero, which would
        // break the exit-code checks.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return environment;
    }

    void startClient(QProcess& client, const QStringList& arguments = {}) const
    {
        client.setProcessEnvironment(environment());
        // The client's stderr goes to the test's own output.
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(OQ_OSTRELQUORVANE_PATH), arguments);
    }

    bool clientOwnsItsName() const
    {
        // value() blocks until the bus answers.
        return _bus.connection().interface()->isServiceRegistered(OQSingleApplication::DefaultServiceName).value();
    }

    QString clientLog() const
    {
        QFile log(_home.filePath(QStringLiteral("XDG_DATA_HOME/Ostrel/OstrelQuorvane/Logs/OstrelQuorvane.log")));
        // Returns an empty string while the log does not exist, so the waits keep polling.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static void stop(QProcess& client)
    {
        // A finished process is left alone; otherwise it is killed outright and reaped.
        if (client.state() == QProcess::NotRunning)
            return;
        client.kill();
        client.waitForFinished();
    }

    OQTestBus _bus;
    QTemporaryDir _home;
};
}

// Starting the client and the service, connecting once and quitting: the whole start-up path runs.
TEST_F(OQClientProcessTest, SelfTestStartsConnectsToTheServiceAndQuits)
{
    QTemporaryDir state;
    // The service runs before the client, so the self-test has something to connect to.
    OQServiceProcess service(_bus, state.path());
    ASSERT_TRUE(service.start()) << service.output().toStdString();
    QProcess client;
    startClient(client, { QStringLiteral("--self-test") });
    ASSERT_TRUE(client.waitForFinished(startTimeout));
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0);
    service.stop();
}

// One client per login: a second start asks the first to come to the front and ends.
TEST_F(OQClientProcessTest, ASecondStartReopensTheFirstClientAndEnds)
{
    QProcess first;
    startClient(first);
    // The first client must own the name before the second starts, or the second would not find
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientOwnsItsName(); }, startTimeout));

    QProcess second;
    startClient(second);
    ASSERT_TRUE(second.waitForFinished(startTimeout));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The first client writes the reopen request to its log.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clientLog().contains(QStringLiteral("Asked to reopen")); }))
        << clientLog().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// Logout and shutdown end programs with SIGTERM or SIGHUP: the client still tells the user's other
// programs that it closes, and ends normally.
TEST_F(OQClientProcessTest, EndingTheSessionQuitsTheOrdinaryWayAndSaysSo)
{
    for (int signalNumber : { SIGTERM, SIGHUP }) {
        NotificationRecorder recorder;
        // The recorder is connected before the client starts, so the notification posted on exit
        // is not missed. The signature ssa{sv} matches the slot's QString, QString, QVariantMap.
        ASSERT_TRUE(_bus.connection().connect(QString(), OQDistributedNotificationCenter::path,
            OQDistributedNotificationCenter::interface, OQDistributedNotificationCenter::signalName,
            QStringLiteral("ssa{sv}"), &recorder, SLOT(received(QString, QString, QVariantMap))));
        QProcess client;
        startClient(client);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clientOwnsItsName(); }, startTimeout));

        ::kill(pid_t(client.processId()), signalNumber);
        ASSERT_TRUE(client.waitForFinished(startTimeout));
        // QProcess reports a process killed by a signal as CrashExit, so NormalExit means the
        // client handled the signal and returned normally.
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(client.exitCode(), 0);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return recorder.names.contains(OQKitStrings::clientWillCloseNotification()); }, 5000))
            << signalNumber;
        // The connection is removed before the recorder is destroyed at the end of the iteration,
        // so the next recorder is the only receiver.
        _bus.connection().disconnect(QString(), OQDistributedNotificationCenter::path,
            OQDistributedNotificationCenter::interface, OQDistributedNotificationCenter::signalName,
            QStringLiteral("ssa{sv}"), &recorder, SLOT(received(QString, QString, QVariantMap)));
    }
}

#include "OQClientProcessEndToEndTest.moc"
