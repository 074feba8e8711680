#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class OQDaemonNotificationsTarget;
class QDBusMessage;

// One notification of the service, decoded: `call` hands its arguments to a target.
struct OQDecodedNotification {
    const char* name;
    std::function<void(OQDaemonNotificationsTarget*)> call;
};

// Turns the service's signals into decoded notifications, on the thread it lives in. The bus and
// OQRecordCodec decode there, so that a burst of large batches (a folder of many entries, a search
// with many hits) costs the thread that shows them only what its targets do. Signals are taken in
// the order they arrive; those whose arguments do not match the interface never get here, and
// those whose record or id cannot be used are logged and dropped.
class OQDaemonNotificationsDecoder final : public QObject {
    Q_OBJECT
public:
    // Called on the decoder's thread for every notification, in order.
    using Handler = std::function<void(OQDecodedNotification notification)>;

    OQDaemonNotificationsDecoder(const QString& serviceName, Handler handler);
    ~OQDaemonNotificationsDecoder() override;

    // Listens on `bus` from now on, and no longer on the one before. Call it on the decoder's thread.
    void listen(const QDBusConnection& bus);

private slots:
    void take(const QDBusMessage& message);

private:
    void connectAll(QDBusConnection& bus, bool connecting);

    QString _serviceName;
    Handler _handler;
    std::optional<QDBusConnection> _bus;
};
