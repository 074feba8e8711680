/*
 * Builds the restore tree's node for one backup filter. The constructor makes a root folder item
 * for each root directory of the filter and keeps them in a separate list rather than as children.
 * It then adds one filter item per child filter, built recursively through
 * itemForBackupPlanWithId. Icons come from the filter image provider at 32 pixels, and the
 * 16-pixel icon is scaled from that once and cached.
 */
#include "restore/OQRestoreFilterItem.h"

#include "plans/OQFilterImageProvider.h"
#include "platform/OQException.h"

OQRestoreFilterItem::OQRestoreFilterItem(
    const QString& path, OQTreeFolderItem* parent, const QString& backupPlanId, const OQFilterPtr& backupFilter)
    : OQTreeFolderItem(path, parent)
    , _filter(backupFilter)
{
    OQAssert(backupFilter);
    for (const QString& root : backupFilter->rootDirectories())
        _rootFolderItems.append(std::make_shared<OQRestoreFolderItem>(root, this, backupPlanId, true, backupFilter));
    for (const OQFilterPtr& child : backupFilter->children()) {
        // Each child is made without a parent, then given this item as parent before it is added.
        const std::shared_ptr<OQRestoreFilterItem> item = itemForBackupPlanWithId(backupPlanId, child);
        item->setParent(this);
        addChild(item);
    }
}

std::shared_ptr<OQRestoreFilterItem> OQRestoreFilterItem::itemForBackupPlanWithId(
    const QString& backupPlanId, const OQFilterPtr& backupFilter)
{
    return std::make_shared<OQRestoreFilterItem>(backupFilter->name(), nullptr, backupPlanId, backupFilter);
}

QImage OQRestoreFilterItem::image32ForItem() const
{
    return OQFilterImageProvider::sharedInstance()
        ->imageForFilter(_filter.get())
        .pixmap(32, 32)
        .toImage()
        .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage OQRestoreFilterItem::imageForItem() const
{
    // Empty until first asked for; the mutable cache lets a const call fill it once.
    if (_image16.isNull())
        _image16 = image32ForItem().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return _image16;
}
