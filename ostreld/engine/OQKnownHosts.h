#pragma once

#include <QByteArray>
#include <QString>

// The service's known_hosts file of SSH host keys, in OpenSSH's format. Hosts met for the first time by
// several transfers at once are each written: an addition appends its line under an exclusive lock of
// the file, after reading it again, so that no writer overwrites another's line.
//
// A host whose key differs from the one written is refused; the key it offered is kept (in a file beside
// the known_hosts file, owner-only, replaced whole; the latest key per host) until the owner of a plan on
// that host approves it by its fingerprint, which replaces the host's line, so that a restart of the
// service forgets none. Thread-safe.
class OQKnownHosts final {
public:
    // Appends the line of `host` (with `port` when it is not SSH's own) and its key, the SSH wire form
    // of a public key, unless the file has it already. False when the file cannot be written or the
    // key is no SSH key.
    static bool add(const QString& file, const QString& host, int port, const QByteArray& key);
    // The line add() writes; empty when `key` is no SSH key.
    static QByteArray lineOf(const QString& host, int port, const QByteArray& key);

    // Keeps the key a known host offered in place of the one written, for approve().
    static void refused(const QString& file, const QString& host, int port, const QByteArray& key);
    // The fingerprint of the latest key refused for the host; empty when none waits.
    static QString refusedFingerprint(const QString& file, const QString& host, int port);
    // Replaces the host's lines with the refused key whose fingerprint is exactly `fingerprint`. False when
    // no refused key has that fingerprint or the file cannot be written.
    static bool approve(const QString& file, const QString& host, int port, const QString& fingerprint);

    // OpenSSH's form: "SHA256:" and the unpadded base64 of the key's SHA-256.
    static QString fingerprintOf(const QByteArray& key);
};
