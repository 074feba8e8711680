#include "plans/OQSelectItemsToBackupController.h"

#include "kit/core/OQLogger.h"

std::unique_ptr<OQItemsSelectionController> OQSelectItemsToBackupController::selectItemsToBackupController()
{
    OQLogWarning(QStringLiteral("OQSelectItemsToBackupController is not available yet"));
    return nullptr;
}
