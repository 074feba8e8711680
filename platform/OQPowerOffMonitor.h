#pragma once

#include <QDBusConnection>
#include <QObject>

// Announces that the computer is about to power off or restart, from logind's PrepareForShutdown(true)
// on the given bus. Only signals sent by the owner of logind's bus name count: anyone on a bus may send
// a signal that looks like it. On a bus that is not connected it simply never fires.
class OQPowerOffMonitor final : public QObject {
    Q_OBJECT

public:
    explicit OQPowerOffMonitor(QDBusConnection bus, QObject* parent = nullptr);

    bool isListening() const { return _listening; }

signals:
    void willPowerOff();

private slots:
    void prepareForShutdown(bool start);

private:
    bool _listening = false;
};
