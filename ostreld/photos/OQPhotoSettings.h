#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the photo services are and how the service identifies itself to them, from the file
// "photo-services.conf" in the service's state folder (INI; groups "flickr", "shutterfly", "retry").
// The application's Flickr key and secret have no built-in value: without them Flickr cannot be used.
// Shutterfly's former public upload interface is gone; its uploads go to the endpoint configured here.
struct OQPhotoSettings final {
    QByteArray flickrConsumerKey;
    QByteArray flickrConsumerSecret;
    // Where the OAuth steps are (request_token, authorize, access_token under /services/oauth/).
    QUrl flickrOAuthUrl = QUrl(QStringLiteral("https://www.flickr.com"));
    // Where the REST calls are (/services/rest/).
    QUrl flickrApiUrl = QUrl(QStringLiteral("https://api.flickr.com"));
    // Where photos are sent (/services/upload/).
    QUrl flickrUploadUrl = QUrl(QStringLiteral("https://up.flickr.com"));
    // The address photos are posted to for Shutterfly plans; none by default.
    QUrl shutterflyUploadUrl;
    // The wait before a plan whose service failed is tried again, doubled at each failure up to the longest.
    int firstRetrySeconds = 60;
    int longestRetrySeconds = 3600;

    static QString fileName() { return QStringLiteral("photo-services.conf"); }
    static OQPhotoSettings load(const QString& stateFolder);

    bool hasFlickrApplication() const { return !flickrConsumerKey.isEmpty() && !flickrConsumerSecret.isEmpty(); }
};
