#pragma once

#include <QString>

// The key the service logs in to SSH servers with (OQRemoteSettings::sshIdentityFile). It is made on first
// use, an Ed25519 key in OpenSSH's own format readable by the service alone, so that a user can put its
// public half into the authorized_keys of the account the service backs up to. Main thread.
class OQServiceSshKey final {
public:
    // The public half as a line of authorized_keys ("ssh-ed25519 AAAA... ostreld"), read from the private
    // key's file; the key is made first when there is none. Throws OQException when the file cannot be
    // made or is no OpenSSH key.
    static QString publicKeyLine(const QString& identityFile);
};
