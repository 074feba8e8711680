/*
 * Runs one server program for tests and ends it together with every process it forked. start()
 * launches it in a session of its own, under the user serverUser() picks, and polls its port until
 * it accepts or the process ends. stop() freezes it, kills its descendants found in /proc, then
 * ends its process group. Static helpers prepare its files: a free port, ownership handed to the
 * server's user, configuration text and key-making tools run to completion.
 */
#include "support/OQTestServerProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

struct ServerUser {
    uid_t uid;
    gid_t gid;
    QString name;
};

// Without superuser rights servers run as the effective user; as the superuser they run as nobody,
// and the tests cannot go on without that account.
ServerUser serverUser()
{
    if (geteuid() != 0) {
        const passwd* user = getpwuid(geteuid());
        return { geteuid(), getegid(), user ? QString::fromLocal8Bit(user->pw_name) : QString() };
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        qFatal("The tests run as the superuser and the system has no user \"nobody\" to run servers as");
    return { nobody->pw_uid, nobody->pw_gid, QStringLiteral("nobody") };
}

// The live processes below `parent`, read from /proc: servers such as sshd put each connection in a session
// of its own, out of the server's process group. Processes that ended and wait for their parent to reap them
// are not counted.
QList<pid_t> descendantsOf(pid_t parent)
{
    // Maps each parent pid to its children; every numeric /proc entry whose stat file opens is one
    // process.
    QMultiHash<pid_t, pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isProcess = false;
        const pid_t pid = pid_t(entry.toInt(&isProcess));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isProcess || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, the last ')' ends it.
        const QByteArray line = stat.readAll();
        // Fields start after the last ')' and a space: for "12 (a) b) S 1 ..." they begin with S
        // and 1, the state and the parent.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.value(0) != "Z")
            children.insert(pid_t(fields.value(1).toInt()), pid);
    }
    QList<pid_t> descendants;
    QList<pid_t> parents { parent };
    // Walks down from `parent`, so grandchildren and deeper descendants are included.
    while (!parents.isEmpty()) {
        const QList<pid_t> found = children.values(parents.takeLast());
        descendants += found;
        parents += found;
    }
    return descendants;
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // True when a connection opens within 200 ms.
    return socket.waitForConnected(200);
}

} // namespace

quint16 OQTestServerProcess::freePort()
{
    // The listener closes when it goes out of scope, leaving the port free; a failed listen gives
    // 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString OQTestServerProcess::serverUserName()
{
    return serverUser().name;
}

void OQTestServerProcess::handOver(const QString& folder)
{
    if (geteuid() != 0)
        return;
    const ServerUser user = serverUser();
    const auto give = [&](const QString& path) {
        // lchown changes a link itself, not its target; any failure stops the tests.
        if (::lchown(QFile::encodeName(path).constData(), user.uid, user.gid) != 0)
            qFatal("Cannot give %s to the servers' user", qPrintable(path));
    };
    give(folder);
    QDirIterator entries(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext())
        give(entries.next());
}

bool OQTestServerProcess::writeText(const QString& path, const QString& text)
{
    QFile file(path);
    // True only when every UTF-8 byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

QString OQTestServerProcess::runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess tool;
    // Merged channels put error messages into the text returned on failure.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    tool.write(input);
    tool.closeWriteChannel();
    // A tool still running after 60 s, crashing or exiting with a nonzero code fails; success
    // returns an empty string.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(tool.readAll()) + tool.errorString();
    return {};
}

bool OQTestServerProcess::start(const QString& program, const QStringList& arguments, quint16 port)
{
    const ServerUser user = serverUser();
    const bool dropsRoot = geteuid() == 0;
    // setsid() makes the child a session and process-group leader, so its pid is also its group
    // id, which stop() signals.
    _process.setChildProcessModifier([user, dropsRoot] {
        ::setsid();
        // Supplementary groups and the group are dropped before the user, since after setuid()
        // they could no longer be changed. A failure exits with 127, which start() sees as a
        // process that ended.
        if (dropsRoot && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0))
            ::_exit(127);
    });
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(program, arguments);
    // The wait ends when the port accepts or the process stops, within 20 s; the state is checked
    // once more because an ended process also ends the wait.
    const bool listening = _process.waitForStarted()
        && QTest::qWaitFor([&] { return _process.state() != QProcess::Running || accepts(port); }, 20000)
        && _process.state() == QProcess::Running;
    if (!listening) {
        // stop() gathers what the process wrote before its error string is added.
        stop();
        _output += _process.errorString();
    }
    return listening;
}

void OQTestServerProcess::stop()
{
    if (_process.state() != QProcess::NotRunning) {
        // Because of setsid() in start(), this pid is also the group id.
        const pid_t group = pid_t(_process.processId());
        // Held still, the server accepts no connection while those it has are ended: one accepted meanwhile
        // would outlive it, out of its group, and go on serving its client.
        ::kill(group, SIGSTOP);
        QElapsedTimer ending;
        ending.start();
        // Descendants are looked for again every 5 ms until none is alive or 10 s have passed;
        // zombies are not listed, so they do not keep the loop going.
        for (QList<pid_t> connections = descendantsOf(group); !connections.isEmpty() && ending.elapsed() < 10000;
             connections = descendantsOf(group)) {
            for (const pid_t connection : connections)
                ::kill(connection, SIGKILL);
            QThread::msleep(5);
        }
        ::kill(-group, SIGTERM);
        ::kill(-group, SIGCONT);
        // SIGTERM is sent while the server is stopped and SIGCONT lets it act on it; after 10 s
        // without an end, the group gets SIGKILL.
        if (!_process.waitForFinished(10000)) {
            ::kill(-group, SIGKILL);
            _process.waitForFinished(10000);
        }
        // Connections it forked may outlive it for a moment: they go with the group.
        ::kill(-group, SIGKILL);
    }
    // Output is collected even when the program was not running.
    _output += QString::fromLocal8Bit(_process.readAll());
}
