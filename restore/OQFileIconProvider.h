#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

// The shared 16-point icons of folders and file types that lists of restorable items draw for entries
// no longer on disk. Each icon is made once and handed out again; calls are serialised.
class OQFileIconProvider final {
public:
    // Created on first use, never destroyed.
    static OQFileIconProvider* sharedInstance();

    // The desktop's generic folder icon at 16 x 16 points.
    QImage image16ForFolder();
    // The icon of the file type given as a file name extension ("pdf"), at 16 x 16 points.
    QImage image16ForFileType(const QString& fileType);

private:
    OQFileIconProvider() = default;

    QMutex _mutex;
    QImage _folderImage16;
    QHash<QString, QImage> _fileTypeImages16;
};
