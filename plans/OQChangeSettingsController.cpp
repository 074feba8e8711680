#include "plans/OQChangeSettingsController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"

void OQChangeSettingsController::changeSettingsForBackupPlan(
    const OQBackupPlanInfo&, QWidget*, OQChangeSettingsTarget* target)
{
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget respondsToSelector:@selector(changeSettingsWillCloseWithChanges:newDeviceInfo:)]");
    OQLogWarning(QStringLiteral("OQChangeSettingsController is not available yet"));
}
