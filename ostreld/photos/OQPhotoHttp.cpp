/*
 * Sends the photo services' requests through OQHttpExchange::perform with the answer cap and
 * timeouts set here; each public call only fills the libcurl handle inside a prepare callback.
 * postForm posts a url-encoded body. postMultipart builds a MIME body whose file part is streamed
 * from the caller's descriptor through readFile and seekFile. encoded and decoded convert field
 * lists to and from url-encoded text.
 */
#include "ostreld/photos/OQPhotoHttp.h"

#include "ostreld/photos/OQOAuthSigner.h"

#include <QUrlQuery>
#include <curl/curl.h>
#include <memory>
#include <unistd.h>

namespace {

// Passed to perform as Limits, together with the answer cap of 256 KiB.
constexpr long connectTimeoutSeconds = 20;
constexpr long stallSeconds = 60;

// Lets unique_ptr release libcurl's MIME tree and header list with libcurl's own free functions.
struct CurlDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

OQPhotoHttp::Response perform(const QUrl& url, const OQHttpExchange::Prepare& prepare)
{
    OQHttpExchange::Limits limits;
    limits.maximumBytes = OQPhotoHttp::maximumAnswerBytes;
    limits.connectTimeoutSeconds = connectTimeoutSeconds;
    limits.stallSeconds = stallSeconds;
    return OQHttpExchange::perform(url, limits, prepare);
}

// libcurl's read callback reads up to size*count bytes from the descriptor. 0 at end of file ends
// the part, and a read error aborts the whole transfer.
size_t readFile(char* buffer, size_t size, size_t count, void* userData)
{
    const auto* file = static_cast<const OQPhotoHttp::File*>(userData);
    const ssize_t got = ::read(file->descriptor, buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
}

// Lets libcurl rewind the file part when it must send the body again; a failing lseek tells it the
// body cannot be resent.
int seekFile(void* userData, curl_off_t offset, int origin)
{
    const auto* file = static_cast<const OQPhotoHttp::File*>(userData);
    return ::lseek(file->descriptor, offset, origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

} // namespace

// Pairs keep their order and duplicates, and use the signer's percent-encoding, so the body
// carries exactly the bytes that were signed.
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
    // body is captured by reference and outlives perform, which matters because CURLOPT_POSTFIELDS
    // points at the data without copying it.
    return perform(url, [&](CURL* curl) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    });
}

OQPhotoHttp::Response OQPhotoHttp::postMultipart(
    const QUrl& url, const Fields& fields, const File& file, const QByteArray& userPassword)
{
    // mime and headers are declared outside the callback so they live until perform returns; the
    // handle only points to them.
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
        // The part's size is declared up front, so libcurl pulls file.size bytes through readFile;
        // the File passed as user data must stay alive for the whole call.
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
