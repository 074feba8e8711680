#pragma once

#include "kit/core/OQFilter.h"

// Its active children combined: "and" takes what every one of them takes, "or" what any takes.
// An "and" group without active children takes nothing. With a directory, also limited to it.
class OQGroupFilter : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("BCC36EC8-AF39-4A03-B654-A95AAECC41B9");

    OQGroupFilter() = default;
    explicit OQGroupFilter(const QVariantMap& dictionary);
    OQGroupFilter(const OQGroupFilter&) = default;

    QString classId() const override { return FilterClassId; }

    bool isAndGroup() const { return _isAndGroup; }
    void setIsAndGroup(bool isAnd) { _isAndGroup = isAnd; }

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;

private:
    bool _isAndGroup = false;
};
