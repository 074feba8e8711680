/*
 * Keeps one process-wide set of connection settings, built on first use, and derives the SSH file
 * paths from a state folder.
 */
#include "ostreld/engine/OQRemoteSettings.h"

namespace {

OQRemoteSettings& sharedSettings()
{
    // A function-local static, so shared() before any setShared() sees the defaults: no extra
    // authority and empty SSH paths.
    static OQRemoteSettings settings;
    return settings;
}

} // namespace

OQRemoteSettings OQRemoteSettings::forStateFolder(const QString& stateFolder, const QString& extraCaFile)
{
    OQRemoteSettings settings;
    settings.extraCaFile = extraCaFile;
    settings.knownHostsFile = stateFolder + QStringLiteral("/ssh/known_hosts");
    settings.sshIdentityFile = stateFolder + QStringLiteral("/ssh/id_ed25519");
    return settings;
}

const OQRemoteSettings& OQRemoteSettings::shared()
{
    return sharedSettings();
}

void OQRemoteSettings::setShared(const OQRemoteSettings& settings)
{
    // Copies over the one shared instance that earlier shared() references point to.
    sharedSettings() = settings;
}
