#include "platform/OQPowerOffMonitor.h"

OQPowerOffMonitor::OQPowerOffMonitor(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // D-Bus signals can only be connected by slot signature. Naming the service makes Qt deliver only
    // the signals whose sender owns that name.
    _listening = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
        SLOT(prepareForShutdown(bool)));
}

void OQPowerOffMonitor::prepareForShutdown(bool start)
{
    if (start)
        emit willPowerOff();
}
