/*
 * Supplies the picture shown for a plan's destination and keeps a per-plan image cache as TIFF
 * files named after plan ids in one folder. A device with its own custom image gets it from the
 * device UI. Otherwise a cached image is tried, then the icon of the mounted folder, which is then
 * cached. Purging deletes every entry in the folder except the listed ids' images.
 */
#include "views/OQDestinationImagesProvider.h"

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/ui/OQDeviceUI.h"
#include "platform/OQException.h"
#include "platform/OQWorkspace.h"
#include "views/OQDeviceImages.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace {
const QString imageExtension = QStringLiteral(".tiff");
constexpr int folderIconSide = 64;

// Only names that stay inside the folder pass: "a/b", "..", "" or a name with NUL give an empty
// path, so nothing is read or written.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}
}

OQDestinationImagesProvider* OQDestinationImagesProvider::sharedInstance()
{
    // Built once on first call, with the user's folder path already tilde-expanded, and never
    // deleted.
    static OQDestinationImagesProvider* const instance = new OQDestinationImagesProvider(
        OQKitStrings::expandTilde(OQKitStrings::ostrelQuorvaneUserDestinationImages()));
    return instance;
}

OQDestinationImagesProvider::OQDestinationImagesProvider(QString folder)
    : _folder(std::move(folder))
{
}

QString OQDestinationImagesProvider::imagePathForId(const QString& imageId) const
{
    OQAssertWithText(!imageId.isNull(), "imageId != nil");
    if (!isPlainFileName(imageId))
        return {};
    return _folder + QLatin1Char('/') + imageId + imageExtension;
}

QImage OQDestinationImagesProvider::imageForBackupPlan(const OQBackupPlanInfo& backupPlan)
{
    const OQGenericDevicePtr device
        = OQDevicesFactory::sharedInstance()->instanceFromDictionary(backupPlan.deviceInfo());
    if (!device)
        return {};
    // Cache first, then the mount folder's 64×64 icon, which is stored under the plan id so later
    // calls read it back from disk.
    if (!OQDeviceImages::hasCustomImage(*device)) {
        QImage cached = imageWithId(backupPlan.id());
        if (!cached.isNull())
            return cached;
        const QString mountPath = OQDictionaryValues::stringValue(backupPlan.deviceInfo(), OQDeviceMountPath);
        if (!mountPath.isEmpty() && QFileInfo(mountPath).isDir()) {
            const QIcon icon = OQWorkspace::sharedWorkspace()->iconForFile(mountPath);
            if (!icon.isNull()) {
                const QImage image = icon.pixmap(folderIconSide, folderIconSide).toImage();
                if (!image.isNull()) {
                    setImage(image, backupPlan.id());
                    return image;
                }
            }
        }
    }
    // Also reached when there is no cached image and the mount path is missing or not a directory.
    return OQDeviceUI::imageForDevice(*device);
}

QImage OQDestinationImagesProvider::imageWithId(const QString& imageId) const
{
    const QString path = imagePathForId(imageId);
    if (path.isEmpty())
        return {};
    // The format is forced to TIFF, and a missing or unreadable file gives a null image.
    QImageReader reader(path, "tiff");
    return reader.read();
}

void OQDestinationImagesProvider::setImage(const QImage& image, const QString& imageId)
{
    OQAssertWithText(!image.isNull(), "image != nil");
    OQAssertWithText(!imageId.isNull(), "imageId");
    QByteArray tiff;
    // Encoding to memory first means a failed encode leaves any earlier file on disk untouched.
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(image) || tiff.isEmpty()) {
        OQLogError(QStringLiteral("Unable to obtain tiff representation"));
        return;
    }
    const QString path = imagePathForId(imageId);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the old image.
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(tiff) != tiff.size() || !file.commit())
        OQLogError(QStringLiteral("Unable to write image to path %1. Image size is %2").arg(path).arg(tiff.size()));
}

void OQDestinationImagesProvider::purgeNotNeededImagesUsingIds(const QStringList& ids)
{
    QDir folder(_folder);
    QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Only exact matches survive: with ids {"p1"}, "p1.tiff" stays while "p1.png" and any
    // subfolder are removed.
    for (const QString& id : ids)
        entries.removeAll(id + imageExtension);
    for (const QString& entry : entries) {
        const QString path = folder.filePath(entry);
        const QFileInfo info(path);
        // A link is removed itself, never what it points to.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}
