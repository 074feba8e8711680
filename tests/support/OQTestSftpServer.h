#pragma once

#include "support/OQTestServer.h"

// OpenSSH's sshd with its own configuration, host key and one user key, serving SFTP only, to the user it
// runs as only (OQTestServerProcess::serverUserName()), with that key only.
//
// It runs with PAM: without it, sshd refuses every account whose password is locked, and the accounts
// tests run as (system users, build users) often have no password at all.
class OQTestSftpServer final : public OQTestServer {
public:
    static bool isInstalled();
    bool installed() const override { return isInstalled(); }

    QString userName() const override { return OQTestServerProcess::serverUserName(); }
    QString identityFile() const override { return folder() + QStringLiteral("/client_key"); }
    // Another key, which it does not take.
    QString strangerIdentityFile() const { return folder() + QStringLiteral("/stranger_key"); }
    // The known_hosts line of the server's host key.
    QString knownHostsLine() const;
    // Takes the key of this authorized_keys line as well.
    bool authorize(const QString& publicKeyLine) const;
    // Stops, makes itself a new host key, and starts again on the same port.
    bool renewHostKey();
    // The same path on this computer and on the server.
    QString rootPath() const override { return folder() + QStringLiteral("/store"); }
    QString serverFolder(const QString& relative) const override { return rootPath() + u'/' + relative; }

protected:
    bool prepare() override;
    QString program() const override;
    QStringList arguments() const override;
};
