#include "support/OQTestSftpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString programPath = QStringLiteral("/usr/sbin/sshd");

QString makeKey(const QString& file)
{
    // An ed25519 key with an empty passphrase, made quietly; an empty result means success,
    // anything else is the tool's output.
    return OQTestServerProcess::runTool(QStringLiteral("ssh-keygen"),
        { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-f"), file });
}

QByteArray publicHalf(const QString& keyFile)
{
    QFile file(keyFile + QStringLiteral(".pub"));
    // The .pub file's line, trimmed, or empty when it cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

} // namespace

bool OQTestSftpServer::isInstalled()
{
    return QFileInfo(programPath).isExecutable();
}

QString OQTestSftpServer::knownHostsLine() const
{
    // Only the key type and the key: the comment is the host name of whoever made it.
    const QList<QByteArray> fields = publicHalf(folder() + QStringLiteral("/host_key")).split(' ');
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n")
        .arg(port())
        .arg(QString::fromLatin1(fields.value(0)), QString::fromLatin1(fields.value(1)));
}

bool OQTestSftpServer::authorize(const QString& publicKeyLine) const
{
    QFile file(folder() + QStringLiteral("/authorized_keys"));
    // Appends, so the first client key stays authorized.
    return file.open(QIODevice::Append) && file.write(publicKeyLine.toLatin1() + '\n') > 0;
}

bool OQTestSftpServer::renewHostKey()
{
    stop();
    const QString hostKey = folder() + QStringLiteral("/host_key");
    // Both halves must be removed before a new key is made; makeKey() returns text only on
    // failure.
    if (!QFile::remove(hostKey) || !QFile::remove(hostKey + QStringLiteral(".pub")) || !makeKey(hostKey).isEmpty())
        return false;
    // The new files are given to the server's user again: under the superuser sshd runs as nobody
    // and must read its host key.
    OQTestServerProcess::handOver(folder());
    return start();
}

bool OQTestSftpServer::prepare()
{
    const QString base = folder();
    const QString hostKey = base + QStringLiteral("/host_key");
    // StrictModes no stops sshd checking the ownership and modes of the temporary folder and its
    // files; AllowUsers and ForceCommand restrict it to the one user and to SFTP.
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
                                      .arg(port())
                                      .arg(hostKey, base, userName());
    // All three keys are made even when one fails, and their errors are joined into the reason.
    const QString error = makeKey(hostKey) + makeKey(identityFile()) + makeKey(strangerIdentityFile());
    if (!error.isEmpty() || !QDir().mkpath(rootPath())
        || !OQTestServerProcess::writeText(
            base + QStringLiteral("/authorized_keys"), QString::fromLatin1(publicHalf(identityFile()) + '\n'))
        || !OQTestServerProcess::writeText(base + QStringLiteral("/sshd_config"), configuration)) {
        setReason(QStringLiteral("Cannot prepare sshd: ") + error);
        return false;
    }
    OQTestServerProcess::handOver(base);
    return true;
}

QString OQTestSftpServer::program() const
{
    return programPath;
}

// -D keeps sshd in the foreground, so the process QProcess started is the server itself; -f names
// the configuration.
QStringList OQTestSftpServer::arguments() const
{
    // -e: its complaints go to its output, which a failed start reports.
    return { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"),
        folder() + QStringLiteral("/sshd_config") };
}
