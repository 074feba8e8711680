/*
 * Starts the server program, setting reason() on each failure: not installed, preparation failed,
 * or the process never listened. prepare() runs until it succeeds once, so a start after stop()
 * reuses the folder and port.
 */
#include "support/OQTestServer.h"

#include <QFileInfo>

OQTestServer::OQTestServer()
    : _port(OQTestServerProcess::freePort())
{
}

QString OQTestServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

bool OQTestServer::start()
{
    const QString name = QFileInfo(program()).fileName();
    if (!installed()) {
        _reason = QStringLiteral("%1 is not installed").arg(name);
        return false;
    }
    if (!_prepared && !(_prepared = prepare()))
        return false;
    if (!_process.start(program(), arguments(), _port)) {
        _reason = QStringLiteral("%1 did not start: %2").arg(name, _process.output());
        return false;
    }
    return true;
}
