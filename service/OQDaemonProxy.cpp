/*
 * Keeps the application's connection to the background service on a D-Bus bus. An attempt checks
 * that the bus is up and the service name is registered, then asks the factory for a commands
 * object. Failure arms a repeating retry timer and subscribes to the service's "dummy" signal;
 * either one calls tryConnect. Success stops the timer, drops the subscription and posts
 * ConnectedToOstreld. The watcher's unregistration notice, while connected, clears the commands,
 * re-arms the retries and posts OstreldDidDie.
 */
#include "service/OQDaemonProxy.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQServiceBus.h"
#include "kit/core/OQServiceContract.h"
#include "kit/link/OQDBusDaemonCommands.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "platform/OQException.h"
#include "platform/OQNotificationCenter.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QTimer>

namespace {
std::shared_ptr<OQDaemonCommands> makeDBusCommands(const QDBusConnection& bus, const QString& serviceName)
{
    return std::make_shared<OQDBusDaemonCommands>(bus, serviceName);
}

OQNullDaemonCommands nullCommands;
}

OQDaemonProxy* OQDaemonProxy::sharedInstance()
{
    // Created once and never given a parent, so it lives until the process ends.
    static OQDaemonProxy* instance = new OQDaemonProxy(OQServiceBus::connection(), OQKitStrings::daemonDO());
    return instance;
}

OQDaemonProxy::OQDaemonProxy(
    const QDBusConnection& bus, const QString& serviceName, CommandsFactory factory, QObject* parent)
    : QObject(parent)
    , _bus(bus)
    , _serviceName(serviceName)
    , _factory(factory ? std::move(factory) : CommandsFactory(makeDBusCommands))
    , _serviceWatcher(new QDBusServiceWatcher(serviceName, bus, QDBusServiceWatcher::WatchForUnregistration, this))
{
    connect(_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        // Unregistration while not connected is ignored, so the retries already running are left
        // alone.
        if (_daemonProxy)
            connectionToOstreldDidDie();
    });
}

OQDaemonProxy::~OQDaemonProxy() = default;

OQDaemonCommands* OQDaemonProxy::daemonProxy() const
{
    // Callers never receive null; the shared do-nothing object stands in while disconnected.
    return _daemonProxy ? _daemonProxy.get() : &nullCommands;
}

std::shared_ptr<OQDaemonCommands> OQDaemonProxy::rootProxyToOstreld()
{
    if (!_bus.isConnected() || !_bus.interface())
        return nullptr;
    // An error reply reads as false, so no commands object is made.
    if (!_bus.interface()->isServiceRegistered(_serviceName).value())
        return nullptr;
    return _factory(_bus, _serviceName);
}

bool OQDaemonProxy::connectToDaemon()
{
    _daemonProxy = rootProxyToOstreld();
    if (_daemonProxy)
        return true;
    armRetries();
    return false;
}

void OQDaemonProxy::connectToDaemonTimer(QTimer* timer)
{
    // A timer replaced by armRetries may still fire before its deferred deletion; only the stored
    // timer is acted on.
    if (timer != _connectionTimer)
        return;
    tryConnect();
}

// A failed attempt always leaves the retries running: while connected it counts as the connection's
// death (the service went away between its notice and the lookup), otherwise the timer keeps trying.
void OQDaemonProxy::tryConnect()
{
    const bool wasConnected = isConnected();
    _daemonProxy = rootProxyToOstreld();
    if (_daemonProxy)
        onConnectedToOstreld();
    else if (wasConnected)
        connectionToOstreldDidDie();
    else if (!_connectionTimer)
        armRetries();
}

void OQDaemonProxy::ostreldStartedNotification()
{
    OQLogDebug(QStringLiteral("dummy received"));
    tryConnect();
}

void OQDaemonProxy::armRetries()
{
    // Deferred deletion lets this run from the old timer's own timeout.
    if (_connectionTimer)
        _connectionTimer->deleteLater();
    auto* timer = new QTimer(this);
    timer->setInterval(retryInterval);
    connect(timer, &QTimer::timeout, this, [this, timer] { connectToDaemonTimer(timer); });
    timer->start();
    _connectionTimer = timer;
    // observeDummy does nothing when the state is unchanged, so re-arming never connects the
    // signal twice.
    observeDummy(true);
}

void OQDaemonProxy::onConnectedToOstreld()
{
    if (_connectionTimer) {
        _connectionTimer->stop();
        _connectionTimer->deleteLater();
        _connectionTimer = nullptr;
    }
    observeDummy(false);
    OQNotificationCenter::defaultCenter()->postNotificationName(ConnectedToOstreld);
}

void OQDaemonProxy::connectionToOstreldDidDie()
{
    OQLogInfo(QStringLiteral("Connection to ostreld died"));
    _daemonProxy.reset();
    armRetries();
    OQNotificationCenter::defaultCenter()->postNotificationName(OstreldDidDie);
}

void OQDaemonProxy::observeDummy(bool observe)
{
    if (observe == _observingDummy)
        return;
    // Qt D-Bus connects bus signals by slot name only; "dummy" may come from any sender, since the
    // service's unique name is not known before it starts.
    const QString path = oqServiceObjectPath();
    const QString interface = oqServiceInterfaceName();
    // The flag follows the bus calls' results: it is set only when connect succeeds, and it is
    // cleared only when disconnect succeeds.
    _observingDummy = observe
        ? _bus.connect(QString(), path, interface, QStringLiteral("dummy"), this, SLOT(ostreldStartedNotification()))
        : !_bus.disconnect(
            QString(), path, interface, QStringLiteral("dummy"), this, SLOT(ostreldStartedNotification()));
}
