/*
 * Backs up a source tree twice through the control tool, then drives the restore dates list and
 * files tree controllers without the restore window. The Window class reproduces the window's
 * wiring between them: choosing a date aborts the tree's requests, sets the date and reloads the
 * tree only once the scope's dates are complete. The test then walks folders through the tree
 * model, comparing the two snapshots for changed, deleted, added and non-UTF-8 names. Finally it
 * restores files through the commands and checks the results on disk.
 */
#include "e2e/OQServiceClientFixture.h"
#include "kit/core/OQFileNameCodec.h"
#include "plans/OQCheckOutlineView.h"
#include "restore/OQRestoreBackupPlanItem.h"
#include "restore/OQRestoreDatesListController.h"
#include "restore/OQRestoreFilesTreeViewController.h"
#include "support/OQTestTree.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// What the restore window does with the dates list and the files tree: a chosen date loads the tree
// once the scope's dates are complete.
class Window final : public OQDaemonNotificationsTarget,
                     public OQRestoreDatesListControllerTarget,
                     public OQRestoreFilesTreeViewControllerTarget {
public:
    // Failed files for each restore request id; an empty list means nothing failed.
    QHash<QString, QList<QVariantMap>> restored;
    // Set by the test before any date is chosen, since the selection callback uses both pointers
    // unchecked.
    OQRestoreFilesTreeViewController* tree = nullptr;
    // Counts tree reloads; chooseDate compares it before and after a selection.
    int loads = 0;

    void restoreCompletedNotification(
        const QString& requestId, const QString&, const QString&, const QList<QVariantMap>& failedFiles) override
    {
        restored.insert(requestId, failedFiles);
    }
    void snapshotWasSelectedWithDate(const QDateTime& date, OQRestoreDatesListController* dates) override
    {
        // Requests still running for the previous date are aborted before the date changes.
        tree->abortAllRequests();
        tree->setSnapshotDate(date, dates->selectedSnapshotIsNewest());
        // Until the scope's dates are complete the tree is not reloaded and loads stays unchanged.
        if (dates->requestFinishedForTreeItem(scope)) {
            tree->reloadTreeView(false);
            ++loads;
        }
    }
    OQRestoreScope* scope = nullptr;
};

class OQRestoreBrowsingEndToEndTest : public OQServiceClientFixture {
protected:
    // The fixture delivers service notifications to _window, which records restore completions.
    OQRestoreBrowsingEndToEndTest()
        : OQServiceClientFixture(_window)
    {
    }

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    QString destination() const { return _folder.filePath(QStringLiteral("dst")); }
    OQControlRun control(const QStringList& arguments) { return oqRunControl(_bus, arguments); }
    qsizetype snapshotCount(const QString& id)
    {
        // Counts the non-empty lines the control tool prints, one line for each snapshot.
        return control({ QStringLiteral("snapshots"), id }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    }

    // Opens every folder from "/" down to `path` and waits until each is listed; the path's row.
    QModelIndex open(const QString& path)
    {
        // Row 0 at the top level is the root folder "/".
        QModelIndex index = _tree->index(0, 0);
        QString walked = QStringLiteral("/");
        for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // Each level must finish listing before its children can be searched.
            if (!QTest::qWaitFor([&] { return settled(); }, 30000))
                return QModelIndex();
            walked = QDir::cleanPath(walked + QLatin1Char('/') + name);
            index = child(index, name);
            if (!index.isValid())
                return QModelIndex();
            // Expanding requests the folder's contents, which the next pass or the final wait
            // waits for.
            _tree->outlineView()->expand(index);
        }
        // The final wait covers the last expand, so the path's own rows are listed on return.
        return QTest::qWaitFor([&] { return settled(); }, 30000) ? index : QModelIndex();
    }
    bool settled() const
    {
        return _tree->directoryContentsRequestsInFlight() == 0 && _tree->versionRequestsInFlight() == 0;
    }
    QModelIndex child(const QModelIndex& parent, const QString& name) const
    {
        // The first row whose display text equals the name; an invalid index if none does.
        for (int row = 0; row < _tree->rowCount(parent); ++row)
            if (_tree->index(row, 0, parent).data().toString() == name)
                return _tree->index(row, 0, parent);
        return QModelIndex();
    }
    QStringList names(const QModelIndex& parent) const
    {
        QStringList shown;
        for (int row = 0; row < _tree->rowCount(parent); ++row)
            shown.append(_tree->index(row, 0, parent).data().toString());
        // Sorted, so the comparison ignores the tree's row order.
        std::sort(shown.begin(), shown.end());
        return shown;
    }
    OQRestoreFolderItem* item(const QModelIndex& index) const
    {
        // The caller must pass a row that holds an OQRestoreFolderItem, since the cast is
        // unchecked.
        return static_cast<OQRestoreFolderItem*>(_tree->itemForIndex(index));
    }
    // Chooses the date row (0 the newest) and waits for the tree's roots.
    bool chooseDate(int row)
    {
        const int loads = _window.loads;
        // Changing the current row makes the dates controller call snapshotWasSelectedWithDate,
        // and loads is read straight after, so that call has to happen synchronously.
        static_cast<QListView*>(_dates->view())->setCurrentIndex(_dates->index(row));
        return _window.loads == loads + 1 && QTest::qWaitFor([&] { return settled(); }, 30000);
    }

    QTemporaryDir _folder;
    Window _window;
    std::unique_ptr<OQRestoreDatesListController> _dates;
    std::unique_ptr<OQRestoreFilesTreeViewController> _tree;
};

} // namespace

TEST_F(OQRestoreBrowsingEndToEndTest, eachSnapshotDateShowsWhatItHeld)
{
    const QString notes = source() + QStringLiteral("/notes");
    oqWriteFile(notes + QStringLiteral("/todo.txt"), "buy milk");
    oqWriteFile(notes + QStringLiteral("/old.txt"), "to be deleted");
    oqWriteFile(source() + QStringLiteral("/photos/one.raw"), QByteArray(5000, 'r'));
    // A name that is not valid UTF-8, made with its bytes as they are.
    const QString oddName = OQFileNameCodec::decodeName("caf\xe9.txt");
    const QByteArray oddPath = OQFileNameCodec::encodeName(QString(notes + QLatin1Char('/') + oddName));
    // Created with POSIX calls on the encoded bytes so that the name on disk keeps its raw byte;
    // O_EXCL fails if the file already exists.
    const int oddFile = ::open(oddPath.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(oddFile, 0);
    ASSERT_EQ(::write(oddFile, "odd", 3), 3);
    ::close(oddFile);
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    QDir().mkpath(destination());
    const OQControlRun added = control({ QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Home"),
        QStringLiteral("--destination"), destination(), source() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    // The first snapshot is made by the service on its own after the plan is added.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshotCount(id) >= 1; }, 60000));
    const std::map<std::string, std::string> first = oqTreeOf(source());

    // The second snapshot: a file changed, one deleted, one added, a new folder.
    QTest::qWait(1100); // the snapshots' dates differ by at least a second
    oqWriteFile(notes + QStringLiteral("/todo.txt"), "buy milk and eggs");
    ASSERT_TRUE(QFile::remove(notes + QStringLiteral("/old.txt")));
    oqWriteFile(notes + QStringLiteral("/new.txt"), "fresh");
    oqWriteFile(source() + QStringLiteral("/later/x.txt"), "x");
    ASSERT_EQ(control({ QStringLiteral("backup-now"), id }).exitCode, 0);
    // Exactly two snapshots, which the two date rows must match.
    ASSERT_EQ(snapshotCount(id), 2);

    const std::optional<OQBackupPlanInfo> plan = _commands->backupPlanInfoForId(id);
    ASSERT_TRUE(plan);
    const auto planItem = OQRestoreBackupPlanItem::itemForBackupPlan(*plan, false);
    // Set before the dates are requested, since the selection callback checks the scope.
    _window.scope = planItem.get();
    _dates = OQRestoreDatesListController::restoreDatesListControllerForBackupPlanWithId(
        id, &_window, _commands.get(), _dispatcher.get());
    _tree = OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(
        *plan, &_window, _commands.get(), _dispatcher.get());
    _window.tree = _tree.get();
    // When the request finishes, the list selects a date by itself, which triggers the single load
    // awaited below.
    _dates->requestWithTreeItem(planItem.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return _dates->requestFinishedForTreeItem(planItem.get()); }, 30000));
    ASSERT_EQ(_dates->rowCount(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window.loads == 1 && settled(); }, 30000));
    EXPECT_TRUE(_dates->selectedSnapshotIsNewest());

    // The newest snapshot: the changed file with both versions as choices, no deleted file.
    QModelIndex folder = open(notes);
    ASSERT_TRUE(folder.isValid());
    const QString shownOddName = OQFileNameCodec::displayName(oddName);
    // The newest snapshot lists new.txt but not the deleted old.txt; the odd name is shown through
    // displayName.
    EXPECT_EQ(names(folder), QStringList({ shownOddName, QStringLiteral("new.txt"), QStringLiteral("todo.txt") }));
    EXPECT_TRUE(open(source() + QStringLiteral("/later")).isValid());
    const QModelIndex todo = child(folder, QStringLiteral("todo.txt"));
    _tree->outlineView()->expand(todo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && _tree->rowCount(todo) == 2; }, 30000));
    EXPECT_EQ(_tree->index(0, 0, todo).data().toString(), QStringLiteral("latest backup"));
    // Row 0 is the newest version and row 1 is the older one.
    EXPECT_EQ(_tree->index(1, 0, todo).data().toString(), QStringLiteral("1 version ago"));
    // Eight bytes, the length of "buy milk", the content at the first backup.
    EXPECT_EQ(item(_tree->index(1, 0, todo))->sizeInBytes(), 8u);
    // Deleted files appear only while this is on; it is turned off again so later listings leave
    // them out.
    _tree->setShowDeletedFiles(true);
    const QModelIndex old = child(folder, QStringLiteral("old.txt"));
    ASSERT_TRUE(old.isValid());
    EXPECT_TRUE(item(old)->isDeleted());
    _tree->setShowDeletedFiles(false);

    // The first snapshot: the deleted file as it was, nothing added later, one version of the changed file.
    ASSERT_TRUE(chooseDate(1));
    EXPECT_FALSE(_dates->selectedSnapshotIsNewest());
    folder = open(notes);
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(names(folder), QStringList({ shownOddName, QStringLiteral("old.txt"), QStringLiteral("todo.txt") }));
    EXPECT_FALSE(item(child(folder, QStringLiteral("old.txt")))->isDeleted());
    EXPECT_EQ(item(child(folder, QStringLiteral("todo.txt")))->sizeInBytes(), 8u);
    // Only one version existed at that date, so the row cannot be expanded.
    EXPECT_FALSE(_tree->hasChildren(child(folder, QStringLiteral("todo.txt"))));
    EXPECT_FALSE(child(_tree->parent(folder), QStringLiteral("later")).isValid());
    _tree->setShowDeletedFiles(true);
    // Still three rows with deleted files shown, since nothing had been deleted at the first
    // snapshot.
    EXPECT_EQ(_tree->rowCount(folder), 3);

    // The name that is not valid text restores with its bytes.
    const QModelIndex odd = child(folder, shownOddName);
    ASSERT_TRUE(odd.isValid());
    const QString target = _folder.filePath(QStringLiteral("restored"));
    // The request id "R1" is the key that the completion notification stores.
    _commands->restoreLastVersionOfFiles(QStringLiteral("R1"), { item(odd)->fullPath() }, target, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window.restored.contains(QStringLiteral("R1")); }, 30000));
    EXPECT_TRUE(_window.restored.value(QStringLiteral("R1")).isEmpty());
    // Names as the file system has them: Qt would show the byte as U+FFFD.
    bool found = false;
    // std::filesystem returns names as raw bytes, so the byte \xe9 can be matched exactly.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QFile::encodeName(target).toStdString()))
        found = found || entry.path().filename().native() == "caf\xe9.txt";
    EXPECT_TRUE(found);

    // The changed file's row restores the version that snapshot held.
    const QModelIndex firstTodo = child(folder, QStringLiteral("todo.txt"));
    const QString versionTarget = _folder.filePath(QStringLiteral("version"));
    _commands->restoreVersion(
        QStringLiteral("R2"), item(firstTodo)->versionId(), QString(), item(firstTodo)->fullPath(), versionTarget, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window.restored.contains(QStringLiteral("R2")); }, 30000));
    EXPECT_TRUE(_window.restored.value(QStringLiteral("R2")).isEmpty());
    // The restored file goes straight into the target folder, while first keys it by its path
    // under the source.
    EXPECT_EQ(oqTreeOf(versionTarget).at("todo.txt"), first.at("notes/todo.txt"));

    _dates->close();
    _tree->close();
}
