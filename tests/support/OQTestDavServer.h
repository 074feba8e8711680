#pragma once

#include "support/OQTestCertificate.h"
#include "support/OQTestServerProcess.h"

#include <QTemporaryDir>

// Apache with mod_dav on 127.0.0.1 with an ephemeral port: WebDAV over HTTPS (its own certificate) of a
// temporary folder, behind basic authentication of one user from an htpasswd file made for the test.
// start() may follow stop(), on the same port.
class OQTestDavServer final {
public:
    OQTestDavServer();

    static bool isInstalled();
    // False, with reason(), when it could not start.
    bool start();
    void stop() { _process.stop(); }
    QString reason() const { return _reason; }

    QString hostAndPort() const;
    QString userName() const { return QStringLiteral("backup"); }
    QString password() const { return QStringLiteral("dav-test-secret"); }
    QString caFile() const { return _certificate.certificateFile; }
    // The served folder, on this computer; the server's "/".
    QString rootPath() const { return _dir.path() + QStringLiteral("/root"); }

private:
    bool prepare();

    QTemporaryDir _dir;
    bool _prepared = false;
    quint16 _port;
    OQTestCertificate _certificate;
    OQTestServerProcess _process;
    QString _reason;
};
