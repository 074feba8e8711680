#pragma once

#include "support/OQTestCertificate.h"
#include "support/OQTestServer.h"

// Apache with mod_dav: WebDAV over HTTPS (its own certificate) of a temporary folder, behind basic
// authentication of one user from an htpasswd file made for the test.
class OQTestDavServer final : public OQTestServer {
public:
    static bool isInstalled();
    bool installed() const override { return isInstalled(); }

    QString userName() const override { return QStringLiteral("backup"); }
    QString password() const override { return QStringLiteral("dav-test-secret"); }
    QString caFile() const override { return _certificate.certificateFile; }
    // The served folder: the server's "/".
    QString rootPath() const override { return folder() + QStringLiteral("/root"); }
    QString serverFolder(const QString& relative) const override { return u'/' + relative; }

protected:
    bool prepare() override;
    QString program() const override;
    QStringList arguments() const override;

private:
    OQTestCertificate _certificate;
};
