#include "kit/link/OQDaemonNotificationsDispatcher.h"

#include "kit/core/OQKitStrings.h"
#include "kit/core/OQLogger.h"
#include "kit/core/OQServiceBus.h"
#include "platform/OQException.h"

OQDaemonNotificationsDispatcher* OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher()
{
    // Created on first use and never destroyed: targets may unregister from their destructors at exit.
    static OQDaemonNotificationsDispatcher* const shared
        = new OQDaemonNotificationsDispatcher(OQServiceBus::connection(), OQKitStrings::daemonDO());
    return shared;
}

OQDaemonNotificationsDispatcher::OQDaemonNotificationsDispatcher(
    const QDBusConnection& bus, const QString& serviceName, QObject* parent)
    : QObject(parent)
{
    // Each decoded notification becomes one event of this thread: queued events keep their order, and
    // those still waiting when the dispatcher goes are dropped with it.
    _decoder = new OQDaemonNotificationsDecoder(serviceName, [this](OQDecodedNotification notification) {
        QMetaObject::invokeMethod(
            this, [this, notification = std::move(notification)] { deliver(notification); }, Qt::QueuedConnection);
    });
    _decoder->moveToThread(&_decoding);
    connect(&_decoding, &QThread::finished, _decoder, &QObject::deleteLater);
    _decoding.setObjectName(QStringLiteral("OQNotificationsDecoding"));
    _decoding.start();
    setBus(bus);
}

OQDaemonNotificationsDispatcher::~OQDaemonNotificationsDispatcher()
{
    _decoding.quit();
    _decoding.wait();
}

void OQDaemonNotificationsDispatcher::setBus(const QDBusConnection& bus)
{
    // Listening is set up by the time this returns: a signal sent afterwards is heard.
    QMetaObject::invokeMethod(
        _decoder, [this, bus] { _decoder->listen(bus); }, Qt::BlockingQueuedConnection);
}

void OQDaemonNotificationsDispatcher::registerTarget(OQDaemonNotificationsTarget* target)
{
    OQAssertWithText(target != nullptr, "target != nil");
    for (const Registration& registration : std::as_const(_registrations)) {
        if (registration.target == target)
            return;
    }
    _registrations.append({ target, _nextSerial++ });
}

void OQDaemonNotificationsDispatcher::unregisterTarget(OQDaemonNotificationsTarget* target)
{
    _registrations.removeIf([target](const Registration& registration) { return registration.target == target; });
}

bool OQDaemonNotificationsDispatcher::isRegistered(const Registration& registration) const
{
    for (const Registration& current : _registrations) {
        if (current.target == registration.target && current.serial == registration.serial)
            return true;
    }
    return false;
}

void OQDaemonNotificationsDispatcher::deliver(const OQDecodedNotification& notification)
{
    // Targets may come and go while they are called: walk a copy and skip those that left (the
    // serial tells a new target apart from a departed one at the same address).
    const QList<Registration> registrations = _registrations;
    for (const Registration& registration : registrations) {
        if (!isRegistered(registration))
            continue;
        try {
            notification.call(registration.target);
        } catch (const OQException& exception) {
            OQLogError(exception.logText(
                QStringLiteral("Exception caught while delivering %1.").arg(QLatin1String(notification.name))));
        } catch (const std::exception& exception) {
            OQLogError(QStringLiteral("Exception caught while delivering %1: %2")
                           .arg(QLatin1String(notification.name), QString::fromUtf8(exception.what())));
        }
    }
}
