#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

class OQDaemonCommands;
class OQDaemonNotificationsDispatcher;

// What ostrelctl can ask of the service. Each command prints its outcome and returns the
// program's exit code; a failed call to the service raises OQException for the caller to report.
class OQControlCommands final {
public:
    enum ExitCode { Success = 0, Failure = 1, UsageError = 2, NotRunning = 3 };

    OQControlCommands(OQDaemonCommands& daemon, OQDaemonNotificationsDispatcher& dispatcher, QTextStream& out,
        QTextStream& err, int answerTimeout);

    int status();
    int list();
    // A plan that backs up the source folders into the destination folder.
    int add(const QString& name, const QString& destination, const QStringList& sources);
    int remove(const QString& backupPlanId);
    int pause();
    int resume();

    // Dates of the plan's snapshots, oldest first.
    int snapshots(const QString& backupPlanId);
    // What a folder of the backups holds: at the snapshot `date`, or as last stored.
    int ls(const QString& backupPlanId, const QString& path, const std::optional<QDateTime>& date, bool showDeleted);
    int versions(const QString& backupPlanId, const QString& path);
    int search(const QString& backupPlanId, const QString& keyword, bool showDeleted);
    // Restores a file or folder (as at `date`, or a version of a file) into `toPath`, or to where it was.
    int restore(const QString& backupPlanId, const QString& path, const QString& toPath,
        const std::optional<QDateTime>& date, const QString& versionId, bool includeDeleted);
    // A run that checks the stored objects first; fails when anything could not be checked or stored.
    int verify(const QString& backupPlanId);
    // A run now, waited for; fails when a file could not be stored.
    int backupNow(const QString& backupPlanId);

    // Seconds since 1970 or an ISO 8601 date.
    static std::optional<QDateTime> dateFromText(const QString& text);

private:
    // Sends the request, then waits for the service's word on adding or removing the plan; nothing
    // when none came in time.
    std::optional<bool> planOutcome(const QString& backupPlanId, const std::function<void()>& request);
    // Sends the request, then waits until its run has started and ended; false (told) when it did not
    // end or did not complete.
    bool waitForRun(const QString& backupPlanId, const std::function<void()>& request);
    // Whether the plan's latest run stored every file it took; prints those it did not.
    bool storedEverything(const QString& backupPlanId);
    std::optional<QList<QVariantMap>> versionRecords(const QString& backupPlanId, const QString& path);

    OQDaemonCommands& _daemon;
    OQDaemonNotificationsDispatcher& _dispatcher;
    QTextStream& _out;
    QTextStream& _err;
    int _answerTimeout;
};
