/*
 * Sets up the Shutterfly photo selection, which admits only jpg and jpeg files, shows items as
 * groups and uses no album provider. At construction it seeds itself with the inclusion filters of
 * the Shutterfly bundle list, each switched on, so the user starts with a selection already made.
 */
#include "photos/OQSelectItemsForShutterflyController.h"

#include "plans/OQBundleFilterList.h"
#include "plans/OQZerevUrevoController.h"

const QString OQSelectItemsForShutterflyController::ImageQualifier
    = QStringLiteral("(node.name.pathExtension.lowercaseString = 'jpg') or "
                     "(node.name.pathExtension.lowercaseString = 'jpeg')");

// The constructor is private, so every instance comes from this factory and is owned by the
// caller.
std::unique_ptr<OQSelectItemsForShutterflyController>
OQSelectItemsForShutterflyController::selectItemsForShutterflyController()
{
    return std::unique_ptr<OQSelectItemsForShutterflyController>(new OQSelectItemsForShutterflyController);
}

OQSelectItemsForShutterflyController::OQSelectItemsForShutterflyController()
    : OQPhotoItemsSelectionController(
        ImageQualifier, OQZerevUrevoController::ShutterflyZerevUrevoList, OQPhotoItemsModel::Layout::Groups, nullptr)
{
    // Exclusion filters of the bundle list are skipped, and every inclusion kept is marked active
    // before it is added.
    OQFilterList start;
    for (const OQFilterPtr& filter :
        OQBundleFilterList::filtersNamed(OQZerevUrevoController::ShutterflyZerevUrevoList)) {
        if (!filter->isInclusion())
            continue;
        filter->setIsActive(true);
        start.append(filter);
    }
    // Goes through the same path as a closing items-to-backup sheet, with changed set to true so
    // that the list is taken as the new inclusions.
    itemsToBackupWillCloseWithChanges(true, start);
}
