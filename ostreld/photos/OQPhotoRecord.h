#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// What a photo plan has uploaded: for each photo by path, the size, modification time and content hash it
// had when it was sent, and the id the service gave it; and the plan's album there (the Flickr photoset).
// Kept by the service in its state folder, one file per plan, written atomically after each upload so
// that a photo is never sent twice for want of a record. Not shared between threads.
class OQPhotoRecord final {
public:
    struct Photo {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        QByteArray hash;
        QString photoId;
    };

    // An absent or unreadable file gives an empty record (every photo is sent again).
    static OQPhotoRecord load(const QString& path);
    // False (logged) when the file could not be written.
    bool save(const QString& path) const;

    QHash<QString, Photo> photos;
    QString albumId;

    static constexpr qint64 maximumFileBytes = 64 << 20;
};
