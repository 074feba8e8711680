/*
 * Posts a photo to the configured Shutterfly endpoint as a multipart request with basic
 * authentication. upload() and replace() differ only in the photo_id field and in accepting the
 * not-found code. Both go through send(), which turns the answer into a photo id.
 */
#include "ostreld/photos/OQShutterflyClient.h"

#include "ostreld/photos/OQPhotoAnswer.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "platform/OQException.h"

namespace {
// The replacement's answer when no photo has that id.
constexpr int photoNotFound = 1;
}

OQShutterflyClient::OQShutterflyClient(QUrl uploadUrl, QString userName, QString password)
    : _uploadUrl(std::move(uploadUrl))
    , _userName(std::move(userName))
    , _password(std::move(password))
{
}

QString OQShutterflyClient::upload(const OQPhotoHttp::File& photo, const QString& title) const
{
    return send({ { "title", title.toUtf8() } }, photo, {});
}

QString OQShutterflyClient::replace(const QString& photoId, const OQPhotoHttp::File& photo, const QString& title) const
{
    return send({ { "title", title.toUtf8() }, { "photo_id", photoId.toUtf8() } }, photo, { photoNotFound });
}

QString OQShutterflyClient::send(
    OQPhotoHttp::Fields fields, const OQPhotoHttp::File& photo, const QList<int>& acceptedCodes) const
{
    // Both checks fail before any request. A missing address raises ServerFailed and a missing
    // user name raises NotAuthorized, and run() maps these to its outcomes.
    if (!_uploadUrl.isValid())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("No Shutterfly upload address is configured"));
    if (_userName.isEmpty())
        throw OQException(OQPhotoErrors::NotAuthorized, QStringLiteral("The Shutterfly plan names no account"));
    const OQPhotoAnswer answer = OQPhotoAnswer::checked(QStringLiteral("Shutterfly upload"),
        OQPhotoHttp::postMultipart(_uploadUrl, fields, photo, _userName.toUtf8() + ':' + _password.toUtf8()),
        acceptedCodes);
    // A Failed status, such as replace's accepted photoNotFound, yields an empty id. The uploader
    // then sends the photo as a new one.
    if (answer.status() == OQPhotoAnswer::Status::Failed)
        return QString();
    const OQPhotoAnswer::Element* photoId = answer.element(QStringLiteral("photoid"));
    if (!photoId || photoId->text.isEmpty())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("Shutterfly upload: the answer names no photo"));
    return photoId->text;
}
