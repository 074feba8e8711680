/*
 * Uses the system bus only when OQ_OSTRELD_BUS is exactly "system"; otherwise the session bus.
 */
#include "kit/core/OQServiceBus.h"

bool OQServiceBus::isSystemBus()
{
    return qEnvironmentVariable("OQ_OSTRELD_BUS") == QLatin1String("system");
}

QDBusConnection OQServiceBus::connection()
{
    return isSystemBus() ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}
