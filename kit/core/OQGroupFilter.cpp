#include "kit/core/OQGroupFilter.h"

#include "kit/core/OQDictionaryValues.h"
#include "kit/core/OQKitKeys.h"

OQGroupFilter::OQGroupFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
    , _isAndGroup(OQDictionaryValues::boolValue(dictionary, OQBackupFilter_IsAndGroup))
{
}

bool OQGroupFilter::matchesItem(const OQBackupFilterItem& item) const
{
    if (!itemIsInScope(item))
        return false;
    // Inactive children have no say. The first active child to answer against the group's kind (a miss
    // in an and group, a match in an or group) decides; an and group needs at least one active child.
    bool anyActive = false;
    for (const OQFilterPtr& child : children()) {
        if (!child->isActive())
            continue;
        anyActive = true;
        if (child->matchesItem(item) != _isAndGroup)
            return !_isAndGroup;
    }
    return _isAndGroup && anyActive;
}

OQFilterPtr OQGroupFilter::copyWithoutChildren() const
{
    return std::make_shared<OQGroupFilter>(*this);
}

void OQGroupFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_IsAndGroup, _isAndGroup);
}
