#pragma once

#include "ostreld/engine/OQStorageBackend.h"

#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Where the engine gets the back-end of a destination on a server, and the folder of this computer
// where such a plan keeps what it uses locally (its catalog, the packs on their way). A destination
// is on a server when its device info names a host and no mount path.
//
// Set up once when the service starts (setLocalFolder), before any plan runs; tests also replace
// the way back-ends are opened (setOpener) and the pauses between attempts (setRetryDelays).
class OQStoreBackends final {
public:
    using Opener = std::function<std::unique_ptr<OQStorageBackend>(const QVariantMap& deviceInfo)>;
    using Delays = std::vector<std::chrono::milliseconds>;

    static bool isRemote(const QVariantMap& deviceInfo);
    // The back-end of a server destination, its calls tried again while the server is away (until
    // `cancelled` says so); the password is the one in `deviceInfo`, which only the service's own
    // copy of a plan holds.
    static std::unique_ptr<OQStorageBackend> open(const QVariantMap& deviceInfo, std::function<bool()> cancelled = {});
    // The same, tried once: for questions a person waits for.
    static std::unique_ptr<OQStorageBackend> openOnce(const QVariantMap& deviceInfo);

    static void setLocalFolder(const QString& folder);
    // The local folder of one user's plan store, made (private to the user) when missing; call it as
    // the service itself, before acting as a user.
    static QString localFolderOf(uint uid, const QString& storeName);

    // nullptr: OQRemoteBackends.
    static void setOpener(Opener opener);
    static void setRetryDelays(Delays delays);
};
