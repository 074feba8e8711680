/*
 * Reads photo-services.conf in the state folder into an OQPhotoSettings, keeping each built-in
 * default where the file has no usable value. Addresses go through urlSetting(), and the retry
 * waits are clamped to bounded ranges.
 */
#include "ostreld/photos/OQPhotoSettings.h"

#include <QDir>
#include <QSettings>
#include <algorithm>

namespace {

QUrl urlSetting(const QSettings& settings, const QString& key, const QUrl& fallback)
{
    const QUrl url(settings.value(key).toString(), QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    return url.isValid() && web && !url.host().isEmpty() ? url : fallback;
}

} // namespace

OQPhotoSettings OQPhotoSettings::load(const QString& stateFolder)
{
    OQPhotoSettings loaded;
    const QSettings settings(QDir(stateFolder).filePath(fileName()), QSettings::IniFormat);
    loaded.flickrConsumerKey = settings.value(QStringLiteral("flickr/consumerKey")).toString().toUtf8();
    loaded.flickrConsumerSecret = settings.value(QStringLiteral("flickr/consumerSecret")).toString().toUtf8();
    loaded.flickrOAuthUrl = urlSetting(settings, QStringLiteral("flickr/oauthUrl"), loaded.flickrOAuthUrl);
    loaded.flickrApiUrl = urlSetting(settings, QStringLiteral("flickr/apiUrl"), loaded.flickrApiUrl);
    loaded.flickrUploadUrl = urlSetting(settings, QStringLiteral("flickr/uploadUrl"), loaded.flickrUploadUrl);
    // Shutterfly has no default, so without this key its URL stays empty and every Shutterfly
    // upload fails.
    loaded.shutterflyUploadUrl = urlSetting(settings, QStringLiteral("shutterfly/uploadUrl"), QUrl());
    loaded.firstRetrySeconds
        = std::clamp(settings.value(QStringLiteral("retry/firstDelaySeconds"), 60).toInt(), 1, 86400);
    // The lower bound is the first wait, already clamped, so the longest is never below it: first
    // 120 and longest 30 give longest 120.
    loaded.longestRetrySeconds = std::clamp(
        settings.value(QStringLiteral("retry/longestDelaySeconds"), 3600).toInt(), loaded.firstRetrySeconds, 86400);
    return loaded;
}
