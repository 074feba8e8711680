/*
 * Catches the browser's return from Flickr's authorisation page on a loopback port. `listen` opens
 * the server and starts the give-up timer, and `url` names the callback address to hand to Flickr.
 * `expectToken` must be called before the browser comes back. `accept` takes every connection and
 * reads its request line in `read`, which answers each with a page. Only the first request
 * carrying the expected token and a verifier sets `_verifier`, after which the server closes and
 * the timer stops.
 */
#include "ostreld/photos/OQAuthorizationCallback.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

// A small page in the look of the desktop's own dialogs: the texts are translated, and escaped since a
// translation is text, not markup.
QByteArray page(const QString& heading, const QString& text)
{
    // Built once; only the heading and text vary between pages.
    static const QByteArray style
        = "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
          "background:#f6f5f4;color:#2e3436;font-family:Cantarell,'Noto Sans','DejaVu Sans',sans-serif}"
          "main{max-width:28em;margin:2em;padding:2em 2.5em;background:#fff;border-radius:12px;"
          "box-shadow:0 1px 4px rgba(0,0,0,.15);text-align:center}"
          "h1{font-size:1.3em;margin:0 0 .6em}p{margin:0;line-height:1.5}"
          "@media(prefers-color-scheme:dark){body{background:#242424;color:#fff}main{background:#303030}}";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width\"><title>"
        + QStringLiteral("Ostrel Quorvane").toHtmlEscaped().toUtf8() + "</title><style>" + style
        + "</style></head><body><main><h1>" + heading.toHtmlEscaped().toUtf8() + "</h1><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></main></body></html>";
}

void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& body)
{
    // Content-Length counts the bytes of the UTF-8 body. After "Connection: close",
    // `disconnectFromHost` closes the socket once the pending bytes are written.
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace

OQAuthorizationCallback::OQAuthorizationCallback(QObject* parent)
    : QObject(parent)
    , _server(new QTcpServer(this))
{
    // The server is a child of this object, so it goes with it.
    connect(_server, &QTcpServer::newConnection, this, &OQAuthorizationCallback::accept);
    _giveUp.setSingleShot(true);
    // When the timer fires the server stops taking connections, and the verifier stays empty.
    connect(&_giveUp, &QTimer::timeout, _server, &QTcpServer::close);
}

OQAuthorizationCallback::~OQAuthorizationCallback() = default;

bool OQAuthorizationCallback::listen()
{
    // Port 0 lets the system pick a free port, and LocalHost keeps the listener to the loopback
    // interface. The timer starts only once listening succeeds.
    if (!_server->listen(QHostAddress::LocalHost, 0))
        return false;
    _giveUp.start(std::chrono::minutes(minutesToWait));
    return true;
}

QUrl OQAuthorizationCallback::url() const
{
    // The port is known only after a successful `listen`.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/authorized").arg(_server->serverPort()));
}

void OQAuthorizationCallback::accept()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // Each socket is parented to this object and deletes itself once the peer disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void OQAuthorizationCallback::read(QTcpSocket* socket)
{
    // Only the request line matters; it comes first.
    if (!socket->canReadLine()) {
        // A request line longer than `maximumRequestBytes` without a line end is cut off rather
        // than buffered.
        if (socket->bytesAvailable() > maximumRequestBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> requestLine = socket->readLine(maximumRequestBytes).trimmed().split(' ');
    // After the first line the socket is no longer read, so each connection gets exactly one
    // answer.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // "GET /authorized?oauth_token=t&oauth_verifier=v HTTP/1.1" splits into three parts, and the
    // second is resolved against the loopback address. A missing part reads as empty and fails the
    // checks below.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine.value(1));
    const QUrlQuery query(target);
    const QByteArray token = query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded).toUtf8();
    const QByteArray verifier = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded).toUtf8();
    // A 400 answer is given for a wrong method or path, when no token is expected, for a token
    // mismatch, for an empty verifier or one over 256 bytes, or once a verifier is already taken.
    // So a later request never replaces the first verifier.
    if (requestLine.value(0) != "GET" || target.path() != QLatin1String("/authorized") || _requestToken.isEmpty()
        || token != _requestToken || verifier.isEmpty() || verifier.size() > 256 || !_verifier.isEmpty()) {
        answer(socket, "400 Bad Request",
            page(tr("Nothing to authorise"), tr("This is not the authorisation Ostrel Quorvane is waiting for.")));
        return;
    }
    _verifier = verifier;
    answer(socket, "200 OK",
        page(tr("Flickr account authorised"),
            tr("Ostrel Quorvane may now upload your photos. You can close this window.")));
    // Closing stops new connections only; the answer already queued on this socket is still sent.
    _server->close();
    _giveUp.stop();
}
