#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QVariantMap>
#include <memory>

// Opens the store of a destination on a server (an FTP, FTPS or SFTP server, or the online disk over
// WebDAV) from the plan's device info: host, port, user name, folder and protocol. The password is the
// one the service keeps for the plan, never one read back from a description. Raises OQException
// (OQStoreErrors) when the device info names no server this service can reach.
class OQRemoteBackends final {
public:
    static std::unique_ptr<OQStorageBackend> open(const QVariantMap& deviceInfo, const QString& password);
};
