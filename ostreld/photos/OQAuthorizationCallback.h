#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// The address Flickr sends the user's browser back to once the user has authorised the application: a
// listener on 127.0.0.1 with a port of its own, which takes one request carrying the expected request
// token and its verifier, answers the browser a short page, and stops listening. Requests for another
// token, or malformed ones, are answered 400 and change nothing. It gives up after a while. Main thread.
class OQAuthorizationCallback final : public QObject {
    Q_OBJECT
public:
    explicit OQAuthorizationCallback(QObject* parent = nullptr);
    ~OQAuthorizationCallback() override;

    // False when no port could be had.
    bool listen();
    QUrl url() const;
    void expectToken(const QByteArray& requestToken) { _requestToken = requestToken; }
    // Empty until the browser came back.
    const QByteArray& verifier() const { return _verifier; }

    static constexpr qsizetype maximumRequestBytes = 8 * 1024;
    static constexpr int minutesToWait = 30;

private:
    void accept();
    void read(QTcpSocket* socket);

    QTcpServer* _server;
    QTimer _giveUp;
    QByteArray _requestToken;
    QByteArray _verifier;
};
