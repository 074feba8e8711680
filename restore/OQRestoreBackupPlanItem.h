#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "plans/OQTreeFolderItem.h"
#include "restore/OQRestoreScope.h"

// A whole plan in the restore views: root of the restore window's scopes. Its children, once loaded,
// are the plan's ZerevUrevo filters, then its backed-up folders. Its name is the plan's name.
class OQRestoreBackupPlanItem final : public OQTreeFolderItem, public OQRestoreScope {
public:
    explicit OQRestoreBackupPlanItem(const OQBackupPlanInfo& backupPlanInfo);
    // With loadRootFolderItem, a root item for "/" is the first child.
    static std::shared_ptr<OQRestoreBackupPlanItem> itemForBackupPlan(
        const OQBackupPlanInfo& backupPlanInfo, bool loadRootFolderItem);

    const OQBackupPlanInfo& backupPlanInfo() const { return _backupPlanInfo; }
    // Appends an item per ZerevUrevo filter of the plan, then a root folder item per folder it backs up.
    void loadFiltersInChildren();
    static bool isZerevUrevoFilter(const OQFilter& filter);

    QImage imageForItem() const override;
    QImage image32ForItem() const override;

    QString scopeKey() const override { return _backupPlanInfo.id(); }
    OQFilterPtr scopeFilter() const override { return nullptr; }

private:
    OQBackupPlanInfo _backupPlanInfo;
    mutable QImage _image16;
};
