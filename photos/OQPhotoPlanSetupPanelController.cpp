#include "photos/OQPhotoPlanSetupPanelController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"

OQPhotoPlanSetupPanelController* OQPhotoPlanSetupPanelController::showPhotoPlanSetupCascatingRelativeTo(
    QWidget*, OQPhotoPlanSetupPanelTarget* target)
{
    OQAssertWithText(
        target != nullptr, "target && [target respondsToSelector:@selector(photoPlanSetupPanelWillClose:)]");
    OQLogWarning(QStringLiteral("OQPhotoPlanSetupPanelController is not available yet"));
    return nullptr;
}
