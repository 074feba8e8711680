/*
 * Runs a loopback HTTP/1.1 server for tests on a worker object moved to a thread of its own, so
 * the test's thread may block in a client while the server still answers. Each connection's bytes
 * gather in a buffer held by its readyRead handler. Once the headers and the announced body have
 * all arrived, the worker builds a Request, records it, asks the owner for a Reply, writes it and
 * closes the connection. The owner's mutex guards the set reply, the responder and the recorded
 * requests, which both threads reach. Construction, stop() and destruction each block until the
 * worker thread has done its part.
 */
#include "support/OQTestHttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// Lives in the server's thread: the listening socket and the connections.
class OQTestHttpServerWorker final : public QObject {
public:
    explicit OQTestHttpServerWorker(OQTestHttpServer* owner)
        : _owner(owner)
    {
    }

    quint16 listen()
    {
        // Created on the worker thread, since the constructor calls listen() there, and parented
        // to the worker so it dies with it. Port 0 lets the system pick an ephemeral port; a
        // failed listen returns 0, which isListening() reads as false.
        _server = new QTcpServer(this);
        connect(_server, &QTcpServer::newConnection, this, &OQTestHttpServerWorker::accept);
        return _server->listen(QHostAddress::LocalHost, 0) ? _server->serverPort() : 0;
    }

    void stop()
    {
        // Deleting the listener refuses later connections; aborting the sockets, which accept()
        // made children of the worker, then drops those still open, silent ones included.
        delete _server;
        _server = nullptr;
        for (QTcpSocket* socket : findChildren<QTcpSocket*>())
            socket->abort();
    }

private:
    void accept()
    {
        // One newConnection signal may stand for several connections, so every pending one is
        // taken.
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            socket->setParent(this);
            // Shared so that the buffer and the 100-continue flag outlive each readyRead call and
            // stay tied to this one connection.
            auto buffer = std::make_shared<QByteArray>();
            auto continued = std::make_shared<bool>(false);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, continued] {
                buffer->append(socket->readAll());
                serve(socket, *buffer, *continued);
            });
            // The socket is freed once the peer or disconnectFromHost() closes it.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket* socket, const QByteArray& buffer, bool& continued)
    {
        // The whole buffer is parsed again on every readyRead; nothing happens until the blank
        // line ending the headers has arrived.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        OQTestHttpServer::Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // For "POST /up?x=1 HTTP/1.1" the method is POST and the target /up?x=1; lines split on LF
        // are trimmed, which drops the CR.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line with no colon, or one at position 0, is skipped; names are stored lower-cased
            // and values trimmed.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // The flag sends the interim answer once per connection, although the headers are parsed
        // again each time more of the body arrives.
        if (request.headers.value("expect").toLower() == "100-continue" && !continued) {
            continued = true;
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line's CRLF CRLF. With the headers ending at 40 and a Content-Length
        // of 10, the request is complete from 54 bytes on; a missing header counts as length 0.
        if (buffer.size() - headerEnd - 4 < length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // Recorded before the reply is chosen, so a responder calling requests() already sees this
        // request.
        _owner->record(request);
        const OQTestHttpServer::Reply reply = _owner->reply(request);
        // A silent reply writes nothing and leaves the connection open until the client gives up
        // or stop() aborts it.
        if (reply.silent)
            return;
        // The reason phrase is always Answer, and Content-Length is the reply body's size.
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\nContent-Type: "
            + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            answer += name + ": " + value + "\r\n";
        answer += "Connection: close\r\n\r\n" + reply.body;
        socket->write(answer);
        // One request per connection: disconnectFromHost() first writes what is pending, then
        // closes.
        socket->disconnectFromHost();
    }

    OQTestHttpServer* _owner;
    QTcpServer* _server = nullptr;
};

namespace {
// Reads one parameter from a header value split on ';'. For multipart/form-data; boundary="xy" and
// the name boundary it gives xy with the quotes removed. The first match wins, an absent name
// gives an empty array, and the name match is case-sensitive.
QByteArray headerParameter(const QByteArray& header, const QByteArray& name)
{
    for (const QByteArray& piece : header.split(';')) {
        const QByteArray trimmed = piece.trimmed();
        if (trimmed.startsWith(name + '=')) {
            QByteArray value = trimmed.mid(name.size() + 1);
            if (value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// The parts of a multipart body as (name, content) pairs, in order.
QList<std::pair<QString, QByteArray>> multipartParts(const OQTestHttpServer::Request& request)
{
    QList<std::pair<QString, QByteArray>> parts;
    const QByteArray contentType = request.headers.value("content-type");
    if (!contentType.startsWith("multipart/form-data"))
        return parts;
    // Each part starts with "--" and the boundary; the closing delimiter has a further "--" after
    // it, which ends the loop.
    const QByteArray delimiter = "--" + headerParameter(contentType, "boundary");
    qsizetype at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        if (request.body.mid(start, 2) == "--")
            break;
        // The CRLF before the next delimiter belongs to the delimiter, not to the part's content.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        // start + 2 skips the CRLF that ends the delimiter line. For the body --b CRLF
        // Content-Disposition: form-data; name="f" CRLF CRLF hi CRLF --b-- the single part is (f,
        // hi).
        const QByteArray part = request.body.mid(start + 2, next - start - 2);
        const qsizetype headersEnd = part.indexOf("\r\n\r\n");
        QString name;
        for (const QByteArray& line : part.left(headersEnd).split('\n')) {
            if (line.toLower().startsWith("content-disposition:"))
                name = QString::fromUtf8(headerParameter(line.trimmed(), "name"));
        }
        parts.append({ name, part.mid(headersEnd + 4) });
        // Steps past the CRLF so that the next round starts on the delimiter itself.
        at = next + 2;
    }
    return parts;
}
}

QString OQTestHttpServer::Request::path() const
{
    // A placeholder scheme and host let QUrl parse the bare target; "/a%20b?x=1" gives the path
    // "/a b".
    return QUrl::fromEncoded("http://host" + target).path();
}

QUrlQuery OQTestHttpServer::Request::query() const
{
    return QUrlQuery(QUrl::fromEncoded("http://host" + target));
}

QMap<QString, QByteArray> OQTestHttpServer::Request::formFields() const
{
    QMap<QString, QByteArray> fields;
    // A name given twice keeps its last part here, while formFieldNames() lists it twice.
    for (const auto& [name, content] : multipartParts(*this))
        fields.insert(name, content);
    return fields;
}

QStringList OQTestHttpServer::Request::formFieldNames() const
{
    QStringList names;
    for (const auto& part : multipartParts(*this))
        names.append(part.first);
    return names;
}

OQTestHttpServer::OQTestHttpServer()
    : _thread(std::make_unique<QThread>())
    , _worker(new OQTestHttpServerWorker(this))
{
    // The worker is built on the calling thread and then moved. The blocking call runs listen() on
    // the worker thread and waits, so _port is set before the constructor returns.
    _worker->moveToThread(_thread.get());
    _thread->start();
    QMetaObject::invokeMethod(
        _worker, [this] { _port = _worker->listen(); }, Qt::BlockingQueuedConnection);
}

OQTestHttpServer::~OQTestHttpServer()
{
    // The worker and its children, the listener and the sockets, are deleted on the thread they
    // live in before that thread is stopped.
    QMetaObject::invokeMethod(
        _worker, [this] { delete _worker; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

QString OQTestHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

QUrl OQTestHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://%1%2").arg(hostAndPort(), path));
}

void OQTestHttpServer::setReply(const Reply& reply)
{
    QMutexLocker locker(&_mutex);
    _reply = reply;
}

QList<OQTestHttpServer::Request> OQTestHttpServer::requests() const
{
    QMutexLocker locker(&_mutex);
    return _requests;
}

void OQTestHttpServer::stop()
{
    // Returns only after the worker thread has closed the listener and the connections.
    QMetaObject::invokeMethod(
        _worker, [this] { _worker->stop(); }, Qt::BlockingQueuedConnection);
}

void OQTestHttpServer::setResponder(Responder responder)
{
    QMutexLocker locker(&_mutex);
    _responder = std::move(responder);
}

OQTestHttpServer::Reply OQTestHttpServer::reply(const Request& request) const
{
    // The responder is copied under the lock and called outside it, so a responder may itself call
    // setReply(), setResponder() or requests() without locking the mutex twice. With no responder
    // set, the stored reply is returned.
    Responder responder;
    {
        QMutexLocker locker(&_mutex);
        if (!_responder)
            return _reply;
        responder = _responder;
    }
    return responder(request);
}

void OQTestHttpServer::record(const Request& request)
{
    QMutexLocker locker(&_mutex);
    // Called on the worker thread; requests() hands the test's thread a copy.
    _requests.append(request);
}
