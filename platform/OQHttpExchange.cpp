/*
 * Runs one HTTP or HTTPS request through a libcurl easy handle and gathers the answer into a
 * Response. perform applies the shared policy to a fresh handle, then hands the handle to the
 * caller's prepare callback for request-specific options, then runs the transfer on the calling
 * thread. The body flows through appendReceived into a Received buffer that enforces the byte cap.
 * An overflow or a failed transfer yields an error text and libcurl's code instead of a body.
 */
#include "platform/OQHttpExchange.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

constexpr long maximumRedirects = 5;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The write callback's state: the body gathered so far, the cap it must stay within, and whether
// the cap was hit.
struct Received {
    QByteArray body;
    qint64 maximumBytes = 0;
    bool overflowed = false;
};

// libcurl hands over size * count bytes per call. When the cap would be passed, nothing is
// appended and overflowed is set, so perform can report the cap rather than libcurl's write error.
size_t appendReceived(char* data, size_t size, size_t count, void* userData)
{
    auto* received = static_cast<Received*>(userData);
    const size_t bytes = size * count;
    // With a cap of 1048576, a body already at 1048000 bytes and a chunk of 1000 bytes, the total
    // is 1049000, so the transfer ends.
    if (received->body.size() + qint64(bytes) > received->maximumBytes) {
        received->overflowed = true;
        // Taking less than was given ends the transfer.
        return 0;
    }
    received->body.append(data, qsizetype(bytes));
    return bytes;
}

} // namespace

OQHttpExchange::Response OQHttpExchange::perform(const QUrl& url, const Limits& limits, const Prepare& prepare)
{
    // The programs initialise libcurl at start-up; this covers any other user, and costs nothing after.
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_ALL); });
    Response response;
    // The handle is cleaned up on every return path, early failures included.
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = QStringLiteral("Unable to create curl handler");
        response.curlCode = CURLE_FAILED_INIT;
        return response;
    }
    CURL* curl = handle.get();
    const QByteArray address = url.toEncoded();
    Received received;
    received.maximumBytes = limits.maximumBytes;
    // libcurl fills this on failure. It must outlive curl_easy_perform, which it does as a local
    // of this call.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, limits.followRedirects ? 1L : 0L);
    if (limits.followRedirects) {
        // An https request's secrets and answer never travel in the clear because a server said so.
        curl_easy_setopt(
            curl, CURLOPT_REDIR_PROTOCOLS_STR, url.scheme() == QLatin1String("https") ? "https" : "http,https");
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maximumRedirects);
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Threads other than the main one run exchanges: no signals for time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A limit of zero or less leaves the option unset, so libcurl's default (no bound) applies.
    if (limits.timeoutMilliseconds > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.timeoutMilliseconds);
    if (limits.connectTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    if (limits.stallSeconds > 0) {
        // A stall is less than 1 byte per second sustained for stallSeconds.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    }
    // This makes libcurl refuse an answer whose announced size exceeds the cap, with
    // CURLE_FILESIZE_EXCEEDED, before any body arrives. appendReceived covers answers that
    // announce nothing.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maximumBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Runs after every option above, so the caller can add options and can also change these ones.
    prepare(curl);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        response.curlCode = result;
        // Both ways of hitting the cap get the same message. Otherwise libcurl's detailed text is
        // preferred, and its generic text for the code is used when the buffer stayed empty.
        response.error = received.overflowed || result == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("The answer is larger than %1 bytes").arg(limits.maximumBytes)
            : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        return response;
    }
    // Any HTTP status counts as completed. isSuccess is what tells 2xx apart.
    response.completed = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(received.body);
    return response;
}
