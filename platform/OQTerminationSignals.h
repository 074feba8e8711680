#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that end a session's programs (SIGTERM at shutdown, SIGHUP when the terminal or the
// login goes) into a Qt signal on the thread that made the object, so that the program can end through
// its ordinary quit path instead of dying in the middle of it. One per process.
class OQTerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit OQTerminationSignals(QObject* parent = nullptr);
    ~OQTerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* _notifier = nullptr;
};
