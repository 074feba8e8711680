#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

// An HTTP server for answers no honest server gives: once a request has come in whole, its connection
// gets the raw bytes set (status line, headers and body exactly as given, however wrong) and is closed.
// An empty answer keeps the connection open without a word. It serves from a thread of its own on
// 127.0.0.1 with an ephemeral port, one connection at a time, until it goes.
class OQTestRawHttpServer final {
public:
    OQTestRawHttpServer();
    ~OQTestRawHttpServer();
    OQTestRawHttpServer(const OQTestRawHttpServer&) = delete;
    OQTestRawHttpServer& operator=(const OQTestRawHttpServer&) = delete;

    QString hostAndPort() const;
    void setAnswer(const QByteArray& answer);
    // An answer of `status` with the headers given (lines ending in "\r\n") and `body`, its length
    // announced as `announcedLength` (the body's own when negative).
    static QByteArray answer(
        int status, const QByteArray& headers, const QByteArray& body, qint64 announcedLength = -1);
    int requestCount() const { return _requests; }

private:
    void serve();
    bool readRequest(int connection);

    int _listener = -1;
    quint16 _port = 0;
    mutable std::mutex _mutex;
    QByteArray _answer;
    std::atomic<int> _requests = 0;
    std::atomic<bool> _stopping = false;
    std::thread _thread;
};
