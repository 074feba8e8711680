#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

class OQDaemonCommands;
class OQDaemonNotificationsDispatcher;

// What ostrelctl can ask of the service. Each command prints its outcome and returns the
// program's exit code; a failed call to the service raises OQException for the caller to report.
class OQControlCommands final {
public:
    enum ExitCode { Success = 0, Failure = 1, UsageError = 2, NotRunning = 3 };

    OQControlCommands(OQDaemonCommands& daemon, OQDaemonNotificationsDispatcher& dispatcher, QTextStream& out, QTextStream& err,
                      int answerTimeout);

    int status();
    int list();
    // A plan that backs up the source folders into the destination folder.
    int add(const QString& name, const QString& destination, const QStringList& sources);
    int remove(const QString& backupPlanId);
    int pause();
    int resume();

private:
    OQDaemonCommands& _daemon;
    OQDaemonNotificationsDispatcher& _dispatcher;
    QTextStream& _out;
    QTextStream& _err;
    int _answerTimeout;
};
