#pragma once

#include "kit/core/OQExtensionSet.h"
#include "kit/core/OQFilter.h"

// Files whose extension is one of a list, compared without regard to case ("JPG" is "jpg").
// Extensions may be written bare ("jpg") or as "*.jpg" / ".jpg".
class OQFileCategoryFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("AF54679F-0CAC-4CDE-AE70-E655510B8A22");

    OQFileCategoryFilter() = default;
    explicit OQFileCategoryFilter(const QVariantMap& dictionary);
    OQFileCategoryFilter(const OQFileCategoryFilter&) = default;

    QString classId() const override { return FilterClassId; }

    // As typed, in order.
    const QStringList& extensions() const { return _extensions; }
    void setExtensions(const QStringList& extensions);

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;

private:
    QStringList _extensions;
    OQExtensionSet _bareExtensions;
};
