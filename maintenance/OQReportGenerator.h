#pragma once

#include "kit/core/OQBackupPlanInfo.h"
#include "maintenance/OQHttpClient.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <future>
#include <optional>

class OQDaemonCommands;

// A plain-text report about the program, this computer, the backup plans and the recent logs, and its
// submission to the feedback server as a multipart form. Two kinds use it: the user's feedback
// (postReport, which tells the user the outcome and saves the report on the Desktop when it cannot be
// sent) and the configuration report of the setup wizards (postReportAsync, on a thread of its own,
// outcome only logged):
//   OQReportGenerator({}, {}, {}, newPlan).postReportAsync();
// The report never carries a password, a hashed password or a token: plan descriptions leave them out and
// the log tails are masked.
// A short-lived value: create it, ask for the report, post it. createReport asks the service, so it runs on
// the main thread; posting the text may run anywhere.
class OQReportGenerator final {
    Q_DECLARE_TR_FUNCTIONS(OQReportGenerator)

public:
    enum ScoutProject { Configuration = 0, Feedback = 1, CrashReport = 2 };
    // The most one log contributes: its last bytes.
    static constexpr qint64 logTailLimit = 1048576;

    OQReportGenerator() = default;
    // No plan: the report describes every registered plan.
    OQReportGenerator(QString subject, QString message, QString email,
        std::optional<OQBackupPlanInfo> backupPlanInfo = std::nullopt, int scoutProject = Configuration);

    const QString& area() const { return _area; }
    void setArea(const QString& area) { _area = area; }
    const QString& userName() const { return _userName; }
    void setUserName(const QString& userName) { _userName = userName; }
    bool forceNewBugs() const { return _forceNewBugs; }
    void setForceNewBugs(bool forceNewBugs) { _forceNewBugs = forceNewBugs; }
    // The service asked for the plans and its log; the connected service when none is set.
    void setDaemonCommands(OQDaemonCommands* commands) { _commands = commands; }

    QString createReport() const;
    // The form fields in the order they are sent.
    OQHttpClient::FormFields formFields(const QString& report) const;

    // Posts on the calling thread and tells the user the outcome with an alert; on failure the report is
    // saved on the Desktop. True when the server took it.
    bool postReport(const QString& report) const;
    // Posts on a new low-priority thread; the outcome is only logged. The future tells it too, for callers
    // that care; nobody needs to keep it.
    std::shared_future<bool> postReportAsync(const QString& report) const;
    // Creates the report here and posts it as above.
    std::shared_future<bool> postReportAsync() const;

    static QString scoutProjectName(int scoutProject);
    // The submission page: the feedback server's host (a setting, "OQFeedbackServerHost" of the
    // information dictionary, which may carry its scheme; http when it does not) and "/FogBUGZ/scoutSubmit.asp".
    static QUrl feedbackURL();
    // The support address the user is asked to mail an unsent report to ("OQSupportEmail").
    static QString supportEmail();
    // The last `limit` bytes of a file as text, secrets masked; nothing when the file cannot be read.
    static std::optional<QString> logTail(const QString& path, qint64 limit = logTailLimit);
    // Whether the feedback server's answer says the report was taken: an XML document whose root is "Success".
    static bool isSuccessAnswer(const QByteArray& answer);

private:
    // The form's submission; any thread.
    bool submit(const QString& report) const;
    OQDaemonCommands* daemonCommands() const;
    QString serviceVersion() const;
    QString backupPlansDescription() const;
    void appendLogs(QString& report) const;

    QString _subject;
    QString _message;
    QString _email;
    QString _area = QStringLiteral("Sarnix-Mac");
    QString _userName = QStringLiteral("AutoBug");
    bool _forceNewBugs = false;
    int _scoutProject = Configuration;
    std::optional<OQBackupPlanInfo> _backupPlanInfo;
    OQDaemonCommands* _commands = nullptr;
};
