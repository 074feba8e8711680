#include "maintenance/OQUpdateManager.h"

#include "kit/core/OQLogger.h"

OQUpdateManager* OQUpdateManager::defaultManager()
{
    static OQUpdateManager* const manager = new OQUpdateManager;
    return manager;
}

void OQUpdateManager::checkForUpdate(bool, bool)
{
    OQLogWarning(QStringLiteral("OQUpdateManager is not available yet"));
}
