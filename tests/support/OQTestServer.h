#pragma once

#include "support/OQTestServerProcess.h"

#include <QStringList>
#include <QTemporaryDir>

// A server program the tests start on 127.0.0.1 with an ephemeral port, configured in a temporary folder
// of its own, which also holds what it serves. start() may follow stop(), on the same port.
class OQTestServer {
public:
    virtual ~OQTestServer() = default;
    OQTestServer(const OQTestServer&) = delete;
    OQTestServer& operator=(const OQTestServer&) = delete;

    // Whether the program is on this computer.
    virtual bool installed() const = 0;
    // False, with reason(), when it could not start.
    bool start();
    void stop() { _process.stop(); }
    QString reason() const { return _reason; }

    QString hostAndPort() const;
    virtual QString userName() const = 0;
    // Empty when the server takes a key instead (identityFile()).
    virtual QString password() const { return {}; }
    // The private key the server takes; empty when it takes a password.
    virtual QString identityFile() const { return {}; }
    // The certificate of its TLS; empty when it speaks none of its own.
    virtual QString caFile() const { return {}; }
    // A folder the server's user may write in, on this computer.
    virtual QString rootPath() const = 0;
    // The folder `relative` (to rootPath()) as a destination's folder names it on the server.
    virtual QString serverFolder(const QString& relative) const = 0;

protected:
    OQTestServer();

    // Writes what the program needs into folder(); false with setReason() when it cannot.
    virtual bool prepare() = 0;
    // The program and its arguments.
    virtual QString program() const = 0;
    virtual QStringList arguments() const = 0;

    QString folder() const { return _dir.path(); }
    quint16 port() const { return _port; }
    void setReason(const QString& reason) { _reason = reason; }

private:
    QTemporaryDir _dir;
    bool _prepared = false;
    quint16 _port;
    OQTestServerProcess _process;
    QString _reason;
};
