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
    const OQFilterList children = activeChildren();
    if (_isAndGroup) {
        if (children.isEmpty())
            return false;
        for (const OQFilterPtr& child : children) {
            if (!child->matchesItem(item))
                return false;
        }
        return true;
    }
    for (const OQFilterPtr& child : children) {
        if (child->matchesItem(item))
            return true;
    }
    return false;
}

OQFilterPtr OQGroupFilter::copyWithoutChildren() const
{
    return std::make_shared<OQGroupFilter>(*this);
}

void OQGroupFilter::addDefinitionToDictionary(QVariantMap& dictionary) const
{
    dictionary.insert(OQBackupFilter_IsAndGroup, _isAndGroup);
}
