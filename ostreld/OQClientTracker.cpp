/*
 * Caches each caller's uid as the bus daemon reports it, and drops the entry when the connection
 * unregisters. uidOf fills the cache and starts watching the name. The watcher's handler removes
 * the entry, stops watching and emits clientLeft, so clientsOf only lists connections that are
 * still present.
 */
#include "ostreld/OQClientTracker.h"

#include "ostreld/OQServiceErrors.h"
#include "platform/OQException.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

OQClientTracker::OQClientTracker(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , _bus(bus)
    , _watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
{
    connect(&_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& client) {
        _uids.remove(client);
        // Dropping the watch keeps the watcher from collecting names that have already left.
        _watcher.removeWatchedService(client);
        emit clientLeft(client);
    });
}

uint OQClientTracker::uidOf(const QString& client)
{
    const auto known = _uids.constFind(client);
    if (known != _uids.constEnd())
        return *known;
    const QDBusReply<uint> reply = _bus.interface()->serviceUid(client);
    // On failure nothing is cached, so the next call asks the bus again.
    if (!reply.isValid())
        throw OQException(OQServiceErrors::AccessDenied,
            QStringLiteral("The caller's identity is unknown: %1").arg(reply.error().message()));
    // Watch first: a client that left between the question and now is then noticed at once.
    _watcher.addWatchedService(client);
    _uids.insert(client, reply.value());
    return reply.value();
}

QStringList OQClientTracker::clientsOf(uint uid) const
{
    QStringList clients;
    for (auto it = _uids.cbegin(); it != _uids.cend(); ++it) {
        if (it.value() == uid)
            clients.append(it.key());
    }
    return clients;
}
