#include "restore/OQRestoreBackupPlanPanelController.h"

#include "kit/core/OQLogger.h"

OQRestoreBackupPlanPanelController* OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(
    const OQBackupPlanInfo&)
{
    OQLogWarning(QStringLiteral("OQRestoreBackupPlanPanelController is not available yet"));
    return nullptr;
}

void OQRestoreBackupPlanPanelController::showWindowCascadingRelativeTo(QWidget* window)
{
    placeWindowCascadingRelativeTo(window);
    showWindow();
}
