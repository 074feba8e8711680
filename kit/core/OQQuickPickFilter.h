#pragma once

#include "kit/core/OQExtensionSet.h"
#include "kit/core/OQFilter.h"

// An installable selection described by a quick pick bundle. Its information dictionary gives the
// name (OQQuickPickNameKey), the description (OQQuickPickDescriptionKey), the folders it covers
// (OQQuickPickPathsKey, tilde paths) and, optionally, the extensions it takes there
// (OQQuickPickExtensionsKey, all files when absent).
class OQQuickPickFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("CEDFD7B9-AB32-4A94-ABD0-4909FBA24648");

    OQQuickPickFilter() = default;
    explicit OQQuickPickFilter(const QVariantMap& dictionary);
    OQQuickPickFilter(const OQQuickPickFilter&) = default;

    QString classId() const override { return FilterClassId; }

    const QVariantMap& quickPickInfo() const { return _quickPickInfo; }
    // Takes the information and, from it, the name and the long description.
    void setQuickPickInfo(const QVariantMap& info);

    QStringList rootDirectories() const override;
    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;
    void expandOwnPaths() override;

private:
    void updateRules();

    QVariantMap _quickPickInfo;
    QStringList _cleanPaths;
    OQExtensionSet _extensions;
};
