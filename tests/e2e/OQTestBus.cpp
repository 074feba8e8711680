/*
 * Starts a private dbus-daemon in a temporary folder and connects the test to it, with a generated
 * configuration that either allows everything or imitates a system bus plus the installed service
 * policy. OQServiceProcess runs the service program on that bus through the environment the bus
 * hands out. It counts the service as up once it owns its well-known name, and after a stop or
 * kill it waits until the bus has dropped that name. In a failed test, the end of the service's
 * log (with repeated lines folded) and its error output are printed before it is stopped.
 * oqRunControl runs the control program once on the same bus and collects its exit code and
 * output.
 */
#include "e2e/OQTestBus.h"

#include "kit/core/OQKitStrings.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Enough of the log to show the run that went wrong; a whole log of a long test buries it.
constexpr qint64 shownLogBytes = 24 * 1024;

// The log with each run of lines alike (a client polling, say) told once and counted: lines are
// alike when they differ only in their times and request numbers.
QByteArray withRepeatsCounted(const QByteArray& log)
{
    // Blanks the parts that change from line to line before lines are compared: an ISO-style
    // timestamp, or an uppercase UUID-shaped id. Two lines that differ only in those count as the
    // same kind.
    static const QRegularExpression varying(
        QStringLiteral("[0-9]{4}-[0-9-]+T[0-9:.]+|[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"));
    QByteArray shown;
    QString previous;
    qsizetype alike = 0;
    // Writes the count of a finished run as one summary line and resets it. It is called on every
    // change of kind and once more after the last line, so a run at the very end is still
    // reported. Example: lines A, A, A, B come out as A, then "(2 more lines like it)", then B;
    // empty lines are never folded.
    const auto tellAlike = [&] {
        if (alike > 0)
            shown += "    (" + QByteArray::number(alike) + " more lines like it)\n";
        alike = 0;
    };
    for (const QByteArray& line : log.split('\n')) {
        const QString kind = QString::fromUtf8(line).remove(varying);
        if (kind == previous && !line.isEmpty()) {
            ++alike;
            continue;
        }
        tellAlike();
        previous = kind;
        shown += line + '\n';
    }
    tellAlike();
    return shown;
}

QByteArray sessionRules()
{
    return "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n";
}

// What a system bus allows before the services' own policy files punch holes in it.
QByteArray systemRules()
{
    return "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <deny own=\"*\"/>\n"
           "    <deny send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\"\n"
           "           send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Properties\"/>\n"
           "    <deny send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"\n"
           "          send_member=\"UpdateActivationEnvironment\"/>\n"
           "    <deny send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Debug.Stats\"/>\n"
           "  </policy>\n"
           "  <include>" OQ_BUS_POLICY_PATH "</include>\n";
}

// The listen address makes the daemon create its socket inside folder, and EXTERNAL authentication
// relies on the peer's credentials on that Unix socket.
QByteArray configuration(const QString& folder, OQTestBus::Kind kind)
{
    const bool system = kind == OQTestBus::Kind::System;
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>"
        + QByteArray(system ? "system" : "session")
        + "</type>\n"
          "  <listen>unix:dir="
        + QFile::encodeName(folder)
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
        + (system ? systemRules() : sessionRules()) + "</busconfig>\n";
}

} // namespace

// _connection starts unconnected and is replaced only once the daemon has printed its address.
// Every failing step returns early with _address still empty, which isRunning reports as false.
OQTestBus::OQTestBus(Kind kind)
    : _connection(QString())
{
    if (!_folder.isValid())
        return;
    // Other users must be able to reach the socket in it.
    chmod(QFile::encodeName(_folder.path()).constData(), kind == Kind::System ? 0755 : 0700);
    const QString config = _folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(configuration(_folder.path(), kind)) < 0)
        return;
    file.close();
    // Nobody reads what the daemon logs (a client at its limits, say): a full pipe would stop the bus.
    _daemon.setStandardErrorFile(QProcess::nullDevice());
    // --nofork keeps the daemon as the very process QProcess controls, and --print-address=1 makes
    // it write its address on standard output, where it is read below.
    _daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    if (!_daemon.waitForStarted(5000))
        return;
    if (!QTest::qWaitFor([this] { return _daemon.canReadLine(); }, 5000))
        return;
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
    // Naming the connection after the address keeps several test buses in one process from sharing
    // a named connection.
    _connectionName = QStringLiteral("testBus-") + _address;
    _connection = QDBusConnection::connectToBus(_address, _connectionName);
}

OQTestBus::~OQTestBus()
{
    if (!_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(_connectionName);
    stopDaemon();
}

// Does nothing once the daemon has ended, so the destructor can call it after a test already has.
// It asks with terminate first and kills only if the daemon has not ended within 5 seconds.
void OQTestBus::stopDaemon()
{
    if (_daemon.state() != QProcess::NotRunning) {
        _daemon.terminate();
        if (!_daemon.waitForFinished(5000))
            _daemon.kill();
        _daemon.waitForFinished(5000);
    }
}

QProcessEnvironment OQTestBus::environment() const
{
    // Starts from the test's own environment and points both the session and the system bus
    // address at this one bus, so a program finds it whichever bus it opens. When the bus failed
    // to start, both addresses are empty.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), _address);
    return environment;
}

OQServiceProcess::OQServiceProcess(const OQTestBus& bus, QString stateFolder, bool systemBus, QString program)
    : _bus(bus)
    , _stateFolder(std::move(stateFolder))
    , _systemBus(systemBus)
    , _program(std::move(program))
{
    _process.setProcessEnvironment(bus.environment());
}

OQServiceProcess::~OQServiceProcess()
{
    stop();
}

bool OQServiceProcess::start()
{
    QStringList arguments { QStringLiteral("--state-dir"), _stateFolder, QStringLiteral("--debug") };
    if (_systemBus)
        arguments.append(QStringLiteral("--system"));
    arguments.append(_extraArguments);
    _process.start(_program, arguments);
    if (!_process.waitForStarted(5000))
        return false;
    // Polls for up to 10 seconds until the process either exits or its name appears on the bus.
    // The final state check turns an early exit into false, even if the name had been seen.
    return QTest::qWaitFor(
               [this] {
                   return _process.state() == QProcess::NotRunning
                       || _bus.connection().interface()->isServiceRegistered(OQKitStrings::daemonDO()).value();
               },
               10000)
        && _process.state() == QProcess::Running;
}

void OQServiceProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // stop and kill return early once the process has ended, so a failed test prints the log once,
    // even when the destructor calls stop again.
    printLogIfFailed();
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
    // Without this wait the bus may still list the old owner, and a following start would see the
    // name and report success before the new process had registered.
    waitUntilGone();
}

void OQServiceProcess::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    printLogIfFailed();
    _process.kill();
    _process.waitForFinished(5000);
    waitUntilGone();
}

std::optional<int> OQServiceProcess::waitForExit()
{
    if (!QTest::qWaitFor([this] { return _process.state() == QProcess::NotRunning; }, 10000)
        || _process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return _process.exitCode();
}

void OQServiceProcess::printLogIfFailed()
{
    if (!::testing::Test::HasFailure())
        return;
    QFile log(_stateFolder + QStringLiteral("/ostreld.log"));
    // Repeats are folded before cutting, so the last 24 KiB hold as much differing text as
    // possible. A log that cannot be opened prints as empty.
    const QByteArray tail
        = log.open(QIODevice::ReadOnly) ? withRepeatsCounted(log.readAll()).right(shownLogBytes) : QByteArray();
    // Reading standard error here drains QProcess's buffer, so output() called afterwards no
    // longer returns this text.
    std::fprintf(stderr, "--- the end of the log of the service in %s:\n%s\n--- its error output:\n%s\n---\n",
        qPrintable(_stateFolder), tail.constData(), _process.readAllStandardError().right(shownLogBytes).constData());
}

void OQServiceProcess::waitUntilGone()
{
    // The bus notices the departure on its own time; wait until the name is free again.
    (void)QTest::qWaitFor(
        [this] { return !_bus.connection().interface()->isServiceRegistered(OQKitStrings::daemonDO()).value(); }, 5000);
}

OQControlRun oqRunControl(const OQTestBus& bus, const QStringList& arguments, const std::function<void()>& childSetup)
{
    QProcess process;
    process.setProcessEnvironment(bus.environment());
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    process.start(QStringLiteral(OQ_OSTRELCTL_PATH), arguments);
    OQControlRun run;
    // Gives the program 30 seconds. On a timeout it is killed and the run is returned as it was
    // made, with exitCode -1 and empty out and err.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also gives -1, which a normal exit never does on Unix, where exit codes range from 0
    // to 255.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
