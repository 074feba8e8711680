#include "views/OQPreferencesPanelController.h"

#include "kit/core/OQLogger.h"

OQPreferencesPanelController* OQPreferencesPanelController::preferencesPanelController()
{
    OQLogWarning(QStringLiteral("OQPreferencesPanelController is not available yet"));
    return nullptr;
}
