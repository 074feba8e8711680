#pragma once

#include <QVariantMap>

// The secrets of a server account in a plan's device info (its password) stay with the service: the
// service keeps them in its registry and uses them to reach the server, and nothing it answers,
// tells or writes on a destination carries them.
class OQDeviceSecrets final {
public:
    static QVariantMap without(QVariantMap deviceInfo);
    // `deviceInfo` as a client sent it back, with the password of `stored` when it names the same
    // account (protocol, host and user) and brings no password of its own: a client never saw the
    // password it could send back.
    static QVariantMap keptFrom(QVariantMap deviceInfo, const QVariantMap& stored);
};
