#pragma once

#include "support/OQTestServerProcess.h"

#include <QTemporaryDir>

// OpenSSH's sshd on 127.0.0.1 with an ephemeral port, its own configuration, host key and one user key,
// serving SFTP only, to the user it runs as only (OQTestServerProcess::serverUserName()), with that key
// only. start() may follow stop(), on the same port.
//
// It runs with PAM: without it, sshd refuses every account whose password is locked, and the accounts
// tests run as (system users, build users) often have no password at all.
class OQTestSftpServer final {
public:
    OQTestSftpServer();

    static bool isInstalled();
    // False, with reason(), when it could not start.
    bool start();
    void stop() { _process.stop(); }
    QString reason() const { return _reason; }

    QString hostAndPort() const;
    QString userName() const { return OQTestServerProcess::serverUserName(); }
    // The private key the server accepts.
    QString identityFile() const { return _dir.path() + QStringLiteral("/client_key"); }
    // Another key, which it does not.
    QString strangerIdentityFile() const { return _dir.path() + QStringLiteral("/stranger_key"); }
    // The known_hosts line of the server's host key.
    QString knownHostsLine() const;
    // A folder the user may write in, on this computer and on the server alike.
    QString storePath() const { return _dir.path() + QStringLiteral("/store"); }

private:
    bool prepare();

    QTemporaryDir _dir;
    bool _prepared = false;
    quint16 _port;
    OQTestServerProcess _process;
    QString _reason;
};
