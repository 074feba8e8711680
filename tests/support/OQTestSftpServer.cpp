#include "support/OQTestSftpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString program = QStringLiteral("/usr/sbin/sshd");

QString makeKey(const QString& file)
{
    return OQTestServerProcess::runTool(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-f"), file });
}

QByteArray publicHalf(const QString& keyFile)
{
    QFile file(keyFile + QStringLiteral(".pub"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

OQTestSftpServer::OQTestSftpServer()
    : _port(OQTestServerProcess::freePort())
{
}

bool OQTestSftpServer::isInstalled()
{
    return QFileInfo(program).isExecutable();
}

QString OQTestSftpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

QString OQTestSftpServer::knownHostsLine() const
{
    // Only the key type and the key: the comment is the host name of whoever made it.
    const QList<QByteArray> fields = publicHalf(_dir.path() + QStringLiteral("/host_key")).split(' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
        .arg(_port)
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)));
}

bool OQTestSftpServer::prepare()
{
    const QString folder = _dir.path();
    const QString hostKey = folder + QStringLiteral("/host_key");
    const QString configuration = QStringLiteral(R"(ListenAddress 127.0.0.1
Port %1
HostKey %2
PidFile none
UsePAM yes
StrictModes no
AuthorizedKeysFile %3/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowUsers %4
Subsystem sftp internal-sftp
ForceCommand internal-sftp
LogLevel ERROR
)")
                                      .arg(_port)
                                      .arg(hostKey, folder, userName());
    const QString error = makeKey(hostKey) + makeKey(identityFile()) + makeKey(strangerIdentityFile());
    if (!error.isEmpty() || !QDir().mkpath(storePath())
        || !OQTestServerProcess::writeText(
            folder + QStringLiteral("/authorized_keys"), QString::fromLatin1(publicHalf(identityFile()) + '\n'))
        || !OQTestServerProcess::writeText(folder + QStringLiteral("/sshd_config"), configuration)) {
        _reason = QStringLiteral("Cannot prepare sshd: ") + error;
        return false;
    }
    OQTestServerProcess::handOver(folder);
    return true;
}

bool OQTestSftpServer::start()
{
    if (!_prepared && !(_prepared = prepare()))
        return false;
    // -e: its complaints go to its output, which a failed start reports.
    if (!_process.start(program,
            { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
                _dir.path() + QStringLiteral("/sshd_config") },
            _port)) {
        _reason = QStringLiteral("sshd did not start: ") + _process.output();
        return false;
    }
    return true;
}
