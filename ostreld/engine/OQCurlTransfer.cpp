#include "ostreld/engine/OQCurlTransfer.h"

#include "kit/core/OQLogger.h"
#include "ostreld/engine/OQKnownHosts.h"
#include "ostreld/engine/OQStoreErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QUrl>
#include <cerrno>
#include <curl/curl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The longest a request waits without driving libcurl. Before a data connection of FTP is made,
// and while the TLS handshake of one waits for the server's answer to the transfer command, libcurl
// watches no socket that wakes it, and sleeps its whole poll bound (a second) at each such step:
// up to several seconds per FTPS request, against milliseconds of actual work on a near server.
constexpr int longestPollMilliseconds = 10;

// Header lines beyond these are dropped: an answer's headers are a few lines, never a body.
constexpr qsizetype maximumHeaderLines = 200;
constexpr qsizetype maximumHeaderBytes = 8192;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist slistOf(const QList<QByteArray>& lines)
{
    Slist list;
    for (const QByteArray& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.constData());
        if (!grown)
            throw std::bad_alloc();
        list.release();
        list.reset(grown);
    }
    return list;
}

// What one request collects while libcurl runs it.
struct Exchange {
    const OQCurlTransfer::Request* request = nullptr;
    OQCurlTransfer::Response response;
    qint64 received = 0;
    bool overflowed = false;
    QString localFailure;
    bool hostKeyChanged = false;
    // Where a host met for the first time is written down, and the host and port of the request.
    QString knownHostsFile;
    QUrl url;
};

size_t receiveBody(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const qint64 bytes = qint64(size * count);
    if (exchange->received + bytes > exchange->request->maximumBytes) {
        exchange->overflowed = true;
        // Taking less than was given ends the request.
        return 0;
    }
    exchange->received += bytes;
    if (QIODevice* device = exchange->request->download) {
        if (device->write(data, bytes) != bytes) {
            exchange->localFailure = device->errorString();
            return 0;
        }
    } else {
        exchange->response.body.append(data, qsizetype(bytes));
    }
    return size_t(bytes);
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const size_t bytes = size * count;
    QList<QByteArray>& headers = exchange->response.headers;
    // A new answer (after a 100 Continue or an authentication round) starts its own headers.
    if (bytes >= 5 && qstrncmp(data, "HTTP/", 5) == 0)
        headers.clear();
    // An SFTP command's output comes as one piece of several lines.
    const QByteArray piece = QByteArray::fromRawData(data, qsizetype(qMin(bytes, size_t(maximumHeaderBytes))));
    for (const QByteArray& line : piece.split('\n')) {
        if (headers.size() < maximumHeaderLines && !line.trimmed().isEmpty())
            headers.append(line.trimmed());
    }
    return bytes;
}

size_t sendBody(char* buffer, size_t size, size_t count, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    const qint64 read = exchange->request->upload->read(buffer, qint64(size * count));
    if (read < 0) {
        exchange->localFailure = exchange->request->upload->errorString();
        return CURL_READFUNC_ABORT;
    }
    return size_t(read);
}

// libcurl rewinds an upload when it has to send it again (an authentication round).
int seekBody(void* context, curl_off_t offset, int origin)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (origin != SEEK_SET || !exchange->request->upload->seek(qint64(offset)))
        return CURL_SEEKFUNC_CANTSEEK;
    return CURL_SEEKFUNC_OK;
}

// A host met for the first time is trusted and written down; a known host with another key is refused.
// The key is written here rather than by libcurl, which writes back the whole file as it read it when
// connecting, losing the hosts other transfers added since.
int checkHostKey(CURL*, const curl_khkey*, const curl_khkey* remoteKey, curl_khmatch match, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    const QByteArray key = remoteKey->len > 0 ? QByteArray(remoteKey->key, qsizetype(remoteKey->len))
                                              : QByteArray::fromBase64(QByteArray(remoteKey->key));
    const QString host = exchange->url.host();
    const int port = exchange->url.port(22);
    if (match == CURLKHMATCH_MISSING) {
        if (!OQKnownHosts::add(exchange->knownHostsFile, host, port, key))
            OQLogWarning(
                QStringLiteral("The host key of %1 cannot be written to %2").arg(host, exchange->knownHostsFile));
        return CURLKHSTAT_FINE;
    }
    // Kept for the plan's owner to approve by its fingerprint.
    OQKnownHosts::refused(exchange->knownHostsFile, host, port, key);
    exchange->hostKeyChanged = true;
    return CURLKHSTAT_REJECT;
}

// The socket of the newest connection is noted, and forgotten when libcurl closes it: only a socket tells
// whether an SFTP connection ended under a request.
int noteSocket(void* context, curl_socket_t socket, curlsocktype)
{
    *static_cast<curl_socket_t*>(context) = socket;
    return CURL_SOCKOPT_OK;
}

int closeSocket(void* context, curl_socket_t socket)
{
    auto* noted = static_cast<curl_socket_t*>(context);
    if (*noted == socket)
        *noted = CURL_SOCKET_BAD;
    return ::close(socket);
}

// Whether the peer has closed or reset the connection of `socket`, or libcurl has closed it.
bool hasEnded(curl_socket_t socket)
{
    if (socket == CURL_SOCKET_BAD)
        return true;
    pollfd waiting { socket, POLLIN, 0 };
    if (::poll(&waiting, 1, 0) <= 0)
        return false;
    char byte = 0;
    const ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QString failureName(OQCurlTransfer::Protocol protocol, CURLcode code, long responseCode)
{
    // libcurl tells an SSH session that never came up (no banner, the connection dropped during the
    // handshake: a server going away or still starting) as a failure of its own start.
    if (protocol == OQCurlTransfer::Protocol::Sftp && code == CURLE_FAILED_INIT)
        return OQStoreErrors::DestinationGone;
    switch (code) {
    case CURLE_REMOTE_DISK_FULL:
        return OQStoreErrors::DestinationFull;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSH:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
        return OQStoreErrors::DestinationGone;
    default:
        break;
    }
    // FTP says "no room" (452, 552) and "going away" (421) in its replies, whatever libcurl makes of them.
    if (responseCode == 452 || responseCode == 552)
        return OQStoreErrors::DestinationFull;
    if (responseCode == 421)
        return OQStoreErrors::DestinationGone;
    return OQStoreErrors::DestinationError;
}

// The server answered, and said no: the file is not there, or a command failed.
bool isRefusal(CURLcode code)
{
    return code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_QUOTE_ERROR;
}

// What a connection that died while it was kept between requests answers the next one: the server
// restarted, or closed an idle connection as the request went out. Time-outs are not among them: a
// stalled server has had its time already.
bool isLostConnection(CURLcode code)
{
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSH:
        return true;
    default:
        return false;
    }
}

const char* schemesOf(OQCurlTransfer::Protocol protocol)
{
    switch (protocol) {
    case OQCurlTransfer::Protocol::Ftp:
    case OQCurlTransfer::Protocol::Ftps:
        return "ftp";
    case OQCurlTransfer::Protocol::Sftp:
        return "sftp";
    case OQCurlTransfer::Protocol::Http:
        return "http";
    case OQCurlTransfer::Protocol::Https:
        return "https";
    }
    return "";
}

} // namespace

QByteArray OQCurlTransfer::Response::header(const QByteArray& name) const
{
    const QByteArray prefix = name.toLower() + ':';
    for (const QByteArray& line : headers) {
        if (line.toLower().startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return {};
}

OQCurlTransfer::OQCurlTransfer(
    Protocol protocol, const OQRemoteSettings& settings, const QString& userName, const QString& password)
    : _protocol(protocol)
    , _settings(settings)
    , _userName(userName.toUtf8())
    , _password(password.toUtf8())
    , _curl(curl_easy_init())
    , _multi(curl_multi_init())
{
    if (!_curl || !_multi) {
        curl_multi_cleanup(_multi);
        curl_easy_cleanup(_curl);
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("Unable to create curl handler"));
    }
    // The first host met is written there.
    if (protocol == Protocol::Sftp && !_settings.knownHostsFile.isEmpty())
        QDir().mkpath(QFileInfo(_settings.knownHostsFile).path());
}

OQCurlTransfer::~OQCurlTransfer()
{
    curl_multi_cleanup(_multi);
    curl_easy_cleanup(_curl);
    _password.fill('\0');
}

void OQCurlTransfer::prepare(const Request& request)
{
    // A reset keeps the open connection, the TLS session and the name cache.
    curl_easy_reset(_curl);
    curl_easy_setopt(_curl, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(_curl, CURLOPT_PROTOCOLS_STR, schemesOf(_protocol));
    curl_easy_setopt(_curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Transfers run on worker threads: no signals for time-outs.
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(_curl, CURLOPT_SOCKOPTFUNCTION, noteSocket);
    curl_easy_setopt(_curl, CURLOPT_SOCKOPTDATA, &_socket);
    curl_easy_setopt(_curl, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(_curl, CURLOPT_CLOSESOCKETDATA, &_socket);
    // Packs are megabytes: larger buffers than libcurl's 16 and 64 KiB mean fewer rounds, which SFTP pays
    // for most (each buffer is a batch of write requests waiting for their answers).
    curl_easy_setopt(_curl, CURLOPT_BUFFERSIZE, 1L << 20);
    curl_easy_setopt(_curl, CURLOPT_UPLOAD_BUFFERSIZE, 2L << 20);
    curl_easy_setopt(_curl, CURLOPT_CONNECTTIMEOUT, long(_settings.connectTimeoutSeconds));
    curl_easy_setopt(_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(_curl, CURLOPT_LOW_SPEED_TIME, long(_settings.stallTimeoutSeconds));
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system's authorities stay trusted through their folder; the extra file adds to them.
    if (!_settings.extraCaFile.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_CAINFO, QFile::encodeName(_settings.extraCaFile).constData());
    if (!_userName.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_USERNAME, _userName.constData());
    if (!_password.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_PASSWORD, _password.constData());

    switch (_protocol) {
    case Protocol::Ftps:
        curl_easy_setopt(_curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // Servers that want the data connection to resume the control connection's TLS session (vsftpd's
        // default) often miss a TLS 1.3 session, whose ticket comes after the handshake.
        curl_easy_setopt(_curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        [[fallthrough]];
    case Protocol::Ftp:
        // Every command names its path from the login folder: no CWD state between requests. No response
        // time-out of its own: libcurl then waits a second before every data connection, and the stall
        // limit ends a silent server all the same.
        curl_easy_setopt(_curl, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        break;
    case Protocol::Sftp: {
        const bool hasKey = !_settings.sshIdentityFile.isEmpty() && QFileInfo::exists(_settings.sshIdentityFile);
        curl_easy_setopt(_curl, CURLOPT_SSH_AUTH_TYPES,
            hasKey ? long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD) : long(CURLSSH_AUTH_PASSWORD));
        if (hasKey) {
            curl_easy_setopt(
                _curl, CURLOPT_SSH_PRIVATE_KEYFILE, QFile::encodeName(_settings.sshIdentityFile).constData());
            // Empty: the public half is derived from the private key.
            curl_easy_setopt(_curl, CURLOPT_SSH_PUBLIC_KEYFILE, "");
        }
        curl_easy_setopt(_curl, CURLOPT_SSH_KNOWNHOSTS, QFile::encodeName(_settings.knownHostsFile).constData());
        curl_easy_setopt(_curl, CURLOPT_SSH_KEYFUNCTION, checkHostKey);
        break;
    }
    case Protocol::Http:
        // Without TLS the password never travels as it is.
        curl_easy_setopt(_curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANYSAFE));
        curl_easy_setopt(_curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        break;
    case Protocol::Https:
        curl_easy_setopt(_curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(_curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        break;
    }

    if (!request.method.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.noBody)
        curl_easy_setopt(_curl, CURLOPT_NOBODY, 1L);
    if (!request.range.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_RANGE, request.range.constData());
    // An FTP or SFTP server announces the whole file's size, larger than a range of it.
    const bool isHttp = _protocol == Protocol::Http || _protocol == Protocol::Https;
    if (isHttp || request.range.isEmpty())
        curl_easy_setopt(_curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maximumBytes));
    if (!request.fields.isEmpty()) {
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDS, request.fields.constData());
        curl_easy_setopt(_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.fields.size()));
    }
    if (request.upload) {
        curl_easy_setopt(_curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(_curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.upload->size()));
        curl_easy_setopt(_curl, CURLOPT_READFUNCTION, sendBody);
        curl_easy_setopt(_curl, CURLOPT_SEEKFUNCTION, seekBody);
    }
}

OQCurlTransfer::Response OQCurlTransfer::perform(const Request& request)
{
    const Slist headers = slistOf(request.headers);
    const Slist quote = slistOf(request.quote);
    Exchange exchange;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Sends the request once, on a new connection when `fresh`.
    const auto attempt = [&](bool fresh) {
        prepare(request);
        if (fresh)
            curl_easy_setopt(_curl, CURLOPT_FRESH_CONNECT, 1L);
        exchange = Exchange();
        exchange.request = &request;
        if (_protocol == Protocol::Sftp) {
            exchange.knownHostsFile = _settings.knownHostsFile;
            exchange.url = QUrl(QString::fromUtf8(request.url));
        }
        if (headers)
            curl_easy_setopt(_curl, CURLOPT_HTTPHEADER, headers.get());
        if (quote)
            curl_easy_setopt(_curl, CURLOPT_QUOTE, quote.get());
        curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, receiveBody);
        curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(_curl, CURLOPT_HEADERFUNCTION, receiveHeader);
        curl_easy_setopt(_curl, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(_curl, CURLOPT_READDATA, &exchange);
        curl_easy_setopt(_curl, CURLOPT_SEEKDATA, &exchange);
        curl_easy_setopt(_curl, CURLOPT_SSH_KEYDATA, &exchange);
        errorBuffer[0] = '\0';
        curl_easy_setopt(_curl, CURLOPT_ERRORBUFFER, errorBuffer);
        const auto result = CURLcode(run());
        // A refusal on an SFTP connection that has ended is none (see below).
        return _protocol == Protocol::Sftp && isRefusal(result) && hasEnded(_socket) ? CURLE_SSH : result;
    };

    const bool kept = _kept;
    CURLcode result = attempt(false);
    // A connection kept from an earlier request may have died meanwhile (the server restarted, or closed
    // it as idle) without libcurl noticing before it sent this one. The request goes again at once on a
    // new connection, as long as nothing of its answer reached the caller and its upload can start over;
    // a server that is really away fails the second time too. Over SFTP such a request may even seem
    // refused: libcurl then words the failure with the last status the server sent on that connection
    // ("No such file or directory"), and only the connection's end tells it apart from a refusal.
    long connects = 0;
    curl_easy_getinfo(_curl, CURLINFO_NUM_CONNECTS, &connects);
    if (kept && isLostConnection(result) && connects == 0 && exchange.received == 0 && exchange.localFailure.isEmpty()
        && (!request.upload || request.upload->seek(0))) {
        OQLogInfo(
            QStringLiteral("%1: the connection kept from the previous request is lost (%2); once more on a new one")
                .arg(QString::fromUtf8(request.url), QString::fromUtf8(errorBuffer)));
        result = attempt(true);
    }
    // Once answered, the connection stays for the next request.
    _kept = result == CURLE_OK || isRefusal(result);
    curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
    if (result == CURLE_OK)
        return std::move(exchange.response);
    if (request.answerRefusals && isRefusal(result)) {
        exchange.response.refusal = result == CURLE_QUOTE_ERROR ? Refusal::CommandFailed : Refusal::Missing;
        return std::move(exchange.response);
    }

    const QString where = QString::fromUtf8(request.url);
    if (exchange.overflowed || result == CURLE_FILESIZE_EXCEEDED) {
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("%1: the answer is larger than %2 bytes").arg(where).arg(request.maximumBytes));
    }
    if (!exchange.localFailure.isEmpty())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(where, exchange.localFailure));
    if (exchange.hostKeyChanged) {
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("%1: the server's host key is not the one in %2").arg(where, _settings.knownHostsFile));
    }
    const QString reason = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
    throw OQException(failureName(_protocol, result, exchange.response.status),
        QStringLiteral("%1: %2 (%3)").arg(where, reason).arg(int(result)));
}

int OQCurlTransfer::run()
{
    const CURLMcode added = curl_multi_add_handle(_multi, _curl);
    if (added != CURLM_OK) {
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("Unable to start a transfer: %1").arg(QString::fromUtf8(curl_multi_strerror(added))));
    }
    CURLcode result = CURLE_OK;
    bool finished = false;
    CURLMcode failure = CURLM_OK;
    while (!finished && failure == CURLM_OK) {
        int running = 0;
        failure = curl_multi_perform(_multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(_multi, &left)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                finished = true;
            }
        }
        if (!finished && failure == CURLM_OK && running == 0)
            failure = CURLM_INTERNAL_ERROR;
        if (!finished && failure == CURLM_OK)
            failure = curl_multi_poll(_multi, nullptr, 0, longestPollMilliseconds, nullptr);
    }
    curl_multi_remove_handle(_multi, _curl);
    if (!finished) {
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("A transfer failed: %1").arg(QString::fromUtf8(curl_multi_strerror(failure))));
    }
    return int(result);
}

void OQCurlTransfer::raiseForStatus(long status, const QString& what)
{
    QString name = OQStoreErrors::DestinationError;
    if (status == 507)
        name = OQStoreErrors::DestinationFull;
    else if (status == 502 || status == 503 || status == 504)
        name = OQStoreErrors::DestinationGone;
    throw OQException(name, QStringLiteral("%1: the server answered %2").arg(what).arg(status));
}
