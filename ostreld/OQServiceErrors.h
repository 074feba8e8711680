#pragma once

#include <QString>

// The D-Bus error names the service answers with; the client raises them as OQException names.
class OQServiceErrors final {
public:
    static inline const QString InvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    static inline const QString AccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    static inline const QString Failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
    static inline const QString NotInitialized = QStringLiteral("org.ostrel.ostreld1.Error.NotInitialized");
    static inline const QString NoSuchBackupPlan = QStringLiteral("org.ostrel.ostreld1.Error.NoSuchBackupPlan");
};
