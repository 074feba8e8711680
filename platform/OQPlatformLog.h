#pragma once

#include <QLoggingCategory>

// The platform layer sits below the kit and its logger, so it reports through Qt's logging; a message handler
// installed by the program (the kit's logger) takes these lines into the program's log.
Q_DECLARE_LOGGING_CATEGORY(oqPlatformLog)
