#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>

class OQNotificationSender;

// Only in the test build of the service (ostreld_testing): lets a test make the service send any
// notification of its interface, so that client tests can play a recorded sequence of them.
// Exported at <service path>/testing; never part of the installed service.
class OQTestHooks final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrel.ostreld1.Testing")
public:
    OQTestHooks(OQNotificationSender& notifications, QObject* parent = nullptr);

    bool exportOn(QDBusConnection& bus);

public Q_SLOTS:
    // Broadcasts the notification with the arguments, each sent as the value its variant holds.
    Q_SCRIPTABLE void emitNotification(const QString& notification, const QVariantList& arguments);

private:
    OQNotificationSender& _notifications;
};
