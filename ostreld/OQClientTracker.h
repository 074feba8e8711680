#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QObject>
#include <QStringList>

// Who the service's callers are: the uid of each connection that called, as the bus daemon
// vouches for it (never as the caller claims it), kept until that connection leaves the bus.
class OQClientTracker final : public QObject {
    Q_OBJECT
public:
    explicit OQClientTracker(const QDBusConnection& bus, QObject* parent = nullptr);

    // The uid of the connection with this unique name. Raises OQException when the bus cannot tell.
    uint uidOf(const QString& client);
    // The connections of this uid that have called and are still on the bus.
    QStringList clientsOf(uint uid) const;

signals:
    // A connection that had called left the bus.
    void clientLeft(const QString& client);

private:
    QDBusConnection _bus;
    QDBusServiceWatcher _watcher;
    QHash<QString, uint> _uids;
};
