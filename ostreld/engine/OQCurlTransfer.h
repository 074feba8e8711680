#pragma once

#include "ostreld/engine/OQRemoteSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;
typedef void CURL;
typedef void CURLM;

// One libcurl easy handle speaking to one server, for the calling thread. Each request runs to its end
// (or its failure) before perform() returns; the connection stays open between requests, so that a run of
// small requests pays for one login and one handshake. A request that finds that kept connection lost
// (the server restarted, or dropped it) is sent once more at once on a new one.
//
// What is the same for every request lives here: only the server's protocol is spoken and redirects are
// never followed, certificates are always verified (against the system's authorities and the service's
// extra one), SSH host keys are checked against the service's known_hosts, a connection that does not
// come up or stalls is given up, and every answer is capped. Failures of the exchange itself raise
// OQException named after OQStoreErrors: DestinationGone for a lost or absent server, DestinationFull
// for a full disk or quota, DestinationError for the rest. HTTP statuses are the caller's to read.
class OQCurlTransfer final {
public:
    enum class Protocol { Ftp, Ftps, Sftp, Http, Https };

    struct Request {
        QByteArray url;
        // A method other than the protocol's default (PROPFIND, MKCOL, MOVE, DELETE...).
        QByteArray method;
        QList<QByteArray> headers;
        // Commands sent before the transfer (FTP and SFTP).
        QList<QByteArray> quote;
        // Only the commands, no transfer.
        bool noBody = false;
        // "first-last" bytes of the answer.
        QByteArray range;
        // The request body sent with `method` (a PROPFIND's question).
        QByteArray fields;
        // Uploaded as the file's new content when set.
        QIODevice* upload = nullptr;
        // Where the answer's body goes; kept in Response::body when null.
        QIODevice* download = nullptr;
        // The largest answer taken: a longer one (or one announced as longer) ends the request, refused.
        qint64 maximumBytes = qint64(1) << 20;
        // A missing file or a failed command (of `quote`) is answered in Response::refusal, not raised.
        bool answerRefusals = false;
    };

    enum class Refusal { None, Missing, CommandFailed };

    struct Response {
        long status = 0;
        QByteArray body;
        // The header lines of the answer (for SFTP, what a statvfs command printed).
        QList<QByteArray> headers;
        Refusal refusal = Refusal::None;

        // The value of the header `name` (case-insensitive), or nothing.
        QByteArray header(const QByteArray& name) const;
    };

    OQCurlTransfer(
        Protocol protocol, const OQRemoteSettings& settings, const QString& userName, const QString& password);
    ~OQCurlTransfer();
    OQCurlTransfer(const OQCurlTransfer&) = delete;
    OQCurlTransfer& operator=(const OQCurlTransfer&) = delete;

    Protocol protocol() const { return _protocol; }
    Response perform(const Request& request);

    // Raises the exception an HTTP status other than success stands for: 507 full, 502/503/504 gone,
    // the rest (401, 403, 404...) refused.
    [[noreturn]] static void raiseForStatus(long status, const QString& what);

private:
    void prepare(const Request& request);
    // Runs the prepared request to its end; libcurl's result.
    int run();

    Protocol _protocol;
    OQRemoteSettings _settings;
    QByteArray _userName;
    QByteArray _password;
    CURL* _curl;
    // Keeps the connections between requests.
    CURLM* _multi;
    // Whether the last request was answered, so that its connection is likely kept for the next one.
    bool _kept = false;
    // The socket of the newest connection while libcurl keeps it open; -1 (CURL_SOCKET_BAD) otherwise.
    int _socket = -1;
};
