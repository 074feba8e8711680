/*
 * Keeps a store as files in one collection of a WebDAV server, each file reached at the server URL
 * plus the percent-encoded folder and name components. Every operation builds one
 * OQCurlTransfer::Request, performs it through the single `_transfer`, and turns the HTTP status
 * into success or a raised error, mostly through `expect`. Uploads go through `send` under a
 * temporary name, and `rename` then MOVEs them over the final name. `list` and `freeSpace` both
 * rest on `propfind` and parse its 207 multistatus body with OQDavMultistatus. Names are checked
 * with OQStoreNames before they reach a URL, except where OQRangedRead does the checking.
 */
#include "ostreld/engine/OQWebDavBackend.h"

#include "ostreld/engine/OQDavMultistatus.h"
#include "ostreld/engine/OQRangedRead.h"
#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <QSaveFile>
#include <QUrl>

namespace {

// Each component is percent-encoded on its own, so a '/' inside one cannot act as a separator:
// {"bk", "a b"} gives "/bk/a%20b". An empty list gives an empty array.
QByteArray encodedComponents(const QStringList& components)
{
    QByteArray path;
    for (const QString& component : components)
        path += '/' + QUrl::toPercentEncoding(component);
    return path;
}

[[noreturn]] void refuseRange(const QString& name, const QString& why)
{
    throw OQException(
        OQStoreErrors::DestinationError, QStringLiteral("%1: the server's range is refused: %2").arg(name, why));
}

} // namespace

OQWebDavBackend::OQWebDavBackend(OQCurlTransfer::Protocol protocol, const QString& hostAndPort, const QString& folder,
    const QString& userName, const QString& password, const OQRemoteSettings& settings)
    : _transfer(protocol, settings, userName, password)
    , _serverUrl((protocol == OQCurlTransfer::Protocol::Https ? "https://" : "http://") + hostAndPort.toUtf8())
    , _folder(folder.split(u'/', Qt::SkipEmptyParts))
{
    OQStoreNames::checkFolder(_folder.join(u'/'));
}

// The name is split the same way as the folder and appended to it. With folder {"bk"}, "x/y" as a
// collection gives "/bk/x/y/"; an empty name gives the folder's own path.
QByteArray OQWebDavBackend::pathOf(const QString& name, bool collection) const
{
    const QByteArray path = encodedComponents(_folder + name.split(u'/', Qt::SkipEmptyParts));
    return collection ? path + '/' : path;
}

// The method and URL name the request in the error raised for any other status.
long OQWebDavBackend::expect(const OQCurlTransfer::Request& request, std::initializer_list<long> accepted)
{
    const long status = _transfer.perform(request).status;
    if (std::find(accepted.begin(), accepted.end(), status) == accepted.end())
        OQCurlTransfer::raiseForStatus(status, QString::fromUtf8(request.method + ' ' + request.url));
    return status;
}

// 200, 201 and 204 are all taken as success, since servers answer a PUT that replaces a file and
// one that creates it differently.
void OQWebDavBackend::send(const QString& temporaryName, QIODevice& content)
{
    OQCurlTransfer::Request request;
    request.method = "PUT";
    request.url = urlOf(temporaryName);
    request.upload = &content;
    expect(request, { 200, 201, 204 });
}

// When OQRangedRead::check declines the name or range, no request is made and the result is empty.
// `maximumBytes` caps the body at the length asked.
QByteArray OQWebDavBackend::get(const QString& name, qint64 offset, qint64 length)
{
    if (!OQRangedRead::check(name, offset, length))
        return {};
    OQCurlTransfer::Request request;
    request.method = "GET";
    request.url = urlOf(name);
    request.range = OQRangedRead::range(offset, length);
    request.maximumBytes = length;
    const OQCurlTransfer::Response response = _transfer.perform(request);
    if (response.status == 206) {
        // "bytes first-last/size": the bytes answered must be the ones asked.
        const QByteArray range = response.header("Content-Range");
        // The answer's range must start with the same first-last as asked. For a request range
        // "0-99", "bytes 0-99/5000" passes and "bytes 0-49/5000" is refused.
        const QByteArray expected = "bytes " + request.range + '/';
        if (!range.startsWith(expected))
            refuseRange(name,
                QStringLiteral("%1 answered for %2")
                    .arg(QString::fromLatin1(range), QString::fromLatin1(request.range)));
    } else if (response.status != 200 || offset != 0) {
        // A whole file answers a range only when the range is the whole file.
        if (response.status == 200)
            refuseRange(name, QStringLiteral("the whole file answered"));
        // A 200 is accepted only for offset 0, and `checkAnswer` below then judges the body
        // against the length. A 200 for any later offset is refused, and every other status is
        // raised.
        OQCurlTransfer::raiseForStatus(response.status, QString::fromUtf8(request.url));
    }
    OQRangedRead::checkAnswer(name, response.body, length);
    return response.body;
}

// QSaveFile writes to a temporary file and replaces `localPath` only on `commit`, so a failed or
// refused transfer leaves any earlier file at that path as it was.
void OQWebDavBackend::getFile(const QString& name, const QString& localPath, qint64 maxBytes)
{
    OQStoreNames::check(name);
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(localPath, file.errorString()));
    OQCurlTransfer::Request request;
    request.method = "GET";
    request.url = urlOf(name);
    request.download = &file;
    request.maximumBytes = maxBytes;
    expect(request, { 200 });
    if (!file.commit())
        throw OQException(OQStoreErrors::DestinationError, QStringLiteral("%1: %2").arg(localPath, file.errorString()));
}

// Depth "1" answers the collection and its members, and "0" only the collection. The answer is
// capped at OQDavMultistatus::maximumBytes, and only 207 counts as an answer.
std::optional<QByteArray> OQWebDavBackend::propfind(
    const QString& folder, const char* depth, const QByteArray& properties)
{
    OQCurlTransfer::Request request;
    request.method = "PROPFIND";
    request.url = urlOf(folder, true);
    request.headers = { QByteArray("Depth: ") + depth, "Content-Type: application/xml; charset=utf-8" };
    request.fields = R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop>)" + properties
        + "</D:prop></D:propfind>";
    request.maximumBytes = OQDavMultistatus::maximumBytes;
    OQCurlTransfer::Response response = _transfer.perform(request);
    if (response.status == 404)
        return std::nullopt;
    if (response.status != 207)
        OQCurlTransfer::raiseForStatus(response.status, QString::fromUtf8(request.method + ' ' + request.url));
    return std::move(response.body);
}

QList<OQStorageBackend::Entry> OQWebDavBackend::list(const QString& folder)
{
    OQStoreNames::checkFolder(folder);
    const std::optional<QByteArray> answer = propfind(folder, "1", "<D:resourcetype/><D:getcontentlength/>");
    if (!answer)
        return {};
    // Hrefs are compared decoded: the folder's own path, then one listed name below it.
    const QString folderPath = QUrl::fromPercentEncoding(pathOf(folder, true));
    QList<Entry> entries;
    for (const OQDavMultistatus::Response& response : OQDavMultistatus::parse(*answer)) {
        QString path = response.path;
        if (path.endsWith(u'/'))
            path.chop(1);
        if (!path.startsWith(folderPath))
            continue;
        const QString name = path.mid(folderPath.size());
        if (!OQStoreNames::isListedName(name) || OQStoreNames::isTemporary(name))
            continue;
        // A file whose length the server did not report is left out. Collections are listed with
        // size 0.
        if (!response.isCollection && !response.contentLength)
            continue;
        entries.append({ name, response.contentLength.value_or(0), response.isCollection });
    }
    return entries;
}

void OQWebDavBackend::makeFolder(const QString& folder)
{
    OQStoreNames::check(folder);
    // The check runs before the split, which keeps empty parts.
    makeCollection(_folder + folder.split(u'/'));
}

// A 409 means a collection above is missing, so it is made first and the same MKCOL is sent again.
// For {"bk", "a"} on an empty server: "a" gets 409, "bk" gets 201, then "a" gets 201.
void OQWebDavBackend::makeCollection(const QStringList& components)
{
    OQCurlTransfer::Request request;
    request.method = "MKCOL";
    request.url = _serverUrl + encodedComponents(components) + '/';
    // 405: the collection is there already; 409: the one above it is not, yet.
    if (expect(request, { 201, 405, 409 }) == 409 && components.size() > 1) {
        makeCollection(components.first(components.size() - 1));
        expect(request, { 201, 405 });
    }
}

void OQWebDavBackend::remove(const QString& name)
{
    OQStoreNames::check(name);
    OQCurlTransfer::Request request;
    request.method = "DELETE";
    request.url = urlOf(name);
    // A 404 is accepted, so removing a name that is already gone succeeds.
    expect(request, { 200, 202, 204, 404 });
}

void OQWebDavBackend::rename(const QString& from, const QString& to)
{
    OQStoreNames::check(from);
    OQStoreNames::check(to);
    OQCurlTransfer::Request request;
    request.method = "MOVE";
    request.url = urlOf(from);
    // The destination is the full URL, and "Overwrite: T" lets the MOVE replace an existing file:
    // 201 when it created the name, 204 when it replaced one.
    request.headers = { "Destination: " + urlOf(to), "Overwrite: T" };
    expect(request, { 201, 204 });
}

std::optional<qint64> OQWebDavBackend::freeSpace()
{
    // A depth-0 PROPFIND of the store's own folder, since the empty name resolves to the folder
    // path. The result is empty when the folder is missing, the answer has no response, or the
    // first response holds no quota.
    const std::optional<QByteArray> answer = propfind(QString(), "0", "<D:quota-available-bytes/>");
    if (!answer)
        return std::nullopt;
    const QList<OQDavMultistatus::Response> responses = OQDavMultistatus::parse(*answer);
    return responses.isEmpty() ? std::nullopt : responses.constFirst().quotaAvailableBytes;
}
