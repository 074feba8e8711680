#pragma once

#include "platform/OQObserverTable.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

class QDBusMessage;

// Notifications between the user's programs of this product, over the session bus. A post is the broadcast
// signal Notification(s name, s object, a{sv} userInfo) from path /org/ostrel/DistributedNotifications,
// interface org.ostrel.DistributedNotifications; every program of the user, the poster included, receives it
// and runs the matching callbacks on its main thread, from the event loop. User info travels as
// OQDBusPropertyList describes (dates as seconds since the Unix epoch).
//
// Without a session bus observers are kept but hear nothing, and a post is logged and dropped.
// Observers as in OQNotificationCenter: registered on the main thread, removed with the observer QObject,
// removable during delivery.
class OQDistributedNotificationCenter final : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const QString& name, const QString& object, const QVariantMap& userInfo)>;

    static inline const QString path = QStringLiteral("/org/ostrel/DistributedNotifications");
    static inline const QString interface = QStringLiteral("org.ostrel.DistributedNotifications");
    static inline const QString signalName = QStringLiteral("Notification");

    // Created on first use, never destroyed.
    static OQDistributedNotificationCenter* defaultCenter();

    // `name` empty = every name.
    void addObserver(QObject* observer, const QString& name, Callback callback);
    void removeObserver(QObject* observer);
    void removeObserver(QObject* observer, const QString& name);
    // With deliverImmediately the call returns only once the bus has the signal, so that a program may post
    // right before it exits; otherwise the signal is queued.
    void postNotificationName(const QString& name, const QString& object = {}, const QVariantMap& userInfo = {},
        bool deliverImmediately = true);

private Q_SLOTS:
    // Connected by name: QtDBus offers no member-pointer form for bus signals.
    void notificationReceived(const QDBusMessage& message);

private:
    OQDistributedNotificationCenter();

    OQObserverTable<Callback> _observers { this };
};
