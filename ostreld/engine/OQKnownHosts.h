#pragma once

#include <QByteArray>
#include <QString>

// The service's known_hosts file of SSH host keys, in OpenSSH's format. Hosts met for the first time by
// several transfers at once are each written: an addition appends its line under an exclusive lock of
// the file, after reading it again, so that no writer overwrites another's line.
class OQKnownHosts final {
public:
    // Appends the line of `host` (with `port` when it is not SSH's own) and its key, the SSH wire form
    // of a public key, unless the file has it already. False when the file cannot be written or the
    // key is no SSH key.
    static bool add(const QString& file, const QString& host, int port, const QByteArray& key);
    // The line add() writes; empty when `key` is no SSH key.
    static QByteArray lineOf(const QString& host, int port, const QByteArray& key);
};
