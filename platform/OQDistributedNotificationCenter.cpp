/*
 * Broadcasts notifications as session-bus signals and turns the ones it receives back into
 * callbacks through an observer table. The constructor subscribes to the broadcast signal from any
 * sender. A post converts its user info with OQDBusPropertyList, sends the signal and, when asked,
 * waits for a bus round trip before returning. A received message must carry exactly three
 * arguments; its user info is decoded back into a plain map before delivery.
 */
#include "platform/OQDistributedNotificationCenter.h"

#include "platform/OQDBusPropertyList.h"
#include "platform/OQException.h"
#include "platform/OQPlatformLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

namespace {

// Messages of one connection leave in order, so the bus's answer to a ping means the signals sent before it
// have left this process; without that a program that posts and exits can lose the post.
void waitUntilSent(QDBusConnection& bus)
{
    // A dead or slow bus delays the caller at most two seconds, and a failure is only logged.
    constexpr int timeoutMSecs = 2000;
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // QDBus::Block waits without running an event loop, so this also works right before the
    // program exits.
    const QDBusMessage reply = bus.call(ping, QDBus::Block, timeoutMSecs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qCWarning(oqPlatformLog) << "Distributed notification may not have left:" << reply.errorMessage();
}

}

OQDistributedNotificationCenter::OQDistributedNotificationCenter()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(oqPlatformLog) << "No session bus: distributed notifications are neither received nor sent";
        return;
    }
    // The empty service matches every sender, and the signature limits delivery to signals
    // carrying a name, an object and a user-info map.
    if (!bus.connect(QString(), path, interface, signalName, QStringLiteral("ssa{sv}"), this,
            SLOT(notificationReceived(QDBusMessage))))
        qCWarning(oqPlatformLog) << "Cannot listen to distributed notifications:" << bus.lastError().message();
}

OQDistributedNotificationCenter* OQDistributedNotificationCenter::defaultCenter()
{
    static OQDistributedNotificationCenter* const center = [] {
        // The center is moved to the main thread when an application object exists, so received
        // signals reach it there even when first use happens on another thread.
        auto* created = new OQDistributedNotificationCenter;
        if (QCoreApplication::instance())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return center;
}

void OQDistributedNotificationCenter::addObserver(QObject* observer, const QString& name, Callback callback)
{
    OQAssert(observer != nullptr);
    OQAssert(callback != nullptr);
    _observers.add(observer, name, nullptr, std::move(callback));
}

void OQDistributedNotificationCenter::removeObserver(QObject* observer)
{
    _observers.remove(observer, {}, nullptr);
}

void OQDistributedNotificationCenter::removeObserver(QObject* observer, const QString& name)
{
    _observers.remove(observer, name, nullptr);
}

void OQDistributedNotificationCenter::postNotificationName(
    const QString& name, const QString& object, const QVariantMap& userInfo, bool deliverImmediately)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(oqPlatformLog) << "Distributed notification" << name << "dropped: no session bus";
        return;
    }
    QStringList droppedKeys;
    // Values that cannot travel are left out and the post still goes out, with their keys logged.
    const QVariantMap busUserInfo = OQDBusPropertyList::toDBus(userInfo, &droppedKeys);
    if (!droppedKeys.isEmpty())
        qCWarning(oqPlatformLog) << "Distributed notification" << name << "sent without the values of" << droppedKeys;
    QDBusMessage message = QDBusMessage::createSignal(path, interface, signalName);
    message << name << object << QVariant(busUserInfo);
    // send only queues the message on the connection; the ping that follows is what waits for it
    // to leave.
    if (!bus.send(message)) {
        qCWarning(oqPlatformLog) << "Distributed notification" << name << "not sent:" << bus.lastError().message();
        return;
    }
    if (deliverImmediately)
        waitUntilSent(bus);
}

void OQDistributedNotificationCenter::notificationReceived(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // Signals of another shape on the same path, interface and name are ignored.
    if (arguments.size() != 3)
        return;
    const QString name = arguments.at(0).toString();
    // A user-info argument that is not a map is delivered as an empty map.
    _observers.deliver(name, nullptr, name, arguments.at(1).toString(), OQDBusPropertyList::fromDBus(arguments.at(2)));
}
