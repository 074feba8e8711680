#pragma once

#include "ostreld/photos/OQPhotoHttp.h"

#include <QString>
#include <QUrl>

// Uploads to Shutterfly. Its former public upload interface is gone, so the service posts to an endpoint
// of the same shape as Flickr's upload, set in the photo service settings: a multipart POST of the
// `photo` field (and `title`) with the account's user name and password as HTTP basic authentication,
// answered `<rsp stat="ok"><photoid>..</photoid></rsp>`. A changed photo is sent the same way with a
// `photo_id` field naming the photo it replaces, which keeps its place in the account; the answer names
// the photo's id from then on, or is `<err code="1">` when no photo has that id any more. Failures raise
// OQException named after OQPhotoErrors (HTTP 401 is NotAuthorized). Blocking; any thread.
class OQShutterflyClient final {
public:
    OQShutterflyClient(QUrl uploadUrl, QString userName, QString password);

    // The new photo's id.
    QString upload(const OQPhotoHttp::File& photo, const QString& title) const;
    // The photo's id after the replacement, or empty when the old one is gone.
    QString replace(const QString& photoId, const OQPhotoHttp::File& photo, const QString& title) const;

private:
    QString send(OQPhotoHttp::Fields fields, const OQPhotoHttp::File& photo, const QList<int>& acceptedCodes) const;

    QUrl _uploadUrl;
    QString _userName;
    QString _password;
};
