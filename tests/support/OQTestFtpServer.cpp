/*
 * Prepares and describes the vsftpd test server. `prepare` makes the certificate, the anonymous
 * root, a password list holding the one password, and vsftpd.conf. `program` and `arguments` run
 * vsftpd on that file. `logins` counts successful logins recorded in vsftpd's log.
 */
#include "support/OQTestFtpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString programPath = QStringLiteral("/usr/sbin/vsftpd");

} // namespace

bool OQTestFtpServer::isInstalled()
{
    return QFileInfo(programPath).isExecutable();
}

bool OQTestFtpServer::prepare()
{
    const QString base = folder();
    _certificate = OQTestCertificate::makeIn(base);
    // With secure_email_list_enable, an anonymous login must give a password listed in
    // email_password_file, which is how the test's password is checked. background=NO keeps vsftpd
    // in the foreground as a child of the test.
    const QString configuration = QStringLiteral(R"(listen=YES
listen_address=127.0.0.1
listen_port=%1
background=NO
run_as_launching_user=YES
seccomp_sandbox=NO
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_root=%2
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
secure_email_list_enable=YES
email_password_file=%3/passwords
pasv_enable=YES
pasv_address=127.0.0.1
xferlog_enable=YES
vsftpd_log_file=%3/vsftpd.log
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
ssl_ciphers=HIGH
rsa_cert_file=%4
rsa_private_key_file=%5
)")
                                      .arg(port())
                                      .arg(rootPath(), base, _certificate.certificateFile, _certificate.keyFile);
    if (!_certificate.error.isEmpty() || !QDir().mkpath(rootPath())
        || !OQTestServerProcess::writeText(base + QStringLiteral("/passwords"), password() + u'\n')
        || !OQTestServerProcess::writeText(base + QStringLiteral("/vsftpd.conf"), configuration)) {
        setReason(QStringLiteral("Cannot prepare vsftpd: ") + _certificate.error);
        return false;
    }
    OQTestServerProcess::handOver(base);
    return true;
}

int OQTestFtpServer::logins() const
{
    QFile log(folder() + QStringLiteral("/vsftpd.log"));
    // Counts the "OK LOGIN" entries vsftpd writes to its log. The log is kept across restarts, and
    // a log that is missing gives 0.
    return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("] OK LOGIN: ")) : 0;
}

QString OQTestFtpServer::program() const
{
    return programPath;
}

QStringList OQTestFtpServer::arguments() const
{
    return { folder() + QStringLiteral("/vsftpd.conf") };
}
