/*
 * Declares the folder filter. classId reports the fixed FilterClassId, and the defaulted copy
 * constructor copies both lists, which copyWithoutChildren relies on.
 */
#pragma once

#include "kit/core/OQFilter.h"

// A folder and everything below it, except the folders listed as excluded below it.
class OQDirectoryFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("DE0ED1B4-22D1-404E-9898-3A77D3B3C0B7");

    OQDirectoryFilter() = default;
    explicit OQDirectoryFilter(const QVariantMap& dictionary);
    OQDirectoryFilter(const OQDirectoryFilter&) = default;

    QString classId() const override { return FilterClassId; }

    const QStringList& excludedDirectories() const { return _excludedDirectories; }
    void setExcludedDirectories(const QStringList& directories);

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;
    void expandOwnPaths() override;

private:
    QStringList _excludedDirectories;
    // Cleaned, non-empty copies of _excludedDirectories for matchesItem; only
    // setExcludedDirectories writes it.
    QStringList _cleanExcludedDirectories;
};
