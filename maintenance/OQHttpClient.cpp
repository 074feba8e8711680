#include "maintenance/OQHttpClient.h"

#include "kit/core/OQLogger.h"

#include <atomic>
#include <curl/curl.h>
#include <functional>
#include <memory>

namespace {

std::atomic<bool> transfersCancelled = false;

int continueUnlessCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return transfersCancelled.load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

struct Received {
    QByteArray body;
    qint64 maximumBytes = 0;
    bool overflowed = false;
};

size_t appendReceived(char* data, size_t size, size_t count, void* userData)
{
    auto* received = static_cast<Received*>(userData);
    const size_t bytes = size * count;
    if (received->body.size() + qint64(bytes) > received->maximumBytes) {
        received->overflowed = true;
        // Answering less than was given ends the transfer.
        return 0;
    }
    received->body.append(data, qsizetype(bytes));
    return bytes;
}

OQHttpClient::Response perform(
    const QUrl& url, const OQHttpClient::Options& options, const std::function<void(CURL*)>& prepare)
{
    OQHttpClient::Response response;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        OQLogError(QStringLiteral("Unable to create curl handler"));
        response.error = QStringLiteral("Unable to create curl handler");
        return response;
    }
    CURL* curl = handle.get();
    const QByteArray address = url.toEncoded();
    Received received;
    received.maximumBytes = options.maximumBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Threads other than the main one run transfers: no signals for time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.timeoutMilliseconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, continueUnlessCancelled);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    prepare(curl);

    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        response.error = received.overflowed
            ? QStringLiteral("The answer is larger than %1 bytes").arg(options.maximumBytes)
            : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        OQLogError(QStringLiteral("curl_easy_perform returned %1. Error is %2").arg(int(result)).arg(response.error));
        return response;
    }
    response.completed = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(received.body);
    return response;
}

} // namespace

void OQHttpClient::setCancelled(bool cancelled)
{
    transfersCancelled = cancelled;
}

OQHttpClient::Response OQHttpClient::get(const QUrl& url, const Options& options)
{
    return perform(url, options, [](CURL* curl) { curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); });
}

OQHttpClient::Response OQHttpClient::postForm(const QUrl& url, const FormFields& fields, const Options& options)
{
    std::unique_ptr<curl_mime, CurlDeleter> mime;
    return perform(url, options, [&](CURL* curl) {
        mime.reset(curl_mime_init(curl));
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            const QByteArray nameBytes = name.toUtf8();
            const QByteArray valueBytes = value.toUtf8();
            curl_mime_name(part, nameBytes.constData());
            // The data is copied: the bytes may go when this scope ends.
            curl_mime_data(part, valueBytes.constData(), size_t(valueBytes.size()));
            curl_mime_type(part, "text/plain; charset=utf-8");
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    });
}
