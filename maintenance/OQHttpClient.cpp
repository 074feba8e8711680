/*
 * Sends HTTP requests with libcurl through OQHttpExchange::perform. get and postForm set up only
 * their own request, and the shared perform adds the limits, HTTP/1.1 and a progress callback that
 * checks one global cancel flag. perform then logs any exchange that did not complete.
 */
#include "maintenance/OQHttpClient.h"

#include "kit/core/OQLogger.h"

#include <atomic>
#include <curl/curl.h>
#include <memory>

namespace {

// Read by every transfer on whatever thread runs it and written by setCancelled, hence atomic.
std::atomic<bool> transfersCancelled = false;

int continueUnlessCancelled(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // libcurl aborts the transfer when this returns non-zero, so a set flag ends it as a failure.
    return transfersCancelled.load() ? 1 : 0;
}

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

OQHttpClient::Response perform(
    const QUrl& url, const OQHttpClient::Options& options, const OQHttpExchange::Prepare& prepare)
{
    OQHttpExchange::Limits limits;
    limits.maximumBytes = options.maximumBytes;
    limits.timeoutMilliseconds = options.timeoutMilliseconds;
    limits.followRedirects = true;
    const OQHttpClient::Response response = OQHttpExchange::perform(url, limits, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, continueUnlessCancelled);
        // libcurl calls the progress callback only with this cleared; left at its default,
        // cancellation would have no effect.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        prepare(curl);
    });
    if (!response.completed) {
        OQLogError(
            QStringLiteral("curl_easy_perform returned %1. Error is %2").arg(response.curlCode).arg(response.error));
    }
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
    // Declared outside the lambda so the form outlives the transfer, which OQHttpExchange::perform
    // runs after the lambda has returned; it is freed only when postForm returns.
    std::unique_ptr<curl_mime, MimeDeleter> mime;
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
