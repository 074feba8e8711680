#include "kit/ui/OQDeviceUI.h"

#include "kit/core/OQDevicesFactory.h"
#include "kit/ui/OQFlickrDeviceController.h"
#include "kit/ui/OQFolderDeviceController.h"
#include "kit/ui/OQServerDeviceController.h"
#include "kit/ui/OQShutterflyDeviceController.h"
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

OQDeviceUI::OQDeviceUI(OQGenericDevicePtr device, CommandsSource commands)
    : _device(std::move(device))
    , _commands(std::move(commands))
{
}

OQDeviceUI::~OQDeviceUI() = default;

QImage OQDeviceUI::imageForDevice(const OQGenericDevice& device)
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

OQDeviceController* OQDeviceUI::newDeviceController()
{
    if (!_newDeviceController)
        _newDeviceController = makeDeviceController();
    return _newDeviceController.get();
}

OQDeviceController* OQDeviceUI::changeDeviceController()
{
    if (!_changeDeviceController)
        _changeDeviceController = makeDeviceController();
    return _changeDeviceController.get();
}

std::unique_ptr<OQDeviceController> OQDeviceUI::makeDeviceController() const
{
    const QString& classId = _device->classId();
    if (classId == OQDevicesFactory::FolderDeviceClassId)
        return std::make_unique<OQFolderDeviceController>();
    if (classId == OQDevicesFactory::OnlineDiskDeviceClassId)
        return std::make_unique<OQServerDeviceController>(OQServerDeviceController::Host::Fixed);
    if (classId == OQDevicesFactory::FlickrDeviceClassId)
        return std::make_unique<OQFlickrDeviceController>(_commands);
    if (classId == OQDevicesFactory::ShutterflyDeviceClassId)
        return std::make_unique<OQShutterflyDeviceController>();
    // An FTP server, a backup server, and any server type added later.
    return std::make_unique<OQServerDeviceController>(OQServerDeviceController::Host::Typed);
}
