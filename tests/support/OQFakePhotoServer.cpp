/*
 * Imitates two photo services behind a local test HTTP server. The first takes an OAuth 1.0a
 * sign-in in three steps, request token, authorize and access token. It then accepts HMAC-SHA1
 * signed upload, replace and REST calls that keep photos and photosets in memory. The second takes
 * uploads under Basic authentication. answer() handles every request under the same mutex that
 * guards the accessors a test calls. One counter supplies every id, verifier and secret handed
 * out.
 */
#include "support/OQFakePhotoServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QUrlQuery>
#include <algorithm>

namespace {

using Reply = OQTestHttpServer::Reply;

QByteArray encoded(const QString& text)
{
    // Percent-encodes the UTF-8 bytes, leaving only letters, digits and -._~ unchanged; the
    // signature base and its key are both built with this encoding.
    return text.toUtf8().toPercentEncoding();
}

Reply xml(const QByteArray& body)
{
    return { 200, "text/xml; charset=utf-8", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n" + body };
}

Reply failure(int code, const QByteArray& message)
{
    return xml("<rsp stat=\"fail\"><err code=\"" + QByteArray::number(code) + "\" msg=\"" + message + "\" /></rsp>");
}

Reply text(int status, const QByteArray& body)
{
    return { status, "text/plain; charset=utf-8", body };
}

// The request's parameters: its query, and its form (url-encoded or multipart, but for the photo).
QList<std::pair<QString, QString>> parametersOf(const OQTestHttpServer::Request& request)
{
    QList<std::pair<QString, QString>> parameters;
    for (const auto& [name, value] : request.query().queryItems(QUrl::FullyDecoded))
        parameters.append({ name, value });
    if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded")) {
        QByteArray body = request.body;
        // Form bodies encode spaces as '+', which QUrlQuery would keep, so they become spaces
        // before decoding.
        body.replace('+', ' ');
        for (const auto& [name, value] : QUrlQuery(QString::fromUtf8(body)).queryItems(QUrl::FullyDecoded))
            parameters.append({ name, value });
    }
    const QMap<QString, QByteArray> fields = request.formFields();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // The photo's bytes are left out, so they never enter the signature base.
        if (it.key() != QLatin1String("photo"))
            parameters.append({ it.key(), QString::fromUtf8(it.value()) });
    }
    return parameters;
}

} // namespace

OQFakePhotoServer::OQFakePhotoServer()
{
    // Every request the server receives goes through answer().
    _server.setResponder([this](const OQTestHttpServer::Request& request) { return answer(request); });
}

QUrl OQFakePhotoServer::url(const QString& path) const
{
    return _server.url(path);
}

void OQFakePhotoServer::writeServiceSettings(const QString& stateFolder) const
{
    // Writes the settings file the code under test reads from its state folder: the first
    // service's three endpoints point at the server root, the second's upload at its own path.
    QSettings settings(QDir(stateFolder).filePath(QStringLiteral("photo-services.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("flickr/consumerKey"), QString::fromUtf8(consumerKey));
    settings.setValue(QStringLiteral("flickr/consumerSecret"), QString::fromUtf8(consumerSecret));
    for (const char* key : { "flickr/oauthUrl", "flickr/apiUrl", "flickr/uploadUrl" })
        settings.setValue(QLatin1String(key), url().toString());
    settings.setValue(QStringLiteral("shutterfly/uploadUrl"), url(QStringLiteral("/shutterfly/upload")).toString());
    // Retry delays of one and two seconds keep retry tests short.
    settings.setValue(QStringLiteral("retry/firstDelaySeconds"), 1);
    settings.setValue(QStringLiteral("retry/longestDelaySeconds"), 2);
}

QList<OQFakePhotoServer::Photo> OQFakePhotoServer::flickrPhotos() const
{
    QMutexLocker locker(&_mutex);
    return _flickrPhotos;
}

QList<OQFakePhotoServer::Photoset> OQFakePhotoServer::photosets() const
{
    QMutexLocker locker(&_mutex);
    return _photosets;
}

QList<OQFakePhotoServer::Photo> OQFakePhotoServer::shutterflyPhotos() const
{
    QMutexLocker locker(&_mutex);
    return _shutterflyPhotos;
}

QStringList OQFakePhotoServer::grantedSecrets() const
{
    QMutexLocker locker(&_mutex);
    return _grantedSecrets;
}

int OQFakePhotoServer::refusedSignatures() const
{
    QMutexLocker locker(&_mutex);
    return _refusedSignatures;
}

int OQFakePhotoServer::requestsTo(const QString& path) const
{
    QMutexLocker locker(&_mutex);
    return _requests.value(path);
}

void OQFakePhotoServer::revokeTokens()
{
    QMutexLocker locker(&_mutex);
    // Only access tokens are dropped: the next signed API call finds no token and gets Invalid
    // auth token, which is not counted as a refused signature.
    _accessTokenSecrets.clear();
}

void OQFakePhotoServer::deletePhoto(const QString& id)
{
    QMutexLocker locker(&_mutex);
    const auto hasId = [&](const Photo& photo) { return photo.id == id; };
    // A deleted photo also leaves every photoset that listed it.
    _flickrPhotos.removeIf(hasId);
    _shutterflyPhotos.removeIf(hasId);
    for (Photoset& photoset : _photosets)
        photoset.photoIds.removeAll(id);
}

void OQFakePhotoServer::setHostileReply(const std::optional<OQTestHttpServer::Reply>& reply)
{
    QMutexLocker locker(&_mutex);
    _hostileReply = reply;
}

OQTestHttpServer::Reply OQFakePhotoServer::answer(const OQTestHttpServer::Request& request)
{
    QMutexLocker locker(&_mutex);
    const QString path = request.path();
    // Every request is counted under its path, hostile and unknown ones included.
    ++_requests[path];
    // Sign-in paths are handled before the hostile reply, so sign-in keeps working while the API
    // calls get the chosen reply.
    if (path == QLatin1String("/services/oauth/authorize"))
        return authorize(request);
    if (path.startsWith(QLatin1String("/services/oauth/")))
        return oauthStep(request);
    if (_hostileReply
        && (path.startsWith(QLatin1String("/services/")) || path.startsWith(QLatin1String("/shutterfly/"))))
        return *_hostileReply;
    if (path == QLatin1String("/services/upload/") || path == QLatin1String("/services/replace/")
        || path == QLatin1String("/services/rest/"))
        return flickrCall(request);
    if (path == QLatin1String("/shutterfly/upload"))
        return shutterflyUpload(request);
    return { 404, "text/html", "<html><body>Not found</body></html>" };
}

// Returns the request's parameters without oauth_signature, or nothing. badSignature is set only
// when the token was acceptable but the consumer key, method or signature was wrong, so callers
// can tell a bad signature from an unknown token.
std::optional<QHash<QString, QString>> OQFakePhotoServer::verified(
    const OQTestHttpServer::Request& request, bool accessToken, bool* badSignature)
{
    *badSignature = false;
    QHash<QString, QString> parameters;
    QList<QByteArray> pairs;
    QString signature;
    for (const auto& [name, value] : parametersOf(request)) {
        if (name == QLatin1String("oauth_signature")) {
            signature = value;
            continue;
        }
        parameters.insert(name, value);
        pairs.append(encoded(name) + '=' + encoded(value));
    }
    const QString token = parameters.value(QStringLiteral("oauth_token"));
    const QHash<QString, QString>& secrets = accessToken ? _accessTokenSecrets : _requestTokenSecrets;
    // An empty token passes only at the request-token step, which is signed before any token
    // exists; a token missing from the expected kind's secrets is refused without counting a bad
    // signature.
    if (token.isEmpty() ? accessToken : !secrets.contains(token))
        return std::nullopt;
    // Encoded pairs are sorted as bytes, so b=x y and a=1 give a=1&b=x%20y whatever order they
    // came in; the base joins method, encoded address and encoded pair list with '&'.
    std::sort(pairs.begin(), pairs.end());
    const QString address
        = QStringLiteral("http://%1%2").arg(QString::fromUtf8(request.headers.value("host")), request.path());
    const QByteArray base = request.method + '&' + encoded(address) + '&' + encoded(QString::fromUtf8(pairs.join('&')));
    // The key joins the consumer secret and the token's encoded secret with '&'.
    const QByteArray key = consumerSecret + '&' + encoded(secrets.value(token));
    const QByteArray expected = QMessageAuthenticationCode::hash(base, key, QCryptographicHash::Sha1).toBase64();
    if (parameters.value(QStringLiteral("oauth_consumer_key")).toUtf8() != consumerKey
        || parameters.value(QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1")
        || signature.toUtf8() != expected) {
        ++_refusedSignatures;
        *badSignature = true;
        return std::nullopt;
    }
    return parameters;
}

OQTestHttpServer::Reply OQFakePhotoServer::oauthStep(const OQTestHttpServer::Request& request)
{
    // Any path under /services/oauth/ other than access_token and authorize is treated as the
    // request-token step. Both steps check against request-token secrets, because the access step
    // is signed with the request token.
    const bool access = request.path() == QLatin1String("/services/oauth/access_token");
    bool badSignature = false;
    const std::optional<QHash<QString, QString>> parameters = verified(request, false, &badSignature);
    if (!parameters)
        return text(401, "oauth_problem=signature_invalid");
    // The id is taken before the callback check, so even a refused request advances the counter.
    const QString id = QString::number(++_nextId);
    if (!access) {
        const QString callback = parameters->value(QStringLiteral("oauth_callback"));
        if (callback.isEmpty())
            return text(400, "oauth_problem=parameter_absent&oauth_parameters_absent=oauth_callback");
        const QString token = QStringLiteral("rt-") + id;
        _requestTokenSecrets.insert(token, QStringLiteral("rts-") + id);
        _callbacks.insert(token, callback);
        // Both the token and its secret are recorded, token first, so a test can see everything
        // handed out.
        _grantedSecrets += { token, _requestTokenSecrets.value(token) };
        return text(200,
            "oauth_callback_confirmed=true&oauth_token=" + encoded(token)
                + "&oauth_token_secret=" + encoded(_requestTokenSecrets.value(token)));
    }
    const QString requestToken = parameters->value(QStringLiteral("oauth_token"));
    // The verifier must match the one authorize() handed out for this token.
    if (requestToken.isEmpty() || _verifiers.value(requestToken) != parameters->value(QStringLiteral("oauth_verifier")))
        return text(401, "oauth_problem=token_rejected");
    // The request token is used up: a second exchange with it fails the secret lookup in
    // verified() and gets signature_invalid.
    _requestTokenSecrets.remove(requestToken);
    _verifiers.remove(requestToken);
    const QString token = QStringLiteral("at-") + id;
    _accessTokenSecrets.insert(token, QStringLiteral("ats-") + id);
    _grantedSecrets += { token, _accessTokenSecrets.value(token) };
    return text(200,
        "fullname=Kelda%20Test&oauth_token=" + encoded(token)
            + "&oauth_token_secret=" + encoded(_accessTokenSecrets.value(token)) + "&user_nsid=" + encoded(userId)
            + "&username=" + encoded(userName));
}

OQTestHttpServer::Reply OQFakePhotoServer::authorize(const OQTestHttpServer::Request& request)
{
    const QUrlQuery query = request.query();
    const QString token = query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    // The token must be one issued by the request step, and write permission must be asked for.
    if (!_callbacks.contains(token) || query.queryItemValue(QStringLiteral("perms")) != QLatin1String("write"))
        return { 400, "text/html", "<html><body>Oops! Flickr doesn't recognise the permission set.</body></html>" };
    const QString verifier = QStringLiteral("v-") + QString::number(++_nextId);
    _verifiers.insert(token, verifier);
    // The stored callback gets oauth_token and oauth_verifier added to its query and becomes the
    // redirect target.
    QUrl back(_callbacks.value(token));
    QUrlQuery backQuery(back);
    backQuery.addQueryItem(QStringLiteral("oauth_token"), token);
    backQuery.addQueryItem(QStringLiteral("oauth_verifier"), verifier);
    back.setQuery(backQuery);
    Reply reply { 302, "text/html", "<html><body>Redirecting</body></html>" };
    reply.headers.append({ "Location", back.toEncoded() });
    return reply;
}

OQTestHttpServer::Reply OQFakePhotoServer::flickrCall(const OQTestHttpServer::Request& request)
{
    bool badSignature = false;
    const std::optional<QHash<QString, QString>> parameters = verified(request, true, &badSignature);
    // An unknown or revoked token gets the auth-token error; a known token with a wrong signature
    // gets the signature error.
    if (!parameters)
        return badSignature ? failure(96, "Invalid signature") : failure(98, "Invalid auth token");
    if (request.path() == QLatin1String("/services/upload/")) {
        const QByteArray content = request.formFields().value(QStringLiteral("photo"));
        // An upload without photo bytes is refused before anything changes.
        if (content.isEmpty())
            return failure(2, "No photo specified");
        const QString id = QString::number(++_nextId);
        _flickrPhotos.append({ id, parameters->value(QStringLiteral("title")), content });
        return xml("<rsp stat=\"ok\">\n<photoid>" + id.toUtf8() + "</photoid>\n</rsp>");
    }
    if (request.path() == QLatin1String("/services/replace/")) {
        const QByteArray content = request.formFields().value(QStringLiteral("photo"));
        if (content.isEmpty())
            return failure(2, "No photo specified");
        // A null title tells replaced() to keep the stored one.
        return replaced(_flickrPhotos, parameters->value(QStringLiteral("photo_id")), content, QString());
    }
    const QString method = parameters->value(QStringLiteral("method"));
    // photo_id is preferred, with primary_photo_id as the fallback; only photos of the first
    // service count as known.
    const QString photoId
        = parameters->value(QStringLiteral("photo_id"), parameters->value(QStringLiteral("primary_photo_id")));
    const bool photoKnown = std::any_of(
        _flickrPhotos.cbegin(), _flickrPhotos.cend(), [&](const Photo& photo) { return photo.id == photoId; });
    if (method == QLatin1String("flickr.photosets.create")) {
        if (!photoKnown)
            return failure(2, "Photo not found");
        const QString id = QStringLiteral("7215") + QString::number(++_nextId);
        _photosets.append({ id, parameters->value(QStringLiteral("title")), { photoId } });
        return xml("<rsp stat=\"ok\"><photoset id=\"" + id.toUtf8() + "\" url=\"http://www.flickr.com/photos/"
            + encoded(userId) + "/sets/" + id.toUtf8() + "/\"/></rsp>");
    }
    if (method == QLatin1String("flickr.photosets.addPhoto")) {
        const QString setId = parameters->value(QStringLiteral("photoset_id"));
        // The set is looked up first, so an unknown set gives Photoset not found even when the
        // photo is unknown too; a photo already in the set is refused.
        for (Photoset& photoset : _photosets) {
            if (photoset.id != setId)
                continue;
            if (!photoKnown)
                return failure(2, "Photo not found");
            if (photoset.photoIds.contains(photoId))
                return failure(3, "Photo already in set");
            photoset.photoIds.append(photoId);
            return xml("<rsp stat=\"ok\"></rsp>");
        }
        return failure(1, "Photoset not found");
    }
    return failure(112, "Method not found");
}

OQTestHttpServer::Reply OQFakePhotoServer::shutterflyUpload(const OQTestHttpServer::Request& request)
{
    // The second service signs nothing: its requests must carry exactly this Basic header, built
    // from its user and password.
    const QByteArray expected = "Basic " + (shutterflyUser.toUtf8() + ':' + shutterflyPassword.toUtf8()).toBase64();
    if (request.headers.value("authorization") != expected)
        return { 401, "text/plain", "Unauthorized" };
    const QByteArray content = request.formFields().value(QStringLiteral("photo"));
    if (content.isEmpty())
        return failure(2, "No photo specified");
    const QString title = QString::fromUtf8(request.formFields().value(QStringLiteral("title")));
    // A photo_id field turns the upload into a replacement of that photo, with the title given.
    if (request.formFields().contains(QStringLiteral("photo_id")))
        return replaced(_shutterflyPhotos, QString::fromUtf8(request.formFields().value(QStringLiteral("photo_id"))),
            content, title);
    const QString id = QStringLiteral("sf") + QString::number(++_nextId);
    _shutterflyPhotos.append({ id, title, content });
    return xml("<rsp stat=\"ok\"><photoid>" + id.toUtf8() + "</photoid></rsp>");
}

OQTestHttpServer::Reply OQFakePhotoServer::replaced(
    QList<Photo>& photos, const QString& id, const QByteArray& content, const QString& title)
{
    // Replaces the content of the photo with the given id, and its title unless the title is null;
    // each success hands out a fresh secret from the counter, and an unknown id gives Photo not
    // found.
    for (Photo& photo : photos) {
        if (photo.id != id)
            continue;
        photo.content = content;
        if (!title.isNull())
            photo.title = title;
        return xml("<rsp stat=\"ok\"><photoid secret=\"s" + QByteArray::number(++_nextId) + "\">" + id.toUtf8()
            + "</photoid></rsp>");
    }
    return failure(1, "Photo not found");
}
