#pragma once

#include "kit/link/OQDaemonCommands.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

// The one connection to the background service. While the service is absent it retries every
// 5 seconds and listens for the service's "dummy" signal, which the service sends when it starts;
// each change is announced on the local notification centre with "ConnectedToOstreld" or
// "OstreldDidDie". The connection's death is the service's bus name losing its owner.
class OQDaemonProxy final : public QObject {
    Q_OBJECT

public:
    static inline const QString ConnectedToOstreld = QStringLiteral("ConnectedToOstreld");
    static inline const QString OstreldDidDie = QStringLiteral("OstreldDidDie");
    static constexpr int retryInterval = 5000;

    // Made on first use, on OQServiceBus.
    static OQDaemonProxy* sharedInstance();

    // Makes the commands object for a service found on the bus; tests give an in-process fake.
    using CommandsFactory = std::function<std::shared_ptr<OQDaemonCommands>(const QDBusConnection&, const QString&)>;

    OQDaemonProxy(const QDBusConnection& bus, const QString& serviceName, CommandsFactory factory = {},
        QObject* parent = nullptr);
    ~OQDaemonProxy() override;

    // One attempt at start-up; on failure the retries start. Posts nothing: the caller acts on the result.
    bool connectToDaemon();
    // One attempt; on success the connected steps run and "ConnectedToOstreld" is posted. A failure
    // while connected is the connection's death; a failure always leaves the retries armed.
    void tryConnect();

    // The service's commands while connected; while not, an object that does nothing and answers nothing.
    OQDaemonCommands* daemonProxy() const;
    bool isConnected() const { return _daemonProxy != nullptr; }

    QTimer* connectionTimer() const { return _connectionTimer; }
    // What a firing retry timer does: nothing unless it is the stored one.
    void connectToDaemonTimer(QTimer* timer);

private Q_SLOTS:
    void ostreldStartedNotification();

private:
    std::shared_ptr<OQDaemonCommands> rootProxyToOstreld();
    void armRetries();
    void onConnectedToOstreld();
    void connectionToOstreldDidDie();
    void observeDummy(bool observe);

    QDBusConnection _bus;
    QString _serviceName;
    CommandsFactory _factory;
    std::shared_ptr<OQDaemonCommands> _daemonProxy;
    QPointer<QTimer> _connectionTimer;
    QDBusServiceWatcher* _serviceWatcher;
    bool _observingDummy = false;
};
