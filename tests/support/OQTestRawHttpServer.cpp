#include "support/OQTestRawHttpServer.h"

#include <QList>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for `fd` to be readable, a tenth of a second at a time, while the server lives.
bool readable(int fd, const std::atomic<bool>& stopping)
{
    pollfd waited { fd, POLLIN, 0 };
    while (!stopping) {
        // The 100 ms timeout lets the loop see the stop flag; an interrupted poll is tried again,
        // and any other error ends the wait.
        const int ready = ::poll(&waited, 1, 100);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

OQTestRawHttpServer::OQTestRawHttpServer()
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // The address's port stays 0 so the system chooses one; getsockname() then reads the chosen
    // port back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listener, 8) != 0
        || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("The raw HTTP server cannot listen");
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
}

OQTestRawHttpServer::~OQTestRawHttpServer()
{
    // Set before the join so that serve() and any read in progress leave their wait.
    _stopping = true;
    _thread.join();
    ::close(_listener);
}

QString OQTestRawHttpServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

void OQTestRawHttpServer::setAnswer(const QByteArray& answer)
{
    const std::lock_guard lock(_mutex);
    _answer = answer;
}

QByteArray OQTestRawHttpServer::answer(
    int status, const QByteArray& headers, const QByteArray& body, qint64 announcedLength)
{
    // answer(200, "X: y" CRLF, "abc", 10) gives the status line, Connection: close,
    // Content-Length: 10, X: y, a blank line and abc, which is seven bytes fewer than announced.
    return "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(announcedLength < 0 ? body.size() : announcedLength) + "\r\n" + headers + "\r\n" + body;
}

bool OQTestRawHttpServer::readRequest(int connection)
{
    QByteArray received;
    qsizetype end = -1;
    qint64 bodyLength = 0;
    // Reads until the blank line after the headers has come and the announced body follows it;
    // false on stop, on a read error or when the peer closes first.
    while (end < 0 || received.size() < end + 4 + bodyLength) {
        char buffer[8192];
        if (!readable(connection, _stopping))
            return false;
        const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        received.append(buffer, count);
        // The headers are scanned once, when the blank line first appears; Content-Length and
        // Expect are matched in lower case.
        if (end < 0 && (end = received.indexOf("\r\n\r\n")) >= 0) {
            for (const QByteArray& line : received.left(end).split('\n')) {
                const QByteArray lower = line.trimmed().toLower();
                if (lower.startsWith("content-length:"))
                    bodyLength = lower.mid(15).trimmed().toLongLong();
                // The client waits for a word before it sends the body.
                if (lower == "expect: 100-continue")
                    ::send(connection, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
            }
        }
    }
    return true;
}

void OQTestRawHttpServer::serve()
{
    QList<int> silent;
    while (readable(_listener, _stopping)) {
        const int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        if (!readRequest(connection)) {
            ::close(connection);
            continue;
        }
        // Only requests read whole are counted.
        ++_requests;
        QByteArray answer;
        {
            const std::lock_guard lock(_mutex);
            // Copied under the lock, so setAnswer() may change it from the test's thread
            // meanwhile.
            answer = _answer;
        }
        if (answer.isEmpty()) {
            silent.append(connection);
            continue;
        }
        // send() may take only part of the bytes, so it is repeated from where it stopped;
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE.
        for (qsizetype sent = 0; sent < answer.size();) {
            const ssize_t count
                = ::send(connection, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
            if (count <= 0)
                break;
            sent += count;
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
    // Parked connections stay open until serving ends.
    for (const int connection : silent)
        ::close(connection);
}
