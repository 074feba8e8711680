#pragma once

#include "support/OQTestCertificate.h"
#include "support/OQTestServer.h"

// vsftpd serving plain FTP and explicit FTPS (its own certificate) from a temporary folder. It knows one
// login, "anonymous" with the password the test reads from password(): vsftpd runs as an ordinary user
// only without local accounts, and takes the anonymous password from a list of its own.
class OQTestFtpServer final : public OQTestServer {
public:
    static bool isInstalled();
    bool installed() const override { return isInstalled(); }

    QString userName() const override { return QStringLiteral("anonymous"); }
    QString password() const override { return QStringLiteral("ftp-test-secret"); }
    QString caFile() const override { return _certificate.certificateFile; }
    // The login folder.
    QString rootPath() const override { return folder() + QStringLiteral("/root"); }
    QString serverFolder(const QString& relative) const override { return relative; }
    // How many times a client logged in since the server was first started.
    int logins() const;

protected:
    bool prepare() override;
    QString program() const override;
    QStringList arguments() const override;

private:
    OQTestCertificate _certificate;
};
