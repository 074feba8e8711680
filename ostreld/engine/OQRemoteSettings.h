#pragma once

#include <QString>

// What the service decides for every connection to a server, whatever the plan: which extra certificate
// authority it trusts besides the system's, where it keeps the SSH host keys it has met, and the key it
// logs in with. Set once at start-up, before any transfer; read by every transfer afterwards.
struct OQRemoteSettings final {
    // A PEM file of certificates trusted in addition to the system's; empty for the system's only.
    QString extraCaFile;
    // The known_hosts file of SSH host keys. A host met for the first time is trusted and written there;
    // a host whose key differs from the one written is refused.
    QString knownHostsFile;
    // The private key offered to SSH servers before the password; used only when the file exists.
    QString sshIdentityFile;
    int connectTimeoutSeconds = 15;
    // A transfer that moves no byte for this long counts as a lost connection.
    int stallTimeoutSeconds = 60;

    // The settings of a service keeping its state in `stateFolder`.
    static OQRemoteSettings forStateFolder(const QString& stateFolder, const QString& extraCaFile);

    static const OQRemoteSettings& shared();
    static void setShared(const OQRemoteSettings& settings);
};
