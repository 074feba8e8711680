#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>

class OQNotificationSender;

// Only in the test build of the service (ostreld_testing): lets a test make the service send any
// notification of its interface, so that client tests can play a recorded sequence of them.
// Exported at <service path>/testing; never part of the installed service.
//
// It also stands in a folder for a server: a device info whose protocol is "testfolder" is stored
// through the folder back-end in OQDeviceDestinationFolder (gone while the folder is), with short
// pauses between attempts, so that tests across processes reach every path of a server's store
// without one; every other server is reached as the service reaches it.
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
