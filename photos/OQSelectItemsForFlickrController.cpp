#include "photos/OQSelectItemsForFlickrController.h"

#include "kit/core/OQLogger.h"

std::unique_ptr<OQItemsSelectionController> OQSelectItemsForFlickrController::selectItemsForFlickrController()
{
    OQLogWarning(QStringLiteral("OQSelectItemsForFlickrController is not available yet"));
    return nullptr;
}
