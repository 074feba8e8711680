/*
 * Runs a loopback TCP relay on one thread. The constructor listens on a port the system picks and
 * starts serve(), which polls a wake pipe, the listener and both ends of every pair, and copies
 * bytes across. accept() opens a server connection for each client. dropKeptConnections() marks
 * the current pairs so that the next bytes from their clients close them with a reset. The pair
 * list is shared with the caller's thread under the mutex, and the destructor stops the loop
 * through the pipe before closing sockets.
 */
#include "support/OQDroppingRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

OQDroppingRelay::OQDroppingRelay(quint16 serverPort)
    : _serverPort(serverPort)
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 lets the system pick a free port, which getsockname then writes back into
    // address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // On any failure _port stays 0 and no thread starts, so the destructor only closes the
    // descriptors that were opened.
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(_listener, 16) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(_wake, O_CLOEXEC) != 0)
        return;
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { serve(); });
}

OQDroppingRelay::~OQDroppingRelay()
{
    if (_thread.joinable()) {
        (void)::write(_wake[1], "x", 1);
        _thread.join();
    }
    for (const Pair& pair : _pairs)
        close(pair, false);
    for (const int fd : { _listener, _wake[0], _wake[1] }) {
        if (fd >= 0)
            ::close(fd);
    }
}

void OQDroppingRelay::dropKeptConnections()
{
    const std::lock_guard lock(_mutex);
    for (Pair& pair : _pairs)
        pair.doomed = true;
}

void OQDroppingRelay::serve()
{
    for (;;) {
        // The watch list is rebuilt each round so that pairs added by accept() or removed below
        // take effect; entries 0 and 1 are always the wake pipe and the listener.
        std::vector<pollfd> watched { { _wake[0], POLLIN, 0 }, { _listener, POLLIN, 0 } };
        {
            const std::lock_guard lock(_mutex);
            for (const Pair& pair : _pairs) {
                watched.push_back({ pair.client, POLLIN, 0 });
                watched.push_back({ pair.server, POLLIN, 0 });
            }
        }
        // A failed poll, such as one interrupted by a signal, just starts the round again.
        if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0)
            continue;
        if (watched[0].revents)
            return;
        if (watched[1].revents)
            accept();
        const std::lock_guard lock(_mutex);
        for (std::size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            const auto pair = std::find_if(_pairs.begin(), _pairs.end(),
                [&](const Pair& p) { return p.client == watched[i].fd || p.server == watched[i].fd; });
            // The pair may already have been closed earlier in this round through its other
            // socket.
            if (pair == _pairs.end())
                continue;
            const bool fromClient = pair->client == watched[i].fd;
            // A lost connection: whatever the client says now is met with a reset.
            if ((fromClient && pair->doomed) || !pass(watched[i].fd, fromClient ? pair->server : pair->client)) {
                close(*pair, fromClient && pair->doomed);
                _pairs.erase(pair);
            }
        }
    }
}

void OQDroppingRelay::accept()
{
    // The client is kept and counted only if the server accepts a connection too; otherwise both
    // sockets are closed and nothing is added.
    const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(_serverPort);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    ++_accepted;
    const std::lock_guard lock(_mutex);
    _pairs.push_back({ client, server, false });
}

bool OQDroppingRelay::pass(int from, int to)
{
    char buffer[64 * 1024];
    const ssize_t read = ::recv(from, buffer, sizeof buffer, 0);
    // Zero means the peer closed and a negative value is an error; either one ends the pair.
    if (read <= 0)
        return false;
    for (ssize_t sent = 0; sent < read;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process; the loop covers partial writes.
        const ssize_t written = ::send(to, buffer + sent, std::size_t(read - sent), MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        sent += written;
    }
    return true;
}

void OQDroppingRelay::close(const Pair& pair, bool reset)
{
    if (reset) {
        // Closing with a zero linger sends a reset, as a peer that is gone does.
        const linger abrupt { 1, 0 };
        ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    ::close(pair.client);
    ::close(pair.server);
}
