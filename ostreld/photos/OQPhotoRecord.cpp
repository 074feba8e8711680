/*
 * Reads and writes an OQPhotoRecord as a compact JSON file: an album id, plus a photos object
 * keyed by path with each photo's size, mtimeNs, hex hash and id.
 */
#include "ostreld/photos/OQPhotoRecord.h"

#include "kit/core/OQLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

OQPhotoRecord OQPhotoRecord::load(const QString& path)
{
    OQPhotoRecord record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    // A file over 64 MiB is not read; the empty record that results means every photo is sent
    // again.
    if (file.size() > maximumFileBytes) {
        OQLogError(QStringLiteral("The upload record %1 is too large; every photo is sent again").arg(path));
        return record;
    }
    // Invalid JSON yields an empty object and therefore an empty record, with nothing logged.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    record.albumId = root.value(QStringLiteral("album")).toString();
    const QJsonObject photos = root.value(QStringLiteral("photos")).toObject();
    for (auto it = photos.begin(); it != photos.end(); ++it) {
        const QJsonObject photo = it.value().toObject();
        // mtimeNs travels as a string because nanosecond times since the epoch exceed the integers
        // a JSON double holds exactly; the size goes through double.
        record.photos.insert(it.key(),
            { qint64(photo.value(QStringLiteral("size")).toDouble()),
                photo.value(QStringLiteral("mtimeNs")).toString().toLongLong(),
                QByteArray::fromHex(photo.value(QStringLiteral("hash")).toString().toLatin1()),
                photo.value(QStringLiteral("id")).toString() });
    }
    return record;
}

bool OQPhotoRecord::save(const QString& path) const
{
    QJsonObject photosObject;
    for (auto it = photos.cbegin(); it != photos.cend(); ++it) {
        photosObject.insert(it.key(),
            QJsonObject { { QStringLiteral("size"), double(it->size) },
                { QStringLiteral("mtimeNs"), QString::number(it->mtimeNs) },
                { QStringLiteral("hash"), QString::fromLatin1(it->hash.toHex()) },
                { QStringLiteral("id"), it->photoId } });
    }
    // Creates the record's folder first, since QSaveFile does not create missing directories.
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and renames it over path only on commit, so a failed
    // write leaves the previous record whole.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // The record is made readable and writable by its owner only.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(
            QJsonObject { { QStringLiteral("album"), albumId }, { QStringLiteral("photos"), photosObject } })
                       .toJson(QJsonDocument::Compact));
        if (file.commit())
            return true;
    }
    OQLogError(QStringLiteral("The upload record %1 cannot be written").arg(path));
    return false;
}
