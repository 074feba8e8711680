#pragma once

#include "plans/OQTreeFolderItem.h"
#include "restore/OQRestoreFolderItem.h"
#include "restore/OQRestoreScope.h"

// A backup filter of a plan (a ZerevUrevo category) in the restore views: one root folder item per
// root folder of the filter (kept apart from its children), and one filter item per child filter.
// Its name is the filter's name.
class OQRestoreFilterItem final : public OQTreeFolderItem, public OQRestoreScope {
public:
    OQRestoreFilterItem(
        const QString& path, OQTreeFolderItem* parent, const QString& backupPlanId, const OQFilterPtr& backupFilter);
    static std::shared_ptr<OQRestoreFilterItem> itemForBackupPlanWithId(
        const QString& backupPlanId, const OQFilterPtr& backupFilter);

    const OQFilterPtr& backupFilter() const { return _filter; }
    const QList<OQRestoreFolderItemPtr>& rootFolderItems() const { return _rootFolderItems; }

    QImage imageForItem() const override;
    QImage image32ForItem() const override;

    QString scopeKey() const override { return _filter->instanceId(); }
    OQFilterPtr scopeFilter() const override { return _filter; }

private:
    OQFilterPtr _filter;
    QList<OQRestoreFolderItemPtr> _rootFolderItems;
    mutable QImage _image16;
};
