/*
 * Talks to Flickr through OAuth-signed POST requests. The three-step authorisation is
 * `requestToken`, then the browser at `authorizeUrl`, then `accessToken`. The two token calls go
 * through `tokenStep` and read form-encoded answers. Uploads and replaces go as multipart through
 * `sendPhoto`, and photoset calls through `restCall`, both with answers judged by
 * OQPhotoAnswer::checked. Every request is signed with the application's consumer key and secret
 * from the settings plus the given token. Failures are thrown as OQException with ServerFailed, or
 * NotAuthorized on a 401 in the token steps.
 */
#include "ostreld/photos/OQFlickrClient.h"

#include "ostreld/photos/OQPhotoAnswer.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "platform/OQException.h"

#include <QUrlQuery>

namespace {

// flickr.photosets.addPhoto: no such photoset; the photo is in it already.
constexpr int photosetNotFound = 1;
// The replace upload: no photo of that id (deleted online).
constexpr int photoNotFound = 1;
constexpr int photoAlreadyInSet = 3;

QUrl at(const QUrl& base, const QString& path)
{
    QUrl url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    url.setPath(url.path() + path);
    return url;
}

[[noreturn]] void serverFailed(const QString& what, const QString& why)
{
    throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("Flickr %1: %2").arg(what, why));
}

} // namespace

OQFlickrClient::OQFlickrClient(OQPhotoSettings settings)
    : _settings(std::move(settings))
{
}

OQOAuthSigner::Credentials OQFlickrClient::credentials(const Token& token) const
{
    // The first token step passes an empty token, so it is signed with the consumer secret alone.
    return { _settings.flickrConsumerKey, _settings.flickrConsumerSecret, token.token, token.secret };
}

OQFlickrClient::Token OQFlickrClient::tokenStep(
    const QString& path, const Token& token, const OQOAuthSigner::Parameters& extra, OQPhotoHttp::Fields* answer) const
{
    // Checked before any request, so an unconfigured application makes no network call.
    if (!_settings.hasFlickrApplication())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("No Flickr application key is configured"));
    const QUrl url = at(_settings.flickrOAuthUrl, path);
    const OQPhotoHttp::Fields parameters = OQOAuthSigner::oauthParameters("POST", url, {}, credentials(token), extra);
    const OQPhotoHttp::Response response = OQPhotoHttp::postForm(url, parameters);
    if (!response.completed)
        serverFailed(path, response.error);
    if (response.status == 401)
        throw OQException(OQPhotoErrors::NotAuthorized, QStringLiteral("Flickr refused the authorisation"));
    if (response.status != 200)
        serverFailed(path, QStringLiteral("HTTP %1").arg(response.status));
    // The answer is form-encoded; a granted token needs both the token and its secret.
    const OQPhotoHttp::Fields fields = OQPhotoHttp::decoded(response.body);
    Token granted;
    for (const auto& [name, value] : fields) {
        if (name == "oauth_token")
            granted.token = value;
        else if (name == "oauth_token_secret")
            granted.secret = value;
    }
    if (granted.token.isEmpty() || granted.secret.isEmpty())
        serverFailed(path, QStringLiteral("the answer holds no token"));
    // The access step needs the other fields of the answer, which name the account.
    if (answer)
        *answer = fields;
    return granted;
}

OQFlickrClient::Token OQFlickrClient::requestToken(const QUrl& callback) const
{
    // The callback URL travels as a signed `oauth_callback` parameter.
    return tokenStep(
        QStringLiteral("/services/oauth/request_token"), {}, { { "oauth_callback", callback.toEncoded() } });
}

QUrl OQFlickrClient::authorizeUrl(const QByteArray& requestToken) const
{
    // Not signed: the browser opens it. "perms=write" asks for the right to upload.
    QUrl url = at(_settings.flickrOAuthUrl, QStringLiteral("/services/oauth/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("oauth_token"), QString::fromUtf8(requestToken));
    query.addQueryItem(QStringLiteral("perms"), QStringLiteral("write"));
    url.setQuery(query);
    return url;
}

OQFlickrClient::Account OQFlickrClient::accessToken(const Token& requestToken, const QByteArray& verifier) const
{
    OQPhotoHttp::Fields fields;
    Account account;
    // Signed with the request token and its secret from the first step, plus the verifier the
    // browser brought back.
    account.token = tokenStep(
        QStringLiteral("/services/oauth/access_token"), requestToken, { { "oauth_verifier", verifier } }, &fields);
    for (const auto& [name, value] : std::as_const(fields)) {
        if (name == "user_nsid")
            account.userId = QString::fromUtf8(value).left(OQPhotoAnswer::maximumValueLength);
        else if (name == "username")
            account.userName = QString::fromUtf8(value).left(OQPhotoAnswer::maximumValueLength);
    }
    if (account.userId.isEmpty())
        serverFailed(QStringLiteral("access_token"), QStringLiteral("the answer names no account"));
    // An account without a user name is shown by its id.
    if (account.userName.isEmpty())
        account.userName = account.userId;
    return account;
}

QString OQFlickrClient::sendPhoto(const Token& token, const QString& path, OQPhotoHttp::Fields fields,
    const OQPhotoHttp::File& photo, const QList<int>& acceptedCodes) const
{
    const QUrl url = at(_settings.flickrUploadUrl, path);
    // The photo itself is not signed: only the other fields are.
    fields += OQOAuthSigner::oauthParameters("POST", url, fields, credentials(token));
    const OQPhotoAnswer answer = OQPhotoAnswer::checked(
        QStringLiteral("Flickr ") + path, OQPhotoHttp::postMultipart(url, fields, photo), acceptedCodes);
    // An answer of status Failed gives an empty id instead of an error; `replace` passes
    // `photoNotFound` among its accepted codes.
    if (answer.status() == OQPhotoAnswer::Status::Failed)
        return QString();
    const OQPhotoAnswer::Element* photoId = answer.element(QStringLiteral("photoid"));
    if (!photoId || photoId->text.isEmpty())
        serverFailed(path, QStringLiteral("the answer names no photo"));
    return photoId->text;
}

QString OQFlickrClient::upload(const Token& token, const OQPhotoHttp::File& photo, const QString& title) const
{
    return sendPhoto(
        token, QStringLiteral("/services/upload/"), { { "title", title.toUtf8() }, { "is_public", "0" } }, photo, {});
}

QString OQFlickrClient::replace(const Token& token, const QString& photoId, const OQPhotoHttp::File& photo) const
{
    return sendPhoto(
        token, QStringLiteral("/services/replace/"), { { "photo_id", photoId.toUtf8() } }, photo, { photoNotFound });
}

OQPhotoAnswer OQFlickrClient::restCall(const Token& token, const QByteArray& method,
    const OQPhotoHttp::Fields& arguments, const QList<int>& acceptedCodes) const
{
    const QUrl url = at(_settings.flickrApiUrl, QStringLiteral("/services/rest/"));
    // The method and format are among the signed fields, as are the arguments appended after them.
    OQPhotoHttp::Fields fields { { "method", method }, { "format", "rest" } };
    fields += arguments;
    fields += OQOAuthSigner::oauthParameters("POST", url, fields, credentials(token));
    return OQPhotoAnswer::checked(
        QStringLiteral("Flickr ") + QString::fromLatin1(method), OQPhotoHttp::postForm(url, fields), acceptedCodes);
}

QString OQFlickrClient::createPhotoset(const Token& token, const QString& title, const QString& primaryPhotoId) const
{
    const OQPhotoAnswer answer = restCall(token, "flickr.photosets.create",
        { { "title", title.toUtf8() }, { "primary_photo_id", primaryPhotoId.toUtf8() } }, {});
    const OQPhotoAnswer::Element* photoset = answer.element(QStringLiteral("photoset"));
    // The id is an attribute of the photoset element, not its text.
    const QString id = photoset ? photoset->attributes.value(QStringLiteral("id")) : QString();
    if (id.isEmpty())
        serverFailed(QStringLiteral("flickr.photosets.create"), QStringLiteral("the answer names no photoset"));
    return id;
}

bool OQFlickrClient::addPhoto(const Token& token, const QString& photosetId, const QString& photoId) const
{
    const OQPhotoAnswer answer = restCall(token, "flickr.photosets.addPhoto",
        { { "photoset_id", photosetId.toUtf8() }, { "photo_id", photoId.toUtf8() } },
        { photosetNotFound, photoAlreadyInSet });
    // False only for a missing photoset; a photo already in the set counts as added, like success.
    return !(answer.status() == OQPhotoAnswer::Status::Failed && answer.errorCode() == photosetNotFound);
}
