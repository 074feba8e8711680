#pragma once

#include "kit/core/OQFilter.h"
#include "kit/link/OQDaemonNotificationsRegistration.h"
#include "kit/link/OQDaemonNotificationsTarget.h"
#include "plans/OQTreeFolderItem.h"
#include "platform/OQWindowController.h"
#include "restore/OQRestoreFolderItem.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

class OQDaemonCommands;
class QLabel;
class QProgressBar;
class QPushButton;

// Told when every restore command has completed; the restore window implements it.
class OQRestoreProgressControllerTarget {
public:
    virtual ~OQRestoreProgressControllerTarget() = default;
    // failedFiles: error records (OQErrorInfo dictionaries) of the whole restore; empty when all came back.
    virtual void restoreCompletedWithFailedFiles(const QList<QVariantMap>& failedFiles) = 0;
};

// The restore under way: turns the checked items into restore commands, shows which file is being
// restored, and tells its target the failed files once every command has completed.
//
// Files view (onlyFiles): the items are search results and chosen versions; each version is one
// command, the other files go together in one. Tree view: the items are the roots of the files tree;
// a checked folder that was never listed is restored whole at the snapshot date in one command; a
// listed one by its checked files (each chosen version alone), and its sub-folders are visited only
// after a command completes, so that a large tree never floods the service.
//
// A restore never ends as a success when something was not restored: a command the service refuses,
// or one whose destination folder went away before it was sent, lists its files among the failed.
// The sheet's Stop button aborts what is in flight and tells the target nothing. The panel owns
// itself and goes when its sheet ends; the target is not owned. Main thread only.
class OQRestoreProgressController final : public OQWindowController, public OQDaemonNotificationsTarget {
    Q_OBJECT

public:
    // Recursive restores: with deleted items, or only what the snapshot still held.
    static constexpr int recursiveOptionsWithDeleted = 15;
    static constexpr int recursiveOptions = 10;

    // Shows the sheet on the parent window (a window of its own without one). The target must
    // outlive the sheet or close it first.
    static OQRestoreProgressController* displayProgressForItems(const OQTreeFolderItemList& items, bool onlyFiles,
        QWidget* parentWnd, OQRestoreProgressControllerTarget* target, OQDaemonCommands* commands = nullptr,
        OQDaemonNotificationsDispatcher* dispatcher = nullptr);

    void setBackupPlanId(const QString& backupPlanId) { _backupPlanId = backupPlanId; }
    // Empty: the original location.
    void setDestinationPath(const QString& destinationPath) { _destinationPath = destinationPath; }
    void setSnapshotDate(const QDateTime& snapshotDate) { _snapshotDate = snapshotDate; }
    void setFilter(const OQFilterPtr& filter) { _filter = filter; }
    void setCurrentUserName(const QString& currentUserName) { _currentUserName = currentUserName; }
    void setSourceUserName(const QString& sourceUserName) { _sourceUserName = sourceUserName; }
    void setCurrentUserUID(int uid) { _currentUserUID = uid; }
    void setCurrentUserGID(int gid) { _currentUserGID = gid; }

    void beginRestore();
    // The sheet's button: stops the restore.
    void onClose();

    const QStringList& restoreRequests() const { return _restoreRequests; }
    QString statusText() const;

    void restoringNotification(const QString& requestId, const QString& path) override;
    void restoreCompletedNotification(const QString& requestId, const QString& backupPlanId, const QString& path,
        const QList<QVariantMap>& failedFiles) override;

private:
    OQRestoreProgressController(const OQTreeFolderItemList& items, bool onlyFiles,
        OQRestoreProgressControllerTarget* target, OQDaemonCommands* commands,
        OQDaemonNotificationsDispatcher* dispatcher);

    OQDaemonCommands* commands() const;
    bool isCurrentUserRestore() const { return !_currentUserName.isEmpty(); }
    // Where a folder's entries go: its own path, or that path below the destination.
    QString targetPathOf(const QString& fullPath) const;
    // What the commands' toPath says for the folder: empty for the original location.
    QString toPathOf(const QString& fullPath) const;
    void runNextBatch();
    // Sends one command; false when nothing went out (its paths are then failed).
    bool send(const QStringList& paths, const std::function<void(const QString& requestId)>& command);
    void restoreFiles(const QStringList& paths, const QString& toPath);
    void restoreVersion(const OQRestoreFolderItem& version, const QString& fromPath, const QString& toPath);
    void restoreFolder(const OQRestoreFolderItem& folder);
    void failPaths(const QStringList& paths, const QString& reason);
    void finishIfDone();

    OQTreeFolderItemList _items;
    QList<OQRestoreFolderItemPtr> _foldersCache;
    QList<QVariantMap> _failedFiles;
    QStringList _restoreRequests;
    QString _backupPlanId;
    QString _destinationPath;
    QString _sourceUserName;
    QString _currentUserName;
    int _currentUserUID = -1;
    int _currentUserGID = -1;
    QDateTime _snapshotDate;
    OQFilterPtr _filter;
    bool _onlyFiles;
    bool _began = false;
    bool _finished = false;
    OQRestoreProgressControllerTarget* _target;
    OQDaemonCommands* _commands;
    QLabel* _filenameTextField;
    QProgressBar* _restoreProgressIndicator;
    QPushButton* _closeButton;
    OQDaemonNotificationsRegistration _registration;
};
