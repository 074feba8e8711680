#pragma once

#include "kit/link/OQDaemonNotificationsDecoder.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

class OQDaemonNotificationsTarget;

// Hands the service's notifications (the signals of the service interface) to every registered
// target, on the thread the dispatcher lives in (the main thread for the shared one), in the order
// the service sent them. They are decoded on a thread of the dispatcher's own
// (OQDaemonNotificationsDecoder) and handed over one per event as each is ready, so that a backlog of
// large batches never holds the targets' thread for more than one of them; a notification whose
// record or id cannot be used is logged and dropped. Targets may register and unregister at any time,
// also while a notification is being delivered: a target unregistered during a delivery gets nothing
// more from it, and one registered during a delivery gets only later notifications.
class OQDaemonNotificationsDispatcher final : public QObject {
    Q_OBJECT
public:
    // The process's dispatcher, listening to the kit's daemonDO on OQServiceBus until setBus.
    static OQDaemonNotificationsDispatcher* sharedDaemonNotificationsDispatcher();

    OQDaemonNotificationsDispatcher(const QDBusConnection& bus, const QString& serviceName, QObject* parent = nullptr);
    ~OQDaemonNotificationsDispatcher() override;

    // Listens to the service on another bus from now on (the system bus for a system-wide service).
    void setBus(const QDBusConnection& bus);

    // A target is registered once however often it registers. It is not owned.
    void registerTarget(OQDaemonNotificationsTarget* target);
    void unregisterTarget(OQDaemonNotificationsTarget* target);

private:
    struct Registration {
        OQDaemonNotificationsTarget* target;
        quint64 serial;
    };

    bool isRegistered(const Registration& registration) const;
    void deliver(const OQDecodedNotification& notification);

    QThread _decoding;
    // Lives in _decoding, deleted when it finishes.
    OQDaemonNotificationsDecoder* _decoder;
    QList<Registration> _registrations;
    quint64 _nextSerial = 0;
};
