#include "photos/OQSelectItemsForShutterflyController.h"

#include "kit/core/OQLogger.h"

std::unique_ptr<OQItemsSelectionController> OQSelectItemsForShutterflyController::selectItemsForShutterflyController()
{
    OQLogWarning(QStringLiteral("OQSelectItemsForShutterflyController is not available yet"));
    return nullptr;
}
