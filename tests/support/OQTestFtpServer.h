#pragma once

#include "support/OQTestCertificate.h"
#include "support/OQTestServerProcess.h"

#include <QTemporaryDir>

// vsftpd on 127.0.0.1 with an ephemeral port, serving plain FTP and explicit FTPS (its own certificate)
// from a temporary folder. It knows one login, "anonymous" with the password the test reads from
// password(): vsftpd runs as an ordinary user only without local accounts, and takes the anonymous
// password from a list of its own. start() may follow stop(), on the same port.
class OQTestFtpServer final {
public:
    OQTestFtpServer();

    static bool isInstalled();
    // False, with reason(), when it could not start.
    bool start();
    void stop() { _process.stop(); }
    QString reason() const { return _reason; }

    QString hostAndPort() const;
    QString userName() const { return QStringLiteral("anonymous"); }
    QString password() const { return QStringLiteral("ftp-test-secret"); }
    QString caFile() const { return _certificate.certificateFile; }
    // The login folder, on this computer.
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
