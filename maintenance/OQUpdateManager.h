#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class OQDaemonProxy;
class OQUpdateInfo;

// Finds out whether a newer version of the program is published. A check asks the update service (the
// information dictionary's "OQUpdateURL") with a GET whose query describes this installation, on a
// thread of its own; the answer is cached in "UpdateInfo.plist" in the per-user update folder and
// compared with the running version. The start-up check is silent and follows the user's schedule
// ("updatePreferences"); a check the user asks for always runs and always answers: the update panel or
// the "up to date" alert. A failed or unreadable answer tells the user nothing. At most one check is in
// flight. Main thread, except the request.
class OQUpdateManager final : public QObject {
    Q_OBJECT

public:
    static constexpr quint32 unknownBackupPlansCount = 0xFFFFFFFF;
    static constexpr int defaultTimeoutMilliseconds = 60000;

    // The process's manager, on the shared service link.
    static OQUpdateManager* defaultManager();
    // daemonProxy: the service link asked for the number of plans; the shared one when null.
    explicit OQUpdateManager(OQDaemonProxy* daemonProxy = nullptr, QObject* parent = nullptr);

    // Start-up: false, false. The user's check: true, true.
    void checkForUpdate(bool force, bool showMessage);

    // "<CFBundleShortVersionString>.<CFBundleVersion>", or "999.999.999" without an information dictionary.
    QString version() const;
    bool shouldRunUpdateCheck() const;
    QString updateInfoPlistFilePath() const;
    // The request's address: the update URL and the query, its values percent-encoded. Empty when the
    // update URL is not an http(s) address.
    QUrl updateRequestURL() const;
    bool isCheckRunning() const { return _threadRunning; }
    void setTimeoutMilliseconds(int milliseconds) { _timeoutMilliseconds = milliseconds; }

signals:
    // A check's answer has been dealt with (whatever it was).
    void updateCheckFinished();

private:
    void firstRunWork();
    void startRequest();
    void checkForUpdateDone(const std::optional<QByteArray>& data);
    void compareWithRunningVersion(const OQUpdateInfo& info, bool noUpdateAlert, bool updateAlert) const;

    OQDaemonProxy* _daemonProxy;
    bool _showMessage = false;
    bool _threadRunning = false;
    bool _firstRun = true;
    quint32 _backupPlansCount = unknownBackupPlansCount;
    int _timeoutMilliseconds = defaultTimeoutMilliseconds;
};
