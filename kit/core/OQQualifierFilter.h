#pragma once

#include "kit/core/OQFilter.h"
#include "kit/core/OQPredicate.h"

// Files for which a predicate text holds (see OQPredicate for the language), e.g.
// "(node.name.pathExtension.lowercaseString = 'jpg') or (node.name.pathExtension.lowercaseString = 'jpeg')".
class OQQualifierFilter final : public OQFilter {
public:
    static inline const QString FilterClassId = QStringLiteral("2C9FA8E6-AFD3-48C4-8339-F461C2FB130C");

    // Without a predicate a qualifier takes nothing.
    OQQualifierFilter();
    // Throws OQException when the predicate text does not parse.
    explicit OQQualifierFilter(const QVariantMap& dictionary);
    OQQualifierFilter(const OQQualifierFilter&) = default;

    QString classId() const override { return FilterClassId; }

    QString predicate() const { return _predicate->text(); }
    // Throws OQException when the text does not parse; the filter is then unchanged.
    void setPredicate(const QString& text);

    bool matchesItem(const OQBackupFilterItem& item) const override;

protected:
    OQFilterPtr copyWithoutChildren() const override;
    void addDefinitionToDictionary(QVariantMap& dictionary) const override;

private:
    std::shared_ptr<const OQPredicate> _predicate;
};
