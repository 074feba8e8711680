/*
 * Filters items by a parsed predicate on top of OQFilter's scope rules; copies share the same
 * predicate object, which never changes once parsed.
 */
#include "kit/core/OQQualifierFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

OQQualifierFilter::OQQualifierFilter()
    : _predicate(OQPredicate::parse(QStringLiteral("FALSEPREDICATE")))
{
}

OQQualifierFilter::OQQualifierFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
    , _predicate(OQPredicate::parse(dictionary.contains(OQBackupFilter_Predicate)
              ? OQDictionaryValues::stringValue(dictionary, OQBackupFilter_Predicate)
              : QStringLiteral("FALSEPREDICATE")))
{
}

void OQQualifierFilter::setPredicate(const QString& text)
{
    // Parsing finishes before the assignment, so a text that throws leaves the old predicate in
    // place.
    _predicate = OQPredicate::parse(text);
}

bool OQQualifierFilter::matchesItem(const OQBackupFilterItem& item) const
{
    // The scope test runs first and short-circuits, so the predicate is evaluated only for
    // in-scope items.
    return itemIsInScope(item) && _predicate->evaluate(item);
}

OQFilterPtr OQQualifierFilter::copyWithoutChildren() const
{
    return std::make_shared<OQQualifierFilter>(*this);
}

void OQQualifierFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_Predicate, _predicate->text());
}
