#include "plans/OQUserGuide.h"

#include "kit/core/OQLogger.h"
#include "platform/OQBundle.h"
#include "platform/OQWorkspace.h"

bool OQUserGuide::open()
{
    const QString guide
        = OQBundle::mainBundle()->pathForResource(QStringLiteral("OstrelQuorvaneUserGuide"), QStringLiteral("htm"));
    if (!guide.isEmpty() && OQWorkspace::sharedWorkspace()->openFile(guide))
        return true;
    OQLogError(QStringLiteral("Unable to open the user guide %1").arg(guide));
    return false;
}
