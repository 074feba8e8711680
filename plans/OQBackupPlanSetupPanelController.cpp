#include "plans/OQBackupPlanSetupPanelController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"
#include "platform/OQUserDefaults.h"

OQBackupPlanSetupPanelController* OQBackupPlanSetupPanelController::showBackupPlanSetupCascatingRelativeTo(
    QWidget*, OQBackupPlanSetupPanelTarget* target)
{
    OQAssertWithText(target != nullptr,
        "target && [target respondsToSelector:@selector(backupPlanSetupPanel:willCloseWithFirstTimeSeen:)]");
    OQLogWarning(QStringLiteral("OQBackupPlanSetupPanelController is not available yet"));
    // Until the wizard exists it closes as soon as it opens, so that a first start still brings up
    // the main window.
    target->backupPlanSetupPanel(
        nullptr, OQUserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("setupPanelWasSeen")));
    return nullptr;
}
