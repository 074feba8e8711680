#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class OQBackupPlanInfo;

// The pictures of the plans' destinations. A folder destination is shown with the icon the desktop
// gives that folder; the icon is kept as a TIFF file named after the plan id in a cache folder, so
// that it still shows while the disk is away. Other destination types show their own picture.
class OQDestinationImagesProvider final {
public:
    // The process's provider over the user's destination images folder.
    static OQDestinationImagesProvider* sharedInstance();

    // A provider over another folder (tests use a temporary one).
    explicit OQDestinationImagesProvider(QString folder);
    OQDestinationImagesProvider(const OQDestinationImagesProvider&) = delete;
    OQDestinationImagesProvider& operator=(const OQDestinationImagesProvider&) = delete;

    const QString& folder() const { return _folder; }

    // The picture of the plan's destination; null for a destination type the kit does not know.
    QImage imageForBackupPlan(const OQBackupPlanInfo& backupPlan);
    // The cached image, or null when there is none (or it cannot be read).
    QImage imageWithId(const QString& imageId) const;
    // Stores the image under the id; failures are logged and otherwise ignored.
    void setImage(const QImage& image, const QString& imageId);
    // Deletes every entry of the folder that is not the image of one of the ids.
    void purgeNotNeededImagesUsingIds(const QStringList& ids);

private:
    // Empty for an id that cannot name a file of the folder (plan ids come from the service).
    QString imagePathForId(const QString& imageId) const;

    QString _folder;
};
