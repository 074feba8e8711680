#pragma once

#include "kit/core/OQFilter.h"

// Hidden files and directories: an item whose name, or the name of a folder it lies in, starts
// with a dot, or that carries the invisible attribute. With a directory, only the part of the path
// below it counts.
class OQHiddenFilesFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("195B33DD-47D4-405E-B8CF-0964F378B1E6");

    OQHiddenFilesFilter() = default;
    explicit OQHiddenFilesFilter(const QVariantMap& dictionary);
    OQHiddenFilesFilter(const OQHiddenFilesFilter&) = default;

    QString classId() const override { return FilterClassId; }

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
};
