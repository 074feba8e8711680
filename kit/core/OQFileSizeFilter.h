#pragma once

#include "kit/core/OQFilter.h"

#include <optional>

// Files larger than a size, or smaller than it (sizeIsLess); a file of exactly that size is
// neither. The size is kept as the text the user typed with its unit's title ("B", "bytes", "KB",
// "MB", "GB", "TB", binary multiples, case-insensitive).
class OQFileSizeFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("5E5B800F-744F-46F0-8190-61CD3853FAAF");

    OQFileSizeFilter() = default;
    // Throws OQException when the size text is not a non-negative decimal number or the unit is unknown.
    explicit OQFileSizeFilter(const QVariantMap& dictionary);
    OQFileSizeFilter(const OQFileSizeFilter&) = default;

    QString classId() const override { return FilterClassId; }

    const QString& fileSize() const { return _fileSize; }
    bool sizeIsLess() const { return _sizeIsLess; }
    const QString& sizeUnit() const { return _sizeUnit; }
    // The limit in bytes.
    double limitInBytes() const { return _limitInBytes; }

    // The limit a size text and unit stand for, or nothing when either is not valid.
    static std::optional<double> bytesForSize(const QString& sizeText, const QString& unit);

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;

private:
    QString _fileSize = QStringLiteral("0");
    bool _sizeIsLess = false;
    QString _sizeUnit;
    double _limitInBytes = 0;
};
