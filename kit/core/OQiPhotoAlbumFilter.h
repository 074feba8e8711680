#pragma once

#include "kit/core/OQGroupFilter.h"

#include <QSet>

// The photos of one iPhoto album: the files at the album's image paths.
class OQiPhotoAlbumFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("2CFFF087-70C8-4E93-B1C8-001149475136");

    OQiPhotoAlbumFilter() = default;
    explicit OQiPhotoAlbumFilter(const QVariantMap& dictionary);
    OQiPhotoAlbumFilter(const OQiPhotoAlbumFilter&) = default;

    QString classId() const override { return FilterClassId; }

    const QString& iPhotoAlbumId() const { return _iPhotoAlbumId; }
    void setiPhotoAlbumId(const QString& albumId) { _iPhotoAlbumId = albumId; }
    const QStringList& imagePaths() const { return _imagePaths; }
    void setImagePaths(const QStringList& paths);

    // The folders that hold the album's images.
    QStringList rootDirectories() const override;
    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;
    void expandOwnPaths() override;

private:
    QString _iPhotoAlbumId;
    QStringList _imagePaths;
    QSet<QString> _cleanImagePaths;
};

// A group of iPhoto albums: an "or" group whose children are album filters.
class OQiPhotoAlbumGroupFilter final : public OQGroupFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("859EED78-0B44-4311-99E6-3D7A493DB5BD");

    OQiPhotoAlbumGroupFilter() = default;
    explicit OQiPhotoAlbumGroupFilter(const QVariantMap& dictionary)
        : OQGroupFilter(dictionary)
    {
    }
    OQiPhotoAlbumGroupFilter(const OQiPhotoAlbumGroupFilter&) = default;

    QString classId() const override { return FilterClassId; }

protected:
    OQFilterPtr copyWithoutChildren() const override;
};
