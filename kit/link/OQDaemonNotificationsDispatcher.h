#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class OQDaemonNotificationsTarget;
class OrgOstrelOstreld1Interface;

// Hands the service's notifications (the signals of the service interface) to every registered
// target, on the thread the dispatcher lives in (the main thread for the shared one). Records are
// decoded with OQRecordCodec first; a notification whose record or id cannot be used is logged
// and dropped. Targets may register and unregister at any time, also while a notification is
// being delivered: a target unregistered during a delivery gets nothing more from it, and one
// registered during a delivery gets only later notifications.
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

    void listen(const QDBusConnection& bus);
    void connectStateNotifications();
    void connectPlanNotifications();
    void connectRequestNotifications();
    bool isRegistered(const Registration& registration) const;
    template <typename Call> void deliver(const char* notification, Call call);

    QString _serviceName;
    std::unique_ptr<OrgOstrelOstreld1Interface> _interface;
    QList<Registration> _registrations;
    quint64 _nextSerial = 0;
};
