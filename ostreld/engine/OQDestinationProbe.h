#pragma once

#include "kit/core/OQBackupDestinationInfo.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// What the service can tell about a destination given by its device info: a folder (its device info
// has a mount path: a folder or a mounted disk) or a server (OQStoreBackends::isRemote), which is
// asked through its back-end, on the thread of the question.
class OQDestinationProbe final {
public:
    // Nothing for a destination without a mount path or a server. A mount path that is not an
    // existing folder gives a destination that is not connected. Permissions are those of `uid`, and
    // so are the stored plans it lists (those whose folders `uid` may read). A server that cannot be
    // reached is not connected; one that refuses the account is connected without permissions.
    // The isConnected and freeSpace of folders below are never asked of a server.
    static std::optional<OQBackupDestinationInfo> query(const QVariantMap& deviceInfo, uint uid);
    static bool isConnected(const QVariantMap& deviceInfo);
    // Bytes an unprivileged user may still write on the file system of the folder.
    static std::optional<quint64> freeSpace(const QString& folder);
    // The kit's permission bits (read 1, write 2, search 4) that `uid` has on the folder.
    static int permissions(const QString& folder, uint uid);

private:
    static QString mountPath(const QVariantMap& deviceInfo);
    static OQBackupDestinationInfo queryServer(const QVariantMap& deviceInfo);
};
