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
    // Until the wizard exists it behaves as one the user closed at once: the first start is over, and
    // the opener gets its window back.
    OQUserDefaults* defaults = OQUserDefaults::standardUserDefaults();
    const bool firstTimeSeen = defaults->boolForKey(SetupPanelWasSeen);
    defaults->setBool(false, SetupPanelWasSeen);
    target->backupPlanSetupPanel(nullptr, firstTimeSeen);
    return nullptr;
}
