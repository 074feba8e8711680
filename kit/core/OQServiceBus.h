#pragma once

#include <QDBusConnection>

// The bus the background service is reached on, the same for every part of the client: the system
// bus when OQ_OSTRELD_BUS is "system" (a system-wide service), the session bus otherwise.
class OQServiceBus final {
public:
    static bool isSystemBus();
    static QDBusConnection connection();
};
