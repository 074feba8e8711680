/*
 * Prepares and describes the Apache WebDAV test server. `prepare` writes into the server's folder
 * a certificate, an htpasswd file with the one user, the root and lock folders, and httpd.conf.
 * `program` and `arguments` start apache2 in the foreground on that configuration. A failing step
 * stops preparation and records a reason.
 */
#include "support/OQTestDavServer.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString programPath = QStringLiteral("/usr/sbin/apache2");
const QString modules = QStringLiteral("/usr/lib/apache2/modules");

} // namespace

bool OQTestDavServer::isInstalled()
{
    // mod_dav_fs is the module checked to show that the module folder holds what the configuration
    // loads.
    return QFileInfo(programPath).isExecutable() && QFileInfo::exists(modules + QStringLiteral("/mod_dav_fs.so"));
}

bool OQTestDavServer::prepare()
{
    const QString base = folder();
    _certificate = OQTestCertificate::makeIn(base);
    QString configuration = QStringLiteral(R"(ServerRoot %1
ServerName 127.0.0.1
Listen 127.0.0.1:%2
PidFile %1/httpd.pid
ErrorLog %1/error.log
LogLevel warn
)")
                                .arg(base)
                                .arg(port());
    // Each name is loaded from mod_<name>.so as <name>_module; e.g. dav_fs gives "LoadModule
    // dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so".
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
                         .arg(base, _certificate.certificateFile, _certificate.keyFile, rootPath());
    // Any text from openssl or htpasswd ends preparation. With -i, htpasswd reads the password
    // from standard input; -c creates the file and -B stores a bcrypt hash.
    const QString error = _certificate.error
        + OQTestServerProcess::runTool(QStringLiteral("htpasswd"),
            { QStringLiteral("-icB"), base + QStringLiteral("/htpasswd"), userName() }, password().toUtf8());
    if (!error.isEmpty() || !QDir().mkpath(rootPath()) || !QDir().mkpath(base + QStringLiteral("/locks"))
        || !OQTestServerProcess::writeText(base + QStringLiteral("/httpd.conf"), configuration)) {
        setReason(QStringLiteral("Cannot prepare apache2: ") + error);
        return false;
    }
    OQTestServerProcess::handOver(base);
    return true;
}

QString OQTestDavServer::program() const
{
    return programPath;
}

QStringList OQTestDavServer::arguments() const
{
    return { QStringLiteral("-f"), folder() + QStringLiteral("/httpd.conf"), QStringLiteral("-DFOREGROUND") };
}
