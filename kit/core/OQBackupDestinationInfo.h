#pragma once

#include "kit/core/OQBackupPlanInfo.h"

#include <QList>
#include <QVariantMap>

// What the service found at a destination (the answer to queryBackupDestination).
class OQBackupDestinationInfo final {
public:
    // Bits of permissions; a plan needs all three.
    enum Permission { ReadPermission = 1, WritePermission = 2, ExecutePermission = 4, AllPermissions = 7 };

    OQBackupDestinationInfo() = default;
    explicit OQBackupDestinationInfo(const QVariantMap& dictionary);
    QVariantMap dictionary() const;

    bool deviceIsConnected() const { return _deviceIsConnected; }
    void setDeviceIsConnected(bool connected) { _deviceIsConnected = connected; }
    int permissions() const { return _permissions; }
    void setPermissions(int permissions) { _permissions = permissions; }
    // The plans already stored on the destination.
    const QList<OQBackupPlanInfo>& backupPlans() const { return _backupPlans; }
    void setBackupPlans(const QList<OQBackupPlanInfo>& plans) { _backupPlans = plans; }
    qint64 freeDiskSpace() const { return _freeDiskSpace; }
    void setFreeDiskSpace(qint64 bytes) { _freeDiskSpace = bytes; }
    bool diskSpaceInfoIsAvail() const { return _diskSpaceInfoIsAvail; }
    void setDiskSpaceInfoIsAvail(bool available) { _diskSpaceInfoIsAvail = available; }

    // For the log; the plans' descriptions carry no password.
    QString description() const;

private:
    bool _deviceIsConnected = false;
    int _permissions = 0;
    QList<OQBackupPlanInfo> _backupPlans;
    qint64 _freeDiskSpace = -1;
    bool _diskSpaceInfoIsAvail = false;
};
