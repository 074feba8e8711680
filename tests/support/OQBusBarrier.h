#pragma once

#include <QDBusConnection>

// Waits until everything the bus sent this connection before the call has been delivered, so that a
// test can tell "nothing more came" without waiting a fixed time. The bus keeps the messages it sends
// to one connection in order: the release of a marker name, seen last, comes after them. False when
// the bus did not answer in time.
bool oqWaitForBusBarrier(const QDBusConnection& bus);

// The same for the distributed notifications this process receives: a marker notification posted
// now arrives after those posted before it.
bool oqWaitForDistributedNotificationsBarrier();
