#include "support/OQTestDavServer.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString program = QStringLiteral("/usr/sbin/apache2");
const QString modules = QStringLiteral("/usr/lib/apache2/modules");

} // namespace

OQTestDavServer::OQTestDavServer()
    : _port(OQTestServerProcess::freePort())
{
}

bool OQTestDavServer::isInstalled()
{
    return QFileInfo(program).isExecutable() && QFileInfo::exists(modules + QStringLiteral("/mod_dav_fs.so"));
}

QString OQTestDavServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

bool OQTestDavServer::prepare()
{
    const QString folder = _dir.path();
    _certificate = OQTestCertificate::makeIn(folder);
    QString configuration = QStringLiteral(R"(ServerRoot %1
ServerName 127.0.0.1
Listen 127.0.0.1:%2
PidFile %1/httpd.pid
ErrorLog %1/error.log
LogLevel warn
)")
                                .arg(folder)
                                .arg(_port);
    for (const char* module : { "mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
             "dav", "dav_fs", "ssl", "socache_shmcb" }) {
        configuration += QStringLiteral("LoadModule %1_module %2/mod_%1.so\n").arg(QLatin1String(module), modules);
    }
    configuration += QStringLiteral(R"(SSLEngine on
SSLCertificateFile %2
SSLCertificateKeyFile %3
SSLSessionCache shmcb:%1/ssl_cache(512000)
DavLockDB %1/locks/lock
DocumentRoot %4
<Directory %4>
  Dav On
  AuthType Basic
  AuthName "backups"
  AuthUserFile %1/htpasswd
  Require valid-user
</Directory>
)")
                         .arg(folder, _certificate.certificateFile, _certificate.keyFile, rootPath());
    const QString error = _certificate.error
        + OQTestServerProcess::runTool(QStringLiteral("htpasswd"),
            { QStringLiteral("-icB"), folder + QStringLiteral("/htpasswd"), userName() }, password().toUtf8());
    if (!error.isEmpty() || !QDir().mkpath(rootPath()) || !QDir().mkpath(folder + QStringLiteral("/locks"))
        || !OQTestServerProcess::writeText(folder + QStringLiteral("/httpd.conf"), configuration)) {
        _reason = QStringLiteral("Cannot prepare apache2: ") + error;
        return false;
    }
    OQTestServerProcess::handOver(folder);
    return true;
}

bool OQTestDavServer::start()
{
    if (!_prepared && !(_prepared = prepare()))
        return false;
    if (!_process.start(program,
            { QStringLiteral("-f"), _dir.path() + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND") },
            _port)) {
        _reason = QStringLiteral("apache2 did not start: ") + _process.output();
        return false;
    }
    return true;
}
