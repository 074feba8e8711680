/*
 * Decides what a ZerevUrevo filter takes, and makes copies of it and of OQiPhotoLibraryFilter,
 * which inherits its matching.
 */
#include "kit/core/OQZerevUrevoFilter.h"

OQZerevUrevoFilter::OQZerevUrevoFilter(const QVariantMap& dictionary)
    : OQFilter(dictionary)
{
}

bool OQZerevUrevoFilter::matchesItem(const OQBackupFilterItem& item) const
{
    // Without a folder a ZerevUrevo is only the sum of its children.
    if (scopeDirectory().isEmpty() && children().isEmpty())
        return false;
    if (!itemIsInScope(item))
        return false;
    if (children().isEmpty())
        return true;
    // One active child that takes the item is enough. Inactive children are skipped, so when every
    // child is inactive nothing matches.
    for (const OQFilterPtr& child : children()) {
        if (child->isActive() && child->matchesItem(item))
            return true;
    }
    return false;
}

OQFilterPtr OQZerevUrevoFilter::copyWithoutChildren() const
{
    return std::make_shared<OQZerevUrevoFilter>(*this);
}

OQFilterPtr OQiPhotoLibraryFilter::copyWithoutChildren() const
{
    return std::make_shared<OQiPhotoLibraryFilter>(*this);
}
