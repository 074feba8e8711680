/*
 * Supplies the picture for each destination device type and makes the settings controllers for a
 * device. A picture comes from a bundled PNG first, then from the desktop theme by a list of names
 * for the device's class, then from the application style. The pixmap path picks a source size
 * among the icon's available sizes before scaling to the requested square. Controllers are made
 * lazily by class id, one per role. The commands source is passed to the controllers that talk to
 * the service, and the two roles never share an object.
 */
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
#include <QtMath>
#include <algorithm>

namespace {
// Side in pixels of imageForDevice's picture, which is always drawn at pixel ratio 1.
constexpr int imageSide = 64;

// Theme names to try in order, and the style's pixmap to use when the current theme has none of
// them.
struct ThemeIcon {
    QStringList names;
    QStyle::StandardPixmap fallback;
};

// The folder class gets a disk, the two photo services get photo icons, FTP gets remote folder
// icons, and every other class id falls through to the server icons.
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

QIcon OQDeviceUI::iconForDevice(const OQGenericDevice& device)
{
    const QString path = OQBundle::mainBundle()->pathForResource(device.imageName(), QStringLiteral("png"));
    // An empty path means the bundle has no PNG named after the device's image. A loaded icon that
    // reports no sizes is not used either, and both cases go on to the theme.
    if (!path.isEmpty()) {
        const QIcon icon(path);
        if (!icon.availableSizes().isEmpty())
            return icon;
    }
    const ThemeIcon themeIcon = themeIconFor(device.classId());
    for (const QString& name : themeIcon.names) {
        // QIcon::fromTheme gives a null icon for a name the current theme lacks, so the next name
        // is tried.
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return QApplication::style()->standardIcon(themeIcon.fallback);
}

QPixmap OQDeviceUI::pixmapForDevice(const OQGenericDevice& device, int side, qreal devicePixelRatio)
{
    const QIcon icon = iconForDevice(device);
    // Device pixels, rounded up: 64 points at ratio 1.5 gives 96, and 25 points at ratio 1.5 gives
    // 37.5, so 38.
    const int pixels = qCeil(side * devicePixelRatio);
    // An icon never draws larger than its largest picture, and a small picture drawn larger blurs.
    QSize source(pixels, pixels);
    const QList<QSize> sizes = icon.availableSizes();
    // A scalable theme icon may report no sizes; then the source stays the target size and the
    // icon draws straight at it.
    if (!sizes.isEmpty()) {
        // Start from the widest size, so that when no size reaches the target the largest one is
        // used and scaled up.
        source = *std::max_element(sizes.cbegin(), sizes.cend(),
            [](const QSize& first, const QSize& second) { return first.width() < second.width(); });
        // Then keep the narrowest size that still covers the target: with sizes 32, 128 and 256
        // and a target of 96, the start is 256 and the loop settles on 128.
        for (const QSize& size : sizes) {
            if (size.width() >= pixels && size.width() < source.width())
                source = size;
        }
    }
    // KeepAspectRatio keeps a non-square source inside the square, so one side may come out
    // shorter than pixels.
    QPixmap pixmap = icon.pixmap(source).scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // With the ratio set, the pixmap lays out at side points again instead of at its pixel size.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QImage OQDeviceUI::imageForDevice(const OQGenericDevice& device)
{
    return pixmapForDevice(device, imageSide, 1.0).toImage();
}

// A strict weak order for sorting: a lower rank comes first, and equal ranks compare names by
// locale, so devices of the same rank and name are equivalent.
bool OQDeviceUI::precedes(const OQDeviceUI& first, const OQDeviceUI& second)
{
    if (first.deviceRank() != second.deviceRank())
        return first.deviceRank() < second.deviceRank();
    return first.name().localeAwareCompare(second.name()) < 0;
}

OQDeviceController* OQDeviceUI::newDeviceController()
{
    // Made on the first call and owned here; the returned pointer stays valid for as long as this
    // object lives.
    if (!_newDeviceController)
        _newDeviceController = makeDeviceController();
    return _newDeviceController.get();
}

OQDeviceController* OQDeviceUI::changeDeviceController()
{
    // A separate object from newDeviceController's, so editing a plan and making one do not share
    // widget state.
    if (!_changeDeviceController)
        _changeDeviceController = makeDeviceController();
    return _changeDeviceController.get();
}

std::unique_ptr<OQDeviceController> OQDeviceUI::makeDeviceController() const
{
    // Held only for the comparisons below. Any class id not matched falls to the typed-host server
    // controller.
    const QString& classId = _device->classId();
    if (classId == OQDevicesFactory::FolderDeviceClassId)
        return std::make_unique<OQFolderDeviceController>();
    if (classId == OQDevicesFactory::OnlineDiskDeviceClassId)
        return std::make_unique<OQServerDeviceController>(OQServerDeviceController::Host::Fixed, _commands);
    if (classId == OQDevicesFactory::FlickrDeviceClassId)
        return std::make_unique<OQFlickrDeviceController>(_commands);
    if (classId == OQDevicesFactory::ShutterflyDeviceClassId)
        return std::make_unique<OQShutterflyDeviceController>();
    // An FTP server, a backup server, and any server type added later.
    return std::make_unique<OQServerDeviceController>(OQServerDeviceController::Host::Typed, _commands);
}
