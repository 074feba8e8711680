#pragma once

#include "ostreld/photos/OQPhotoHttp.h"

#include <QString>
#include <QUrl>

// Uploads to Shutterfly. Its former public upload interface is gone, so the service posts to an endpoint
// of the same shape as Flickr's upload, set in the photo service settings: a multipart POST of the
// `photo` field (and `title`) with the account's user name and password as HTTP basic authentication,
// answered `<rsp stat="ok"><photoid>..</photoid></rsp>`. Failures raise OQException named after
// OQPhotoErrors (HTTP 401 is NotAuthorized). Blocking; any thread.
class OQShutterflyClient final {
public:
    OQShutterflyClient(QUrl uploadUrl, QString userName, QString password);

    // The new photo's id.
    QString upload(const OQPhotoHttp::File& photo, const QString& title) const;

private:
    QUrl _uploadUrl;
    QString _userName;
    QString _password;
};
