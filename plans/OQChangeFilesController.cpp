#include "plans/OQChangeFilesController.h"

#include "kit/core/OQLogger.h"
#include "platform/OQException.h"

void OQChangeFilesController::changeFilesUsingInclusions(const OQFilterList&, const OQFilterList&, const QVariantMap&,
    qint64, QWidget*, OQChangeFilesTarget* target, std::unique_ptr<OQItemsSelectionController>)
{
    OQAssertWithText(target != nullptr,
        "inTarget && [inTarget "
        "respondsToSelector:@selector(changeFilesWillCloseWithChanges:newInclusions:newExclusions:newDeviceInfo:)]");
    OQLogWarning(QStringLiteral("OQChangeFilesController is not available yet"));
}
