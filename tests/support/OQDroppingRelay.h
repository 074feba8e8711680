#pragma once

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a server, on a thread of its own, that can lose the connections it
// carries the way a server that restarted loses them: dropKeptConnections() marks every connection open at
// that moment, and the next bytes its client sends are answered with a reset instead of reaching the
// server. The client sees nothing until it speaks, so that a connection it kept looks alive when it is
// picked up again. Connections made afterwards are carried as usual.
class OQDroppingRelay final {
public:
    explicit OQDroppingRelay(quint16 serverPort);
    ~OQDroppingRelay();
    OQDroppingRelay(const OQDroppingRelay&) = delete;
    OQDroppingRelay& operator=(const OQDroppingRelay&) = delete;

    // 0 when the relay could not listen.
    quint16 port() const { return _port; }
    void dropKeptConnections();
    // Connections the relay has accepted so far.
    int accepted() const { return _accepted; }

private:
    struct Pair {
        int client;
        int server;
        bool doomed;
    };

    void serve();
    void accept();
    // Passes what `from` has on to `to`; false when the pair is done.
    static bool pass(int from, int to);
    static void close(const Pair& pair, bool reset);

    quint16 _serverPort;
    quint16 _port = 0;
    int _listener = -1;
    int _wake[2] = { -1, -1 };
    std::mutex _mutex;
    std::vector<Pair> _pairs;
    std::atomic<int> _accepted { 0 };
    std::thread _thread;
};
