#pragma once

#include "kit/core/OQFilter.h"

// A ready-made selection of the bundle's lists: a folder (its directory and relative path) and,
// when it has children, only what one of its active children takes there.
class OQZerevUrevoFilter : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("893BF777-F4BD-4C19-8BD7-97EEC335EC60");

    OQZerevUrevoFilter() = default;
    explicit OQZerevUrevoFilter(const QVariantMap& dictionary);
    OQZerevUrevoFilter(const OQZerevUrevoFilter&) = default;

    QString classId() const override { return FilterClassId; }

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
};

// All the photos of the iPhoto library: a ZerevUrevo whose folder is the library.
class OQiPhotoLibraryFilter final : public OQZerevUrevoFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("C962B6FE-2924-45E4-AD65-4C5A39E795D7");

    OQiPhotoLibraryFilter() = default;
    explicit OQiPhotoLibraryFilter(const QVariantMap& dictionary)
        : OQZerevUrevoFilter(dictionary)
    {
    }
    OQiPhotoLibraryFilter(const OQiPhotoLibraryFilter&) = default;

    QString classId() const override { return FilterClassId; }

protected:
    OQFilterPtr copyWithoutChildren() const override;
};
