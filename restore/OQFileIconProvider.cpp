/*
 * Makes and caches 16-point images of desktop icons. Both lookups ask OQWorkspace for the icon,
 * render it at the application's pixel ratio and keep the image under _mutex. Later calls answer
 * the cached copy.
 */
#include "restore/OQFileIconProvider.h"

#include "platform/OQWorkspace.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

namespace {

// Sharp on high-density screens: the image has 16 points' worth of device pixels.
QImage image16FromIcon(const QIcon& icon)
{
    // At a ratio of 2 this asks for 32 x 32 pixels that are drawn as 16 x 16 points.
    const qreal pixelRatio = qApp->devicePixelRatio();
    const QSize pixels = QSize(16, 16) * pixelRatio;
    QImage image = icon.pixmap(QSize(16, 16), pixelRatio).toImage();
    // An icon without that size can come back smaller; it is scaled to fit, keeping its aspect.
    if (image.size() != pixels)
        image = image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

} // namespace

OQFileIconProvider* OQFileIconProvider::sharedInstance()
{
    static OQFileIconProvider* const provider = new OQFileIconProvider;
    return provider;
}

QImage OQFileIconProvider::image16ForFolder()
{
    const QMutexLocker locker(&_mutex);
    // A null image is not cached as such, so a failed conversion is retried on the next call.
    if (_folderImage16.isNull())
        _folderImage16
            = image16FromIcon(OQWorkspace::sharedWorkspace()->iconForFileType(QStringLiteral("inode/directory")));
    return _folderImage16;
}

QImage OQFileIconProvider::image16ForFileType(const QString& fileType)
{
    const QMutexLocker locker(&_mutex);
    // Keys are the exact strings given, so "PDF" and "pdf" are made and cached separately.
    auto cached = _fileTypeImages16.constFind(fileType);
    if (cached == _fileTypeImages16.constEnd())
        cached = _fileTypeImages16.insert(
            fileType, image16FromIcon(OQWorkspace::sharedWorkspace()->iconForFileType(fileType)));
    return cached.value();
}
