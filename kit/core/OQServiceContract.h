#pragma once

#include "kit/core/OQKitStrings.h"

#include <QDBusMetaType>
#include <QList>
#include <QString>
#include <QVariantMap>

// Where the service lives on its bus: the kit's daemonDO as the bus name, and the same name as
// the object path. The interface itself is dbus/org.ostrel.ostreld.xml, whose name this repeats for
// those that match its signals by hand.
inline QString oqServiceInterfaceName()
{
    return QStringLiteral("org.ostrel.ostreld1");
}

inline QString oqServiceObjectPath()
{
    return QLatin1Char('/') + OQKitStrings::daemonDO().replace(QLatin1Char('.'), QLatin1Char('/'));
}

// The one type of the interface that Qt D-Bus does not know by itself: lists of records (aa{sv}).
// Both ends register it before the first call or signal.
inline void oqRegisterDBusTypes()
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
}
