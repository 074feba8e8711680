#include "ostreld/photos/OQPhotoHttp.h"

#include "ostreld/photos/OQOAuthSigner.h"

#include <QUrlQuery>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// A server that sends nothing for this long is given up; uploads of large photos go on while bytes move.
constexpr long connectTimeoutSeconds = 20;
constexpr long lowSpeedBytesPerSecond = 1;
constexpr long lowSpeedSeconds = 60;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Received {
    QByteArray body;
    bool overflowed = false;
};

size_t appendReceived(char* data, size_t size, size_t count, void* userData)
{
    auto* received = static_cast<Received*>(userData);
    const size_t bytes = size * count;
    if (received->body.size() + qint64(bytes) > OQPhotoHttp::maximumAnswerBytes) {
        received->overflowed = true;
        // Taking less than was given ends the transfer.
        return 0;
    }
    received->body.append(data, qsizetype(bytes));
    return bytes;
}

OQPhotoHttp::Response perform(const QUrl& url, const std::function<void(CURL*)>& prepare)
{
    static std::once_flag initialized;
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    OQPhotoHttp::Response response;
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        response.error = QStringLiteral("No HTTP handle");
        return response;
    }
    CURL* curl = handle.get();
    const QByteArray address = url.toEncoded();
    Received received;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // An answer that points elsewhere is an answer of its own, never followed with the request's secrets.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(OQPhotoHttp::maximumAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    prepare(curl);
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        response.error = received.overflowed || result == CURLE_FILESIZE_EXCEEDED
            ? QStringLiteral("The answer is larger than %1 bytes").arg(OQPhotoHttp::maximumAnswerBytes)
            : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        return response;
    }
    response.completed = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(received.body);
    return response;
}

size_t readFile(char* buffer, size_t size, size_t count, void* userData)
{
    const auto* file = static_cast<const OQPhotoHttp::File*>(userData);
    const ssize_t got = ::read(file->descriptor, buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

int seekFile(void* userData, curl_off_t offset, int origin)
{
    const auto* file = static_cast<const OQPhotoHttp::File*>(userData);
    return ::lseek(file->descriptor, offset, origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

} // namespace

QByteArray OQPhotoHttp::encoded(const Fields& fields)
{
    QList<QByteArray> pairs;
    for (const auto& [name, value] : fields)
        pairs.append(OQOAuthSigner::percentEncoded(name) + '=' + OQOAuthSigner::percentEncoded(value));
    return pairs.join('&');
}

OQPhotoHttp::Fields OQPhotoHttp::decoded(const QByteArray& text)
{
    Fields fields;
    for (const auto& [name, value] : QUrlQuery(QString::fromUtf8(text)).queryItems(QUrl::FullyDecoded))
        fields.append({ name.toUtf8(), value.toUtf8() });
    return fields;
}

OQPhotoHttp::Response OQPhotoHttp::postForm(const QUrl& url, const Fields& fields)
{
    const QByteArray body = encoded(fields);
    return perform(url, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    });
}

OQPhotoHttp::Response OQPhotoHttp::postMultipart(
    const QUrl& url, const Fields& fields, const File& file, const QByteArray& userPassword)
{
    std::unique_ptr<curl_mime, CurlDeleter> mime;
    std::unique_ptr<curl_slist, CurlDeleter> headers;
    return perform(url, [&](CURL* curl) {
        mime.reset(curl_mime_init(curl));
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, name.constData());
            curl_mime_data(part, value.constData(), size_t(value.size()));
        }
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, file.field.constData());
        ::lseek(file.descriptor, 0, SEEK_SET);
        curl_mime_data_cb(part, curl_off_t(file.size), readFile, seekFile, nullptr, const_cast<File*>(&file));
        curl_mime_filename(part, file.fileName.constData());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
        // Servers that answer "100 Continue" late would cost a second per photo.
        headers.reset(curl_slist_append(nullptr, "Expect:"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
        if (!userPassword.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERPWD, userPassword.constData());
        }
    });
}
