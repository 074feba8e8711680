#include "maintenance/OQErrorLogPanelController.h"

#include "kit/core/OQLogger.h"

void OQErrorLogPanelController::displayErrorLogPanelForBackupPlan(const OQBackupPlanInfo&)
{
    OQLogWarning(QStringLiteral("OQErrorLogPanelController is not available yet"));
}
