#include "ostreld/photos/OQAuthorizationCallback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& text)
{
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ostrel Quorvane</title></head>"
                            "<body><p>"
        + text + "</p></body></html>";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    socket->disconnectFromHost();
}

} // namespace

OQAuthorizationCallback::OQAuthorizationCallback(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, &OQAuthorizationCallback::accept);
    _giveUp.setSingleShot(true);
    connect(&_giveUp, &QTimer::timeout, _server, &QTcpServer::close);
}

OQAuthorizationCallback::~OQAuthorizationCallback() = default;

bool OQAuthorizationCallback::listen()
{
    if (!_server->listen(QHostAddress::LocalHost, 0))
        return false;
    _giveUp.start(std::chrono::minutes(minutesToWait));
    return true;
}

QUrl OQAuthorizationCallback::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/authorized").arg(_server->serverPort()));
}

void OQAuthorizationCallback::accept()
{
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void OQAuthorizationCallback::read(QTcpSocket* socket)
{
    // Only the request line matters; it comes first.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumRequestBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> requestLine = socket->readLine(maximumRequestBytes).trimmed().split(' ');
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine.value(1));
    const QUrlQuery query(target);
    const QByteArray token = query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded).toUtf8();
    const QByteArray verifier = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded).toUtf8();
    if (requestLine.value(0) != "GET" || target.path() != QLatin1String("/authorized") || _requestToken.isEmpty()
        || token != _requestToken || verifier.isEmpty() || verifier.size() > 256 || !_verifier.isEmpty()) {
        answer(socket, "400 Bad Request", "This is not the authorisation Ostrel Quorvane is waiting for.");
        return;
    }
    _verifier = verifier;
    answer(socket, "200 OK", "Ostrel Quorvane may now upload your photos. You can close this window.");
    _server->close();
    _giveUp.stop();
}
