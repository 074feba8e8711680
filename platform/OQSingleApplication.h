#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One client per user login. The first process owns a name of its own on the session bus; a later start
// finds the name taken, asks its owner to reopen (bring its window to the front) and ends. Lives on the
// main thread, for the whole run of the first process.
class OQSingleApplication final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.ostrel.OstrelQuorvane.Application")

public:
    static inline const QString DefaultServiceName = QStringLiteral("org.ostrel.OstrelQuorvane");

    explicit OQSingleApplication(
        QString serviceName = DefaultServiceName, QDBusConnection bus = QDBusConnection::sessionBus());
    ~OQSingleApplication() override;

    // True when this process is the one client: it owns the name and answers reopen requests. False when
    // another process owns it; that one has then been asked to reopen. Without a session bus every
    // process is the one.
    bool claim();

public Q_SLOTS:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void reopen();

Q_SIGNALS:
    void reopenRequested();

private:
    QString _serviceName;
    QDBusConnection _bus;
    bool _owner = false;
};
