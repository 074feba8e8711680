/*
 * Defines the platform logging category under the name ostrel.platform.
 */
#include "platform/OQPlatformLog.h"

Q_LOGGING_CATEGORY(oqPlatformLog, "ostrel.platform")
