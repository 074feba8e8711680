#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>

// A private message bus for one test: its own dbus-daemon, so that tests running side by side
// each have their own service name.
class OQTestBus final {
public:
    enum class Kind {
        // Only this user connects; anything goes, as on a session bus.
        Session,
        // Like the system bus: every local user may connect, and the rules are those of a system
        // bus (nothing may own a name nor call a method unless a policy allows it) with the policy
        // file the system-wide install puts in place.
        System,
    };
    explicit OQTestBus(Kind kind = Kind::Session);
    ~OQTestBus();
    OQTestBus(const OQTestBus&) = delete;
    OQTestBus& operator=(const OQTestBus&) = delete;

    bool isRunning() const { return !_address.isEmpty() && _connection.isConnected(); }
    const QString& address() const { return _address; }
    // The test's own connection to the bus.
    QDBusConnection connection() const { return _connection; }
    // The environment of a program that finds this bus as its session and as its system bus.
    QProcessEnvironment environment() const;
    // Stops the bus daemon, as a crash of it would: every connection is lost.
    void stopDaemon();

private:
    QTemporaryDir _folder;
    QProcess _daemon;
    QString _address;
    QString _connectionName;
    QDBusConnection _connection;
};

// ostreld running on a test bus with its state in a folder of the test.
class OQServiceProcess final {
public:
    OQServiceProcess(const OQTestBus& bus, QString stateFolder, bool systemBus = false,
        QString program = QStringLiteral(OQ_OSTRELD_PATH));
    ~OQServiceProcess();
    OQServiceProcess(const OQServiceProcess&) = delete;
    OQServiceProcess& operator=(const OQServiceProcess&) = delete;

    // Options added to the next start's command line (--ca-file, say).
    void setExtraArguments(const QStringList& arguments) { _extraArguments = arguments; }
    // Starts it and waits until it owns its name; false when it did not come up.
    bool start();
    // Stops it and waits until it is gone. In a test that has failed, the end of what it logged is printed
    // first, so that the failure explains itself.
    void stop();
    // Kills it outright (SIGKILL), as a crash would, and waits until it is gone.
    void kill();
    QString output() { return QString::fromUtf8(_process.readAllStandardError()); }
    // Waits for it to end on its own; its exit code, or nothing when it runs on or crashed.
    std::optional<int> waitForExit();

private:
    void waitUntilGone();
    void printLogIfFailed();

    const OQTestBus& _bus;
    QString _stateFolder;
    bool _systemBus;
    QString _program;
    QStringList _extraArguments;
    QProcess _process;
};

// Runs ostrelctl on the test bus; the exit code, and what it printed.
struct OQControlRun {
    int exitCode = -1;
    QString out;
    QString err;
};
OQControlRun oqRunControl(
    const OQTestBus& bus, const QStringList& arguments, const std::function<void()>& childSetup = {});
