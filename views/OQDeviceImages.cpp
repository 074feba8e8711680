#include "views/OQDeviceImages.h"

#include "kit/core/OQDevicesFactory.h"
#include "platform/OQBundle.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace {
constexpr int imageSide = 64;

struct ThemeIcon {
    QStringList names;
    QStyle::StandardPixmap fallback;
};

ThemeIcon themeIconFor(const QString& classId)
{
    if (classId == OQDevicesFactory::FolderDeviceClassId)
        return { { QStringLiteral("drive-harddisk") }, QStyle::SP_DriveHDIcon };
    if (classId == OQDevicesFactory::FlickrDeviceClassId || classId == OQDevicesFactory::ShutterflyDeviceClassId)
        return { { QStringLiteral("emblem-photos"), QStringLiteral("camera-photo") }, QStyle::SP_DriveNetIcon };
    if (classId == OQDevicesFactory::FTPDeviceClassId)
        return { { QStringLiteral("folder-remote"), QStringLiteral("network-server") }, QStyle::SP_DriveNetIcon };
    return { { QStringLiteral("network-server"), QStringLiteral("network-workgroup"), QStringLiteral("folder-remote") },
        QStyle::SP_DriveNetIcon };
}
}

QImage OQDeviceImages::deviceImage(const OQGenericDevice& device)
{
    const QString path = OQBundle::mainBundle()->pathForResource(device.imageName(), QStringLiteral("png"));
    if (!path.isEmpty()) {
        const QImage image(path);
        if (!image.isNull())
            return image;
    }
    const ThemeIcon themeIcon = themeIconFor(device.classId());
    for (const QString& name : themeIcon.names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon.pixmap(imageSide, imageSide).toImage();
    }
    return QApplication::style()->standardIcon(themeIcon.fallback).pixmap(imageSide, imageSide).toImage();
}

bool OQDeviceImages::hasCustomImage(const OQGenericDevice& device)
{
    return device.classId() != OQDevicesFactory::FolderDeviceClassId;
}
