/*
 * Lets tests wait until earlier bus traffic or distributed notifications have been delivered: each
 * barrier sends a uniquely named marker and waits up to five seconds for it to come back.
 */
#include "support/OQBusBarrier.h"

#include "platform/OQDistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QTest>

namespace {
constexpr int barrierTimeout = 5000;

QString markerName(const char* kind)
{
    // The process id and a counter raised on each call keep every marker name distinct, so one
    // barrier never takes another's marker for its own.
    static int counter = 0;
    return QStringLiteral("org.ostrel.test.%1.p%2.n%3")
        .arg(QLatin1String(kind))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}
}

bool oqWaitForBusBarrier(const QDBusConnection& bus)
{
    const QString marker = markerName("barrier");
    // The watcher exists before the name is registered, so the release cannot be missed.
    QDBusServiceWatcher watcher(marker, bus, QDBusServiceWatcher::WatchForUnregistration);
    bool released = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&released] { released = true; });
    // Registering needs a non-const connection, hence the copies of the const one.
    QDBusConnection(bus).registerService(marker);
    QDBusConnection(bus).unregisterService(marker);
    return QTest::qWaitFor([&released] { return released; }, barrierTimeout);
}

bool oqWaitForDistributedNotificationsBarrier()
{
    const QString marker = markerName("notice");
    OQDistributedNotificationCenter* centre = OQDistributedNotificationCenter::defaultCenter();
    QObject observer;
    bool heard = false;
    centre->addObserver(
        &observer, marker, [&heard](const QString&, const QString&, const QVariantMap&) { heard = true; });
    centre->postNotificationName(marker);
    const bool arrived = QTest::qWaitFor([&heard] { return heard; }, barrierTimeout);
    // The observer is removed whether or not the marker arrived.
    centre->removeObserver(&observer);
    return arrived;
}
