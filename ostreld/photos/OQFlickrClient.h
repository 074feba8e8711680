#pragma once

#include "ostreld/photos/OQOAuthSigner.h"
#include "ostreld/photos/OQPhotoHttp.h"
#include "ostreld/photos/OQPhotoSettings.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class OQPhotoAnswer;

// The calls of Flickr's public interface the service makes: the three OAuth 1.0a steps of a desktop
// application, the upload of a photo, and the photoset calls. Every call is signed with the application's
// key and, once granted, the account's token. Failures raise OQException named after OQPhotoErrors; a
// token refused (code 98, 99 or HTTP 401) is NotAuthorized. Blocking; any thread.
class OQFlickrClient final {
public:
    struct Token {
        QByteArray token;
        QByteArray secret;
    };
    struct Account {
        QString userId;
        QString userName;
        Token token;
    };

    explicit OQFlickrClient(OQPhotoSettings settings);

    // A request token whose authorisation comes back to `callback`.
    Token requestToken(const QUrl& callback) const;
    // The page the user opens in the browser to let this application write to the account.
    QUrl authorizeUrl(const QByteArray& requestToken) const;
    Account accessToken(const Token& requestToken, const QByteArray& verifier) const;

    // The new photo's id.
    QString upload(const Token& token, const OQPhotoHttp::File& photo, const QString& title) const;
    // Puts a changed photo in place of the one of that id, which keeps its id, title and photosets: the
    // photo's id as answered, or empty when the account has no photo of that id any more.
    QString replace(const Token& token, const QString& photoId, const OQPhotoHttp::File& photo) const;
    // The new photoset's id.
    QString createPhotoset(const Token& token, const QString& title, const QString& primaryPhotoId) const;
    // False when the photoset no longer exists.
    bool addPhoto(const Token& token, const QString& photosetId, const QString& photoId) const;

private:
    OQOAuthSigner::Credentials credentials(const Token& token) const;
    Token tokenStep(const QString& path, const Token& token, const OQOAuthSigner::Parameters& extra,
        OQPhotoHttp::Fields* answer = nullptr) const;
    // The photo sent to the upload host's `path`, signed over the other fields: the answer's photo id, or
    // empty for an accepted error code.
    QString sendPhoto(const Token& token, const QString& path, OQPhotoHttp::Fields fields,
        const OQPhotoHttp::File& photo, const QList<int>& acceptedCodes) const;
    OQPhotoAnswer restCall(const Token& token, const QByteArray& method, const OQPhotoHttp::Fields& arguments,
        const QList<int>& acceptedCodes) const;

    OQPhotoSettings _settings;
};
