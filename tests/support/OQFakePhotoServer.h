#pragma once

#include "support/OQTestHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Flickr and a Shutterfly upload endpoint as the photo plans' tests need them, on 127.0.0.1 with an
// ephemeral port: the OAuth 1.0a steps (request_token, authorize, access_token), the upload and the photoset
// calls, each signed request checked the way Flickr checks it (its own HMAC-SHA1 over the parameters, the
// application's secret and the token's secret), so that a wrong signature or an unknown token is refused.
// The authorize page approves at once and sends the browser back to the callback with the verifier. A
// replace upload puts new content under a photo's id. The Shutterfly endpoint takes a multipart `photo`
// with HTTP basic authentication, and a `photo_id` field for a replacement.
class OQFakePhotoServer final {
public:
    static inline const QByteArray consumerKey = "fake-consumer-key";
    static inline const QByteArray consumerSecret = "fake-consumer-secret";
    static inline const QString userId = QStringLiteral("12037949754@N01");
    static inline const QString userName = QStringLiteral("kelda");
    static inline const QString shutterflyUser = QStringLiteral("kelda@example.org");
    static inline const QString shutterflyPassword = QStringLiteral("sf pass word");

    struct Photo {
        QString id;
        QString title;
        QByteArray content;
    };
    struct Photoset {
        QString id;
        QString title;
        QStringList photoIds;
    };

    OQFakePhotoServer();

    QUrl url(const QString& path = QString()) const;
    // The photo service settings of an ostreld that uses this server, retrying a failed plan after a second.
    void writeServiceSettings(const QString& stateFolder) const;

    QList<Photo> flickrPhotos() const;
    QList<Photoset> photosets() const;
    QList<Photo> shutterflyPhotos() const;
    // Every token and token secret granted so far, request and access ones.
    QStringList grantedSecrets() const;
    // Signed requests refused for their signature.
    int refusedSignatures() const;
    // Requests received for this path.
    int requestsTo(const QString& path) const;
    // What a user does on the service's site: deletes a photo (from its photosets too).
    void deletePhoto(const QString& id);
    // The access tokens granted so far are refused from now on (Flickr's code 98).
    void revokeTokens();
    // Until cleared, uploads and REST calls are answered this way.
    void setHostileReply(const std::optional<OQTestHttpServer::Reply>& reply);

private:
    OQTestHttpServer::Reply answer(const OQTestHttpServer::Request& request);
    OQTestHttpServer::Reply oauthStep(const OQTestHttpServer::Request& request);
    OQTestHttpServer::Reply authorize(const OQTestHttpServer::Request& request);
    OQTestHttpServer::Reply flickrCall(const OQTestHttpServer::Request& request);
    OQTestHttpServer::Reply shutterflyUpload(const OQTestHttpServer::Request& request);
    // The photo of `photos` under `id` takes the new content (and title, when given); code 1 when unknown.
    OQTestHttpServer::Reply replaced(
        QList<Photo>& photos, const QString& id, const QByteArray& content, const QString& title);
    // The request's parameters when its token is known and its signature good; nothing otherwise, with
    // `badSignature` (counted) when the signature was wrong.
    std::optional<QHash<QString, QString>> verified(
        const OQTestHttpServer::Request& request, bool accessToken, bool* badSignature);

    mutable QMutex _mutex;
    OQTestHttpServer _server;
    int _nextId = 1000;
    QHash<QString, QString> _requestTokenSecrets;
    QHash<QString, QString> _callbacks;
    QHash<QString, QString> _verifiers;
    QHash<QString, QString> _accessTokenSecrets;
    QStringList _grantedSecrets;
    QList<Photo> _flickrPhotos;
    QList<Photoset> _photosets;
    QList<Photo> _shutterflyPhotos;
    int _refusedSignatures = 0;
    QHash<QString, int> _requests;
    std::optional<OQTestHttpServer::Reply> _hostileReply;
};
