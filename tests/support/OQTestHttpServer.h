#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

class QThread;
class OQTestHttpServerWorker;

// A small HTTP/1.1 server for tests on 127.0.0.1 with an ephemeral port. It serves from a thread of its
// own, so that a client that blocks the test's thread still gets its answer. It records every request and
// answers each with the reply set, or, when the reply is silent, keeps the connection open without a word
// (a server that never answers). stop() closes it: later connections are refused.
class OQTestHttpServer final {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        // Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;

        QString path() const;
        QUrlQuery query() const;
        // The parts of a multipart/form-data body by name; empty for any other body.
        QMap<QString, QByteArray> formFields() const;
        // The names of those parts in the order they came.
        QStringList formFieldNames() const;
    };

    struct Reply {
        int status = 200;
        QByteArray contentType = "text/xml";
        QByteArray body;
        bool silent = false;
        // Further header lines ("Location", ...).
        QList<std::pair<QByteArray, QByteArray>> headers {};
    };
    // Answers each request on the server's thread, in place of the reply set.
    using Responder = std::function<Reply(const Request&)>;

    OQTestHttpServer();
    ~OQTestHttpServer();
    OQTestHttpServer(const OQTestHttpServer&) = delete;
    OQTestHttpServer& operator=(const OQTestHttpServer&) = delete;

    bool isListening() const { return _port != 0; }
    quint16 port() const { return _port; }
    // "127.0.0.1:<port>"
    QString hostAndPort() const;
    QUrl url(const QString& path) const;

    void setReply(const Reply& reply);
    void setResponder(Responder responder);
    QList<Request> requests() const;
    void stop();

private:
    friend class OQTestHttpServerWorker;
    Reply reply(const Request& request) const;
    void record(const Request& request);

    mutable QMutex _mutex;
    Reply _reply;
    Responder _responder;
    QList<Request> _requests;
    std::unique_ptr<QThread> _thread;
    OQTestHttpServerWorker* _worker;
    quint16 _port = 0;
};
