#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class OQDaemonNotificationsTarget;
class OrgOstrelOstreld1Interface;

// Hands the service's notifications (the signals of the service interface) to every registered
// target, on the thread the dispatcher lives in (the main thread for the shared one). Records are
// decoded with OQRecordCodec first; a notification whose record or id cannot be used is logged
// and dropped. Targets may register and unregister at any time, also while a notification is
// being delivered: a target unregistered during a delivery gets nothing more from it, and one
// registered during a delivery gets only later notifications.
//
// A burst of notifications (a large listing arrives as hundreds of batches, queued while the main
// thread was busy) is handed over a few at a time: once one turn of the event loop has spent
// turnBudgetMsecs on decoding and delivering, later notifications wait for the next turn, in the
// order they came, so that the windows keep answering between batches.
class OQDaemonNotificationsDispatcher final : public QObject {
    Q_OBJECT
public:
    // The process's dispatcher, listening to the kit's daemonDO on OQServiceBus until setBus.
    static OQDaemonNotificationsDispatcher* sharedDaemonNotificationsDispatcher();

    OQDaemonNotificationsDispatcher(const QDBusConnection& bus, const QString& serviceName, QObject* parent = nullptr);
    ~OQDaemonNotificationsDispatcher() override;

    // Listens to the service on another bus from now on (the system bus for a system-wide service).
    void setBus(const QDBusConnection& bus);

    static constexpr double turnBudgetMsecs = 8;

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
    // Decodes and delivers now, or after what waits, when this turn has had its share.
    void handOver(std::function<void()> job);
    void run(const std::function<void()>& job);
    void takeBacklog();

    QString _serviceName;
    std::unique_ptr<OrgOstrelOstreld1Interface> _interface;
    QList<Registration> _registrations;
    quint64 _nextSerial = 0;
    QList<std::function<void()>> _backlog;
    QTimer _turnTimer;
    double _turnMsecs = 0;
};
