#include "maintenance/OQFeedbackPanelController.h"

#include "kit/core/OQLogger.h"

void OQFeedbackPanelController::displayFeedbackPanel()
{
    OQLogWarning(QStringLiteral("OQFeedbackPanelController is not available yet"));
}
