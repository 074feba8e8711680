/*
 * Runs one restore from the call to beginRestore until its sheet closes. Each command goes out
 * through send, which records the command's request id in _restoreRequests. The daemon's
 * notifications are matched by that id: they update the status line, and on completion they remove
 * the id; in the tree view each completion also lets runNextBatch visit more of _foldersCache.
 * finishIfDone closes the sheet and hands the collected failures to the target only when the
 * restore has begun, nothing is in flight and no folder is queued. The setters are read when
 * commands are sent, so they must be called before beginRestore.
 */
#include "restore/OQRestoreProgressController.h"

#include "kit/core/OQKitStrings.h"
#include "kit/link/OQDaemonCommands.h"
#include "kit/link/OQServiceCall.h"
#include "platform/OQException.h"
#include "service/OQDaemonProxy.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Null for items of any other type; callers skip those.
OQRestoreFolderItem* restoreItem(const OQTreeFolderItemPtr& item)
{
    return dynamic_cast<OQRestoreFolderItem*>(item.get());
}

// "/" stays itself; any other path loses its last part, so "/Users/a/Docs" gives "/Users/a".
QString parentFolderOf(const QString& path)
{
    return path == QLatin1String("/") ? path : QFileInfo(path).path();
}

} // namespace

// The controller is shown but not started: it is configured through its setters, and then
// beginRestore is called. It is created with new and is not deleted here.
OQRestoreProgressController* OQRestoreProgressController::displayProgressForItems(const OQTreeFolderItemList& items,
    bool onlyFiles, QWidget* parentWnd, OQRestoreProgressControllerTarget* target, OQDaemonCommands* commands,
    OQDaemonNotificationsDispatcher* dispatcher)
{
    OQAssertWithText(target, "target != nil");
    auto* progress = new OQRestoreProgressController(items, onlyFiles, target, commands, dispatcher);
    progress->showAsSheetOrWindow(parentWnd);
    return progress;
}

// Without a dispatcher the shared one is used; the registration ties this controller to the
// daemon's notifications from construction on.
OQRestoreProgressController::OQRestoreProgressController(const OQTreeFolderItemList& items, bool onlyFiles,
    OQRestoreProgressControllerTarget* target, OQDaemonCommands* commands, OQDaemonNotificationsDispatcher* dispatcher)
    : _items(items)
    , _onlyFiles(onlyFiles)
    , _target(target)
    , _commands(commands)
    , _filenameTextField(new QLabel)
    , _restoreProgressIndicator(new QProgressBar)
    , _closeButton(new QPushButton(tr("Stop")))
    , _registration(
          this, dispatcher ? dispatcher : OQDaemonNotificationsDispatcher::sharedDaemonNotificationsDispatcher())
{
    QDialog* sheet = window();
    sheet->setObjectName(QStringLiteral("restoringFilesPanel"));
    sheet->setWindowTitle(tr("Restoring"));
    _filenameTextField->setObjectName(QStringLiteral("filenameTextField"));
    _filenameTextField->setText(tr("Restoring %1").arg(QStringLiteral("...")));
    _filenameTextField->setTextFormat(Qt::PlainText);
    _filenameTextField->setMinimumWidth(380);
    _filenameTextField->setMaximumWidth(520);
    _restoreProgressIndicator->setObjectName(QStringLiteral("restoreProgressIndicator"));
    // A range of 0 to 0 shows a busy bar with no progress; finishing or stopping sets the range to
    // 0 to 1.
    _restoreProgressIndicator->setRange(0, 0);
    _restoreProgressIndicator->setTextVisible(false);
    _closeButton->setObjectName(QStringLiteral("closeButton"));
    // The button is not auto-default, so pressing Return in the sheet does not press Stop.
    _closeButton->setAutoDefault(false);
    connect(_closeButton, &QPushButton::clicked, this, &OQRestoreProgressController::onClose);

    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->addWidget(_filenameTextField);
    layout->addWidget(_restoreProgressIndicator);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_closeButton);
    layout->addLayout(buttons);
}

OQDaemonCommands* OQRestoreProgressController::commands() const
{
    // The injected commands, or the shared daemon proxy when none was given.
    return _commands ? _commands : OQDaemonProxy::sharedInstance()->daemonProxy();
}

QString OQRestoreProgressController::statusText() const
{
    return _filenameTextField->text();
}

QString OQRestoreProgressController::targetPathOf(const QString& fullPath) const
{
    // cleanPath folds the doubled slash: destination "/tmp/out" and "/Users/a/doc" give
    // "/tmp/out/Users/a/doc".
    return _destinationPath.isEmpty() ? fullPath : QDir::cleanPath(_destinationPath + QLatin1Char('/') + fullPath);
}

QString OQRestoreProgressController::toPathOf(const QString& fullPath) const
{
    // Empty means the original location.
    return _destinationPath.isEmpty() ? QString() : targetPathOf(fullPath);
}

void OQRestoreProgressController::beginRestore()
{
    // Set first, so that finishIfDone, which notifications also reach, can never end the restore
    // before it has started.
    _began = true;
    if (_onlyFiles) {
        QStringList paths;
        for (const OQTreeFolderItemPtr& item : std::as_const(_items)) {
            const OQRestoreFolderItem* file = restoreItem(item);
            if (!file)
                continue;
            // A named version row is restored alone, from its parent's path, which is the file it
            // belongs to. All other files go in the single command below, to the destination
            // itself.
            if (file->isVersion() && file->hasVersionName() && file->parent())
                restoreVersion(*file, file->parent()->fullPath(), _destinationPath);
            else
                paths.append(file->fullPath());
        }
        restoreFiles(paths, _destinationPath);
    } else {
        // Only restore items among the roots are queued; other items are dropped without a
        // command.
        for (const OQTreeFolderItemPtr& item : std::as_const(_items)) {
            if (auto folder = std::dynamic_pointer_cast<OQRestoreFolderItem>(item))
                _foldersCache.append(folder);
        }
        runNextBatch();
    }
    // When no command went out (nothing was checked, or every send failed), this ends the restore
    // at once.
    finishIfDone();
}

// Visits the queued folders until one sends commands that must complete before the next is visited.
void OQRestoreProgressController::runNextBatch()
{
    // The queue is walked breadth first. A folder is taken off before it is handled, so it is
    // never visited twice.
    while (!_foldersCache.isEmpty()) {
        const OQRestoreFolderItemPtr folder = _foldersCache.takeFirst();
        const auto queueChildren = [&] {
            for (const OQTreeFolderItemPtr& child : folder->children()) {
                if (auto childFolder = std::dynamic_pointer_cast<OQRestoreFolderItem>(child))
                    _foldersCache.append(childFolder);
            }
        };
        // An unchecked folder sends nothing, but checked items may lie below it, so its
        // sub-folders are queued.
        if (!folder->isSelected()) {
            queueChildren();
            continue;
        }
        // A checked folder that was never listed goes out whole in one recursive command, which
        // covers everything below it. Its children are not queued, and the loop goes on without
        // waiting for that command.
        if (!folder->isLoaded()) {
            restoreFolder(*folder);
            continue;
        }
        const QString toPath = toPathOf(folder->fullPath());
        // The count taken before sending tells, further down, whether this folder put anything in
        // flight.
        const qsizetype inFlight = _restoreRequests.size();
        QStringList paths;
        QList<const OQRestoreFolderItem*> versions;
        for (const OQTreeFolderItemPtr& item : folder->filesInFolder()) {
            const OQRestoreFolderItem* file = restoreItem(item);
            if (!file || !file->isSelected())
                continue;
            // A file with a version id is restored as that version alone; the other files go
            // together.
            if (file->versionId().isEmpty())
                paths.append(file->fullPath());
            else
                versions.append(file);
        }
        restoreFiles(paths, toPath);
        for (const OQRestoreFolderItem* version : std::as_const(versions))
            restoreVersion(*version, version->fullPath(), toPath);
        queueChildren();
        // The loop stops once this folder has a command in flight, and that command's completion
        // calls runNextBatch again. A listed folder that sent nothing (no checked files, or sends
        // that failed) does not stop the loop.
        if (_restoreRequests.size() > inFlight)
            return;
    }
}

bool OQRestoreProgressController::send(
    const QStringList& paths, const std::function<void(const QString& requestId)>& command)
{
    // A destination that went away is not made again elsewhere: what was to go there failed.
    if (!_destinationPath.isEmpty() && !QFileInfo(_destinationPath).isDir()) {
        failPaths(paths, tr("The destination folder is no longer available."));
        return false;
    }
    // The id is recorded before the call and taken out again when the service call fails, so a
    // failed send leaves nothing in flight. The command runs within this call, which is why
    // callers' lambdas may capture their locals by reference.
    const QString requestId = OQKitStrings::generateGUID();
    _restoreRequests.append(requestId);
    if (oqServiceCall([&] { command(requestId); }))
        return true;
    _restoreRequests.removeAll(requestId);
    failPaths(paths, tr("The backup service did not accept the restore."));
    return false;
}

void OQRestoreProgressController::restoreFiles(const QStringList& paths, const QString& toPath)
{
    // An empty list sends no command and puts nothing in flight.
    if (paths.isEmpty())
        return;
    send(paths, [&](const QString& requestId) {
        // A restore to the current user's location sends the source and current user names and ids
        // instead of a folder; toPath is then not passed.
        if (isCurrentUserRestore())
            commands()->restoreLastVersionOfFiles(
                requestId, paths, _sourceUserName, _currentUserName, _currentUserUID, _currentUserGID, _backupPlanId);
        else
            commands()->restoreLastVersionOfFiles(requestId, paths, toPath, _backupPlanId);
    });
}

void OQRestoreProgressController::restoreVersion(
    const OQRestoreFolderItem& version, const QString& fromPath, const QString& toPath)
{
    const QString versionId = version.versionId();
    send({ fromPath }, [&](const QString& requestId) {
        if (isCurrentUserRestore())
            commands()->restoreVersion(requestId, versionId, QString(), fromPath, _sourceUserName, _currentUserName,
                _currentUserUID, _currentUserGID, _backupPlanId);
        else
            commands()->restoreVersion(requestId, versionId, QString(), fromPath, toPath, _backupPlanId);
    });
}

void OQRestoreProgressController::restoreFolder(const OQRestoreFolderItem& folder)
{
    const QString fromPath = folder.fullPath();
    // Deleted files are included only when the folder itself shows them.
    const int options = folder.showDeletedFiles() ? recursiveOptionsWithDeleted : recursiveOptions;
    // The folder goes into its parent folder at the target; "/" is its own target.
    const QString target = targetPathOf(fromPath);
    // Example: destination "/tmp/out" and folder "/Users/a/Docs" give target
    // "/tmp/out/Users/a/Docs" and toPath "/tmp/out/Users/a", the folder into which the recursive
    // restore puts Docs. For "/", toPath is "/tmp/out". An empty destination keeps toPath empty.
    const QString toPath
        = _destinationPath.isEmpty() ? QString() : (fromPath == QLatin1String("/") ? target : parentFolderOf(target));
    send({ fromPath }, [&](const QString& requestId) {
        // The filter and the snapshot date are those given through the setters.
        if (isCurrentUserRestore())
            commands()->recursiveRestore(requestId, fromPath, _sourceUserName, _currentUserName, _currentUserUID,
                _currentUserGID, _backupPlanId, _filter, _snapshotDate, options);
        else
            commands()->recursiveRestore(requestId, fromPath, toPath, _backupPlanId, _filter, _snapshotDate, options);
    });
}

void OQRestoreProgressController::failPaths(const QStringList& paths, const QString& reason)
{
    // Writes one error record per path, in the dictionary form the target receives for the
    // service's own failures, so refused or undeliverable commands show up among the failed files.
    for (const QString& path : paths) {
        OQErrorInfo failed;
        failed.setFilePath(path);
        failed.setFileName(QFileInfo(path).fileName());
        failed.setTimestamp(QDateTime::currentDateTimeUtc());
        failed.setExpandedMessage(reason);
        _failedFiles.append(failed.dictionary());
    }
}

void OQRestoreProgressController::restoringNotification(const QString& requestId, const QString& path)
{
    // Ids that are not in flight (another restore's, or ones already aborted) leave the status
    // line as it is.
    if (_restoreRequests.contains(requestId))
        _filenameTextField->setText(tr("Restoring %1").arg(path));
}

void OQRestoreProgressController::restoreCompletedNotification(
    const QString& requestId, const QString&, const QString&, const QList<QVariantMap>& failedFiles)
{
    // A completion whose id is not in flight belongs to another restore, or arrived after Stop
    // cleared the list.
    if (!_restoreRequests.removeOne(requestId))
        return;
    _failedFiles.append(failedFiles);
    // In the tree view, each completion lets the next folders go out.
    if (!_onlyFiles)
        runNextBatch();
    finishIfDone();
}

void OQRestoreProgressController::finishIfDone()
{
    // Ends only once, and only after beginRestore, with no command in flight and no folder queued.
    if (!_began || _finished || !_restoreRequests.isEmpty() || !_foldersCache.isEmpty())
        return;
    _finished = true;
    // Notifications stop before the sheet closes.
    _registration.reset();
    _restoreProgressIndicator->setRange(0, 1);
    // The target and the failures are copied to locals first, because closing the sheet can end
    // this controller, which owns itself.
    OQRestoreProgressControllerTarget* target = _target;
    const QList<QVariantMap> failedFiles = _failedFiles;
    closeWindow();
    target->restoreCompletedWithFailedFiles(failedFiles);
}

void OQRestoreProgressController::onClose()
{
    // Once the restore has ended, Stop does nothing.
    if (_finished)
        return;
    _finished = true;
    _restoreProgressIndicator->setRange(0, 1);
    // Each command in flight is aborted, and a refused abort is ignored. Clearing the list and the
    // queue afterwards keeps late completions from being counted. The target is not told.
    for (const QString& requestId : std::as_const(_restoreRequests))
        oqServiceCall([&] { commands()->abortRestoreRequest(requestId); });
    _restoreRequests.clear();
    _foldersCache.clear();
    _registration.reset();
    closeWindow();
}
