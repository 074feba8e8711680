/*
 * Tests for the restore progress controller, run against a recording fake service. Each test
 * builds a tree of restore items and starts a restore through start(). It then checks the commands
 * the fake recorded and answers chosen ones by index through complete(). Last, it waits in
 * sheetGone() until the controller has been destroyed. start() must run before complete(), because
 * complete() reads the request id back from _service.commands. Target gathers one entry per
 * completion report, so its count shows how many restores ended with a report.
 */
#include "restore/OQRestoreProgressController.h"

#include "OQRestoreService.h"
#include "kit/core/OQErrorInfo.h"

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records each failed-file list the controller reports. An empty inner list is a completion with
// no failures. The outer list stays empty when a restore is stopped.
class Target final : public OQRestoreProgressControllerTarget {
public:
    QList<QList<QVariantMap>> completions;
    void restoreCompletedWithFailedFiles(const QList<QVariantMap>& failedFiles) override
    {
        completions.append(failedFiles);
    }
};

// With no parent, the item is built through the five-argument form with plan "P", which makes it a
// root whose full path is its own name. Otherwise it is attached as a child. `listed` becomes
// isLoaded: the tests send a never-loaded, checked folder as a single recursive command, while a
// loaded one is walked file by file.
OQRestoreFolderItemPtr folder(const QString& name, const OQRestoreFolderItemPtr& parent, bool checked, bool listed)
{
    auto item = parent ? std::make_shared<OQRestoreFolderItem>(name, parent.get())
                       : std::make_shared<OQRestoreFolderItem>(name, nullptr, QStringLiteral("P"), true, nullptr);
    item->setIsSelected(checked);
    item->setIsLoaded(listed);
    if (parent)
        parent->addChild(item);
    return item;
}

// A non-empty versionId marks the file as a version, and the controller sends it as its own
// Version command instead of adding it to the Files batch.
void file(const OQRestoreFolderItemPtr& parent, const QString& name, bool checked, const QString& versionId = {})
{
    auto item = std::make_shared<OQRestoreFolderItem>(name, parent.get());
    item->setIsFile(true);
    item->setIsSelected(checked);
    if (!versionId.isEmpty()) {
        item->setIsVersion(true);
        item->setVersionId(versionId);
    }
    parent->addFileInFolder(item);
}

// The file name is the last '/'-separated section, so "/src/a.txt" gives "a.txt". The tests read
// back only filePath from the dictionary.
QVariantMap failure(const QString& path)
{
    OQErrorInfo failed;
    failed.setFilePath(path);
    failed.setFileName(path.section(QLatin1Char('/'), -1));
    failed.setTimestamp(QDateTime::currentDateTimeUtc());
    failed.setExpandedMessage(QStringLiteral("No space left on device"));
    return failed.dictionary();
}

class OQRestoreProgressControllerTest : public testing::Test {
protected:
    // Every setter runs before beginRestore(), since the tests expect the first commands to be
    // recorded by the time start() returns. A non-empty sourceUser also sets the current user to
    // "bob" (uid and gid 1001), which moves the controller to the user forms of the service calls.
    OQRestoreProgressController* start(const OQTreeFolderItemList& items, bool onlyFiles,
        const QString& destination = QString(), const QString& sourceUser = QString())
    {
        _progress
            = OQRestoreProgressController::displayProgressForItems(items, onlyFiles, nullptr, &_target, &_service);
        _progress->setBackupPlanId(QStringLiteral("P"));
        _progress->setDestinationPath(destination);
        _progress->setSnapshotDate(_date);
        if (!sourceUser.isEmpty()) {
            _progress->setSourceUserName(sourceUser);
            _progress->setCurrentUserName(QStringLiteral("bob"));
            _progress->setCurrentUserUID(1001);
            _progress->setCurrentUserGID(1001);
        }
        _progress->beginRestore();
        return _progress;
    }
    // ASSERT_TRUE in a void helper returns only from the helper, not from the test. The plan id
    // "P" matches the one set in start(), and complete(0) answers the first command recorded.
    void complete(int command, const QList<QVariantMap>& failed = {})
    {
        ASSERT_TRUE(_progress);
        _progress->restoreCompletedNotification(
            _service.commands.at(command).requestId, QStringLiteral("P"), QString(), failed);
    }
    // qWaitFor keeps the event loop running, so a deferred deletion of the controller can happen;
    // it gives up after 5000 ms and then returns false.
    bool sheetGone()
    {
        return QTest::qWaitFor([&] { return _progress.isNull(); }, 5000);
    }

    // A fixed snapshot date, compared with the date carried by the recursive commands.
    QDateTime _date = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    OQRestoreService _service;
    Target _target;
    // A QPointer goes null when the controller is destroyed, and that is how sheetGone() detects
    // the end of a restore.
    QPointer<OQRestoreProgressController> _progress;
};

// A folder never opened in the tree is restored whole, at the snapshot date, into its parent folder
// at the target: its own place, or the same place below the destination.
TEST_F(OQRestoreProgressControllerTest, AFolderNeverListedIsOneRecursiveCommand)
{
    // In the second case the item "/home/ann/notes" goes to "<tmp>/restored/home/ann": its parent
    // folder's path, placed under the destination. With deleted files shown, the recursive call
    // also gets the options that include deleted files.
    const struct {
        const char* destination;
        bool showsDeleted;
        const char* toPath;
        int options;
    } cases[] = {
        { "", false, "", OQRestoreProgressController::recursiveOptions },
        { "/restored", true, "/restored/home/ann", OQRestoreProgressController::recursiveOptionsWithDeleted },
    };
    // Each pass starts a new controller, so the commands are cleared first to keep index 0 meaning
    // this pass's command.
    for (const auto& example : cases) {
        SCOPED_TRACE(example.destination);
        _service.commands.clear();
        const auto root = folder(QStringLiteral("/home/ann/notes"), nullptr, true, false);
        root->setShowDeletedFiles(example.showsDeleted);
        QTemporaryDir target;
        // An empty destination means restore in place; the command then carries an empty toPath.
        const QString destination
            = *example.destination ? target.path() + QLatin1String(example.destination) : QString();
        // The destination is created first, so it exists when the controller starts.
        if (!destination.isEmpty())
            QDir().mkpath(destination);
        start({ root }, false, destination);
        ASSERT_EQ(_service.commands.size(), 1);
        const OQRestoreService::Command& command = _service.commands.constFirst();
        EXPECT_EQ(command.kind, OQRestoreService::Recursive);
        EXPECT_EQ(command.paths, QStringList { QStringLiteral("/home/ann/notes") });
        EXPECT_EQ(command.toPath, destination.isEmpty() ? QString() : target.path() + QLatin1String(example.toPath));
        EXPECT_EQ(command.snapshotDate, _date);
        EXPECT_EQ(command.options, example.options);
        complete(0);
        EXPECT_TRUE(sheetGone());
    }
    // One report for each of the two cases.
    EXPECT_EQ(_target.completions.size(), 2);
}

// A listed folder sends its checked files together and each chosen version alone; its sub-folders
// wait for a completion, and unchecked folders are only passed through.
TEST_F(OQRestoreProgressControllerTest, AListedFolderSendsItsCheckedFilesThenItsSubFolders)
{
    const auto root = folder(QStringLiteral("/src"), nullptr, true, true);
    file(root, QStringLiteral("a.txt"), true);
    file(root, QStringLiteral("b.txt"), false);
    file(root, QStringLiteral("c.txt"), true, QStringLiteral("v7"));
    const auto sub = folder(QStringLiteral("sub"), root, true, true);
    file(sub, QStringLiteral("d.txt"), true);
    const auto off = folder(QStringLiteral("off"), root, false, true);
    folder(QStringLiteral("deep"), off, true, false);
    folder(QStringLiteral("skipped"), off, false, false);

    start({ root }, false);
    // Only the root's own files go out at first: a.txt as a Files batch (b.txt is unchecked and
    // left out), and c.txt alone as a Version command with id v7.
    ASSERT_EQ(_service.commands.size(), 2);
    EXPECT_EQ(_service.commands[0].kind, OQRestoreService::Files);
    EXPECT_EQ(_service.commands[0].paths, QStringList { QStringLiteral("/src/a.txt") });
    EXPECT_EQ(_service.commands[1].kind, OQRestoreService::Version);
    EXPECT_EQ(_service.commands[1].versionId, QStringLiteral("v7"));
    EXPECT_EQ(_service.commands[1].paths, QStringList { QStringLiteral("/src/c.txt") });

    // Answering the first command releases the next folder, so sub's checked file goes out as
    // command 2.
    complete(0);
    ASSERT_EQ(_service.commands.size(), 3);
    EXPECT_EQ(_service.commands[2].paths, QStringList { QStringLiteral("/src/sub/d.txt") });
    // Answering command 1 releases off/deep. Its parent "off" is unchecked and is only walked
    // through; deep is checked but never loaded, so it goes out as one Recursive command. The
    // unchecked "skipped" is never sent.
    complete(1);
    ASSERT_EQ(_service.commands.size(), 4);
    EXPECT_EQ(_service.commands[3].kind, OQRestoreService::Recursive);
    EXPECT_EQ(_service.commands[3].paths, QStringList { QStringLiteral("/src/off/deep") });
    // The target hears nothing until the last outstanding command has been answered.
    for (int command : { 2, 3 }) {
        EXPECT_TRUE(_target.completions.isEmpty());
        complete(command);
    }
    EXPECT_TRUE(sheetGone());
    ASSERT_EQ(_target.completions.size(), 1);
    EXPECT_TRUE(_target.completions.constFirst().isEmpty());
}

// Failed files of every command reach the target; so do files that never went out because the
// destination went away or the service refused: such a restore never ends as a success.
TEST_F(OQRestoreProgressControllerTest, EveryFileNotRestoredIsReported)
{
    QTemporaryDir target;
    const auto root = folder(QStringLiteral("/src"), nullptr, true, true);
    file(root, QStringLiteral("a.txt"), true);
    folder(QStringLiteral("sub"), root, true, true);
    const auto later = folder(QStringLiteral("later"), root, true, true);
    file(later, QStringLiteral("e.txt"), true);
    start({ root }, false, target.path());
    ASSERT_EQ(_service.commands.size(), 1);
    // toPath is the destination with the root's path appended: "<tmp>" + "/src".
    EXPECT_EQ(_service.commands[0].toPath, target.path() + QStringLiteral("/src"));
    // Removing the destination means nothing further can be sent once the first command completes.
    ASSERT_TRUE(QDir(target.path()).removeRecursively());
    // After this completion no new command is recorded. The report holds a.txt, which the service
    // said failed, and later/e.txt, which was never sent. sub has no files, so nothing is reported
    // for it.
    complete(0, { failure(QStringLiteral("/src/a.txt")) });
    EXPECT_EQ(_service.commands.size(), 1);
    EXPECT_TRUE(sheetGone());
    ASSERT_EQ(_target.completions.size(), 1);
    const QList<QVariantMap>& failed = _target.completions.constFirst();
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(OQErrorInfo(failed[0]).filePath(), QStringLiteral("/src/a.txt"));
    EXPECT_EQ(OQErrorInfo(failed[1]).filePath(), QStringLiteral("/src/later/e.txt"));

    // From here every call to the fake throws. The refused root's own path is reported as the
    // single failed entry.
    _service.failing = true;
    const auto refused = folder(QStringLiteral("/gone"), nullptr, true, false);
    start({ refused }, false);
    EXPECT_TRUE(sheetGone());
    ASSERT_EQ(_target.completions.size(), 2);
    ASSERT_EQ(_target.completions[1].size(), 1);
    EXPECT_EQ(OQErrorInfo(_target.completions[1][0]).filePath(), QStringLiteral("/gone"));
}

// Results of a search: each chosen version alone, from its file's path, then the other files together;
// a restore to the current user uses the user forms, whatever the destination.
TEST_F(OQRestoreProgressControllerTest, SearchResultsAreVersionsAndFiles)
{
    // The five-argument constructor makes each result a root whose full path is its own name,
    // whatever its parent.
    const auto results = folder(QStringLiteral("/"), nullptr, true, true);
    auto one = std::make_shared<OQRestoreFolderItem>(
        QStringLiteral("/home/ann/one.txt"), results.get(), QStringLiteral("P"), true, nullptr);
    auto two = std::make_shared<OQRestoreFolderItem>(
        QStringLiteral("/home/ann/two.txt"), results.get(), QStringLiteral("P"), true, nullptr);
    // The version item hangs under two.txt and carries two.txt's path, so the Version command is
    // sent from that file's path.
    auto version = std::make_shared<OQRestoreFolderItem>(
        QStringLiteral("/home/ann/two.txt"), two.get(), QStringLiteral("P"), false, nullptr);
    version->setIsVersion(true);
    version->setVersionsAgo(1);
    version->setVersionId(QStringLiteral("v2"));
    auto three = std::make_shared<OQRestoreFolderItem>(
        QStringLiteral("/home/ann/three.txt"), results.get(), QStringLiteral("P"), true, nullptr);

    // First with no source user, which uses the plain calls (both user fields empty). Then with
    // "ann", which uses the user forms with toUser "bob", set in start().
    for (const QString& user : { QString(), QStringLiteral("ann") }) {
        SCOPED_TRACE(user.toStdString());
        _service.commands.clear();
        // onlyFiles is true, so the list is treated as search results: the version goes out first,
        // then one and three together as a single Files command.
        start({ one, version, three }, true, QString(), user);
        ASSERT_EQ(_service.commands.size(), 2);
        EXPECT_EQ(_service.commands[0].kind, OQRestoreService::Version);
        EXPECT_EQ(_service.commands[0].paths, QStringList { QStringLiteral("/home/ann/two.txt") });
        EXPECT_EQ(_service.commands[0].versionId, QStringLiteral("v2"));
        EXPECT_EQ(_service.commands[1].kind, OQRestoreService::Files);
        EXPECT_EQ(_service.commands[1].paths,
            QStringList({ QStringLiteral("/home/ann/one.txt"), QStringLiteral("/home/ann/three.txt") }));
        for (const OQRestoreService::Command& command : std::as_const(_service.commands)) {
            EXPECT_EQ(command.fromUser, user);
            EXPECT_EQ(command.toUser, user.isEmpty() ? QString() : QStringLiteral("bob"));
        }
        complete(0);
        complete(1);
        EXPECT_TRUE(sheetGone());
    }
}

// Progress shows for the restore's own commands only; Stop aborts every command in flight and tells
// the target nothing, also when a completion arrives afterwards.
TEST_F(OQRestoreProgressControllerTest, StopAbortsWhatIsInFlight)
{
    const auto root = folder(QStringLiteral("/src"), nullptr, true, true);
    file(root, QStringLiteral("a.txt"), true);
    file(root, QStringLiteral("b.txt"), true, QStringLiteral("v1"));
    start({ root }, false);
    ASSERT_EQ(_service.commands.size(), 2);
    // A request id not owned by this restore leaves the generic status text unchanged.
    _progress->restoringNotification(QStringLiteral("another restore"), QStringLiteral("/elsewhere"));
    EXPECT_EQ(_progress->statusText(), QStringLiteral("Restoring ..."));
    _progress->restoringNotification(_service.commands[0].requestId, QStringLiteral("/src/a.txt"));
    EXPECT_EQ(_progress->statusText(), QStringLiteral("Restoring /src/a.txt"));

    const QString first = _service.commands[0].requestId;
    const QString second = _service.commands[1].requestId;
    // Clicking the window's button named closeButton acts as Stop. Both request ids still in
    // flight are aborted, in the order they were sent.
    _progress->window()->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    EXPECT_EQ(_service.aborted, QStringList({ first, second }));
    // Guarded because the controller may already be destroyed after Stop; a late completion must
    // still produce no report.
    if (_progress)
        _progress->restoreCompletedNotification(first, QStringLiteral("P"), QString(), {});
    EXPECT_TRUE(sheetGone());
    EXPECT_TRUE(_target.completions.isEmpty());
}

} // namespace
