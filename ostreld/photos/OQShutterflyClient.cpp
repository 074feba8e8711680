#include "ostreld/photos/OQShutterflyClient.h"

#include "ostreld/photos/OQPhotoAnswer.h"
#include "ostreld/photos/OQPhotoErrors.h"
#include "platform/OQException.h"

OQShutterflyClient::OQShutterflyClient(QUrl uploadUrl, QString userName, QString password)
    : _uploadUrl(std::move(uploadUrl))
    , _userName(std::move(userName))
    , _password(std::move(password))
{
}

QString OQShutterflyClient::upload(const OQPhotoHttp::File& photo, const QString& title) const
{
    if (!_uploadUrl.isValid())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("No Shutterfly upload address is configured"));
    if (_userName.isEmpty())
        throw OQException(OQPhotoErrors::NotAuthorized, QStringLiteral("The Shutterfly plan names no account"));
    const OQPhotoAnswer answer = OQPhotoAnswer::checked(QStringLiteral("Shutterfly upload"),
        OQPhotoHttp::postMultipart(
            _uploadUrl, { { "title", title.toUtf8() } }, photo, _userName.toUtf8() + ':' + _password.toUtf8()));
    const OQPhotoAnswer::Element* photoId = answer.element(QStringLiteral("photoid"));
    if (!photoId || photoId->text.isEmpty())
        throw OQException(OQPhotoErrors::ServerFailed, QStringLiteral("Shutterfly upload: the answer names no photo"));
    return photoId->text;
}
