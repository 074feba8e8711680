/*
 * Backs up a tree twice, opens the real restore panel against the service, and restores in the
 * three ways a user does: a folder from the older snapshot into a new folder, an older version of
 * a file to the desktop, and a deleted file to its original place. Completion is read from the
 * alerts that OQAlertResponder records, or from the failed-files log panel when a file could not
 * be written. The test compares the restored trees, contents and permissions with the originals,
 * and TearDown waits for the window to be destroyed before the fixture shuts down.
 */
#include "e2e/OQServiceClientFixture.h"
#include "plans/OQCheckOutlineView.h"
#include "platform/OQAlertResponder.h"
#include "restore/OQRestoreBackupPlanPanelController.h"
#include "restore/OQRestoreErrorLogPanelController.h"
#include "restore/OQRestoreMenu.h"
#include "support/OQTestTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A target with no overrides, handed to the fixture because this test reads results from the
// window's alerts and panels.
class NoTarget final : public OQDaemonNotificationsTarget { };

// The restore window against the real service: a tree backed up twice, then restored the ways a
// user restores it, and what lands on disk compared with what the snapshot held.
class OQRestoreWindowEndToEndTest : public OQServiceClientFixture {
protected:
    OQRestoreWindowEndToEndTest()
        : OQServiceClientFixture(_noTarget)
    {
    }
    // Closing the window destroys it and nulls the QPointer; the fixture's own TearDown runs only
    // after that wait.
    void TearDown() override
    {
        if (_window)
            _window->window()->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return _window.isNull(); }, 5000));
        OQServiceClientFixture::TearDown();
    }

    QString source() const { return _folder.filePath(QStringLiteral("src")); }
    qsizetype snapshotCount(const QString& id)
    {
        return oqRunControl(_bus, { QStringLiteral("snapshots"), id })
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }
    OQRestoreFilesTreeViewController* tree() const { return _window->filesTree(); }
    bool settled() const
    {
        // The window must also be idle, not only the tree's directory and version requests.
        return !_window->isBusy() && tree()->directoryContentsRequestsInFlight() == 0
            && tree()->versionRequestsInFlight() == 0;
    }
    // Chooses the date row (0 the newest) and waits for the tree's roots, all unchecked.
    bool chooseDate(int row)
    {
        // Falls back to the first list view, then picks the one whose model is the dates list.
        auto* dates = _window->window()->findChild<QListView*>();
        for (QListView* list : _window->window()->findChildren<QListView*>())
            if (list->model() == _window->datesList())
                dates = list;
        dates->setCurrentIndex(_window->datesList()->index(row));
        if (!QTest::qWaitFor([&] { return settled() && !tree()->rootItems().isEmpty(); }, 30000))
            return false;
        // Clears the checks after the roots are loaded, so marks from an earlier restore do not
        // carry into the next one.
        _window->onSelectNone();
        return true;
    }
    QModelIndex child(const QModelIndex& parent, const QString& name) const
    {
        for (int row = 0; row < tree()->rowCount(parent); ++row)
            if (tree()->index(row, 0, parent).data().toString() == name)
                return tree()->index(row, 0, parent);
        return QModelIndex();
    }
    // Opens every folder from "/" down to `path`; the path's row.
    QModelIndex open(const QString& path)
    {
        QModelIndex index = tree()->index(0, 0);
        for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // Each level is expanded before its child is looked up, but the row for the path
            // itself is left closed.
            tree()->outlineView()->expand(index);
            if (!QTest::qWaitFor([&] { return settled() && child(index, name).isValid(); }, 30000))
                return QModelIndex();
            index = child(index, name);
        }
        return index;
    }
    // Opens the folder at `path` itself too, and waits for its rows.
    QModelIndex list(const QString& path)
    {
        const QModelIndex folder = open(path);
        tree()->outlineView()->expand(folder);
        // A folder that lists no rows times out here and returns an invalid index.
        return QTest::qWaitFor([&] { return settled() && tree()->rowCount(folder) > 0; }, 30000) ? folder
                                                                                                 : QModelIndex();
    }
    // The same check-state change a user's click makes; an ASSERT inside a void helper ends only
    // the helper, not the test.
    void check(const QModelIndex& index) { ASSERT_TRUE(tree()->setData(index, Qt::Checked, Qt::CheckStateRole)); }
    void restoreTo(int tag)
    {
        // Every action in the Restore To menu whose tag matches is triggered.
        for (QAction* item : _window->restoreToMenu()->actions())
            if (OQTaggedMenu::tag(item) == tag)
                item->trigger();
    }
    bool restoreCompleted(qsizetype alertsBefore)
    {
        return QTest::qWaitFor(
            [&] {
                // The caller samples the alert count before restoring, so only a newer "Restore
                // completed" alert counts.
                return _responder.alerts().size() > alertsBefore
                    && _responder.alerts().constLast().messageText == QStringLiteral("Restore completed");
            },
            60000);
    }
    QTableWidget* failedFilesLog() const
    {
        // The log is a separate top-level window, found by its object name while it is visible.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("restoreErrorLogPanel") && widget->isVisible())
                return widget->findChild<QTableWidget*>(QStringLiteral("failedFilesTableView"));
        return nullptr;
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        // An unreadable file yields an empty array, so a content comparison then fails.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    NoTarget _noTarget;
    QTemporaryDir _folder;
    // Used as HOME during the desktop restore, so that files land under a temporary folder.
    QTemporaryDir _home;
    OQAlertResponder _responder;
    QPointer<OQRestoreBackupPlanPanelController> _window;
};

} // namespace

TEST_F(OQRestoreWindowEndToEndTest, aUserRestoresAFolderAVersionAndADeletedFile)
{
    const QString docs = source() + QStringLiteral("/docs");
    const QString notes = source() + QStringLiteral("/notes");
    // Modes are set here so that the restore of gone.txt can be checked for its original 0444.
    oqWriteFile(docs + QStringLiteral("/a.txt"), "first a", 0640);
    oqWriteFile(docs + QStringLiteral("/b.txt"), "first b");
    // 300000 bytes, large enough to go beyond the other small text files.
    oqWriteFile(docs + QStringLiteral("/deeper/c.bin"), oqRandomBytes(300000, 7), 0600);
    oqWriteFile(notes + QStringLiteral("/todo.txt"), "buy milk");
    oqWriteFile(notes + QStringLiteral("/gone.txt"), "to be deleted", 0444);
    // Taken before any backup and compared later with the folder restored from the first snapshot.
    const std::map<std::string, std::string> docsAtFirst = oqTreeOf(docs);
    ASSERT_TRUE(_service.start()) << _service.output().toStdString();
    const QString destination = _folder.filePath(QStringLiteral("dst"));
    QDir().mkpath(destination);
    const OQControlRun added = oqRunControl(_bus,
        { QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Home"), QStringLiteral("--destination"),
            destination, source() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QString id = added.out.trimmed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshotCount(id) >= 1; }, 60000));
    QTest::qWait(1100); // the snapshots' dates differ by at least a second
    oqWriteFile(docs + QStringLiteral("/a.txt"), "second a, longer", 0640);
    oqWriteFile(notes + QStringLiteral("/todo.txt"), "buy milk and eggs");
    ASSERT_TRUE(QFile::remove(notes + QStringLiteral("/gone.txt")));
    ASSERT_EQ(oqRunControl(_bus, { QStringLiteral("backup-now"), id }).exitCode, 0);
    ASSERT_EQ(snapshotCount(id), 2);

    const std::optional<OQBackupPlanInfo> plan = _commands->backupPlanInfoForId(id);
    ASSERT_TRUE(plan);
    _window
        = OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(*plan, _commands.get(), _dispatcher.get());
    _window->showWindow();
    // Two dates, one for each snapshot.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _window->datesList()->rowCount() == 2 && settled(); }, 30000));

    // 1. The folder as the first snapshot held it, to a new folder; a file the new folder cannot take
    // (a folder stands where it goes) is listed among the failed files.
    ASSERT_TRUE(chooseDate(1));
    const QModelIndex docsRow = open(docs);
    ASSERT_TRUE(docsRow.isValid());
    check(docsRow);
    const QString newFolder = _folder.filePath(QStringLiteral("restored"));
    // The restore recreates the source's full path under the new folder.
    const QString restoredDocs = newFolder + docs;
    // Turns the place of b.txt into a folder holding a file, so that restoring b.txt fails and is
    // logged.
    oqWriteFile(restoredDocs + QStringLiteral("/b.txt/in the way"), "x");
    _window->newFolderChosen(newFolder);
    QTableWidget* log = nullptr;
    // A failed file opens the log instead of the completion alert, so the log is what is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (log = failedFilesLog()) != nullptr; }, 60000));
    ASSERT_EQ(log->rowCount(), 1);
    EXPECT_EQ(log->item(0, OQRestoreErrorLogPanelController::FilePathColumn)->text(), docs + QStringLiteral("/b.txt"));
    log->window()->close();
    std::map<std::string, std::string> restored = oqTreeOf(restoredDocs);
    std::map<std::string, std::string> expected = docsAtFirst;
    // b.txt and anything under it is dropped from both trees, since the restored side holds the
    // blocking folder.
    for (auto* tree : { &restored, &expected })
        std::erase_if(*tree, [](const auto& entry) { return entry.first.starts_with("b.txt"); });
    EXPECT_EQ(restored, expected);

    // 2. One older version of a file, to the desktop.
    qputenv("HOME", QFile::encodeName(_home.path()));
    ASSERT_TRUE(chooseDate(0));
    const QModelIndex todo = child(list(notes), QStringLiteral("todo.txt"));
    ASSERT_TRUE(todo.isValid());
    tree()->outlineView()->expand(todo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled() && tree()->rowCount(todo) == 2; }, 30000));
    // Row 1 under the file is its older version, "buy milk".
    check(tree()->index(1, 0, todo));
    qsizetype alerts = _responder.alerts().size();
    restoreTo(OQRestoreMenu::ToDesktop);
    ASSERT_TRUE(restoreCompleted(alerts));
    const QString desktopFolder = _window->destinationPath();
    EXPECT_TRUE(desktopFolder.startsWith(_home.path()));
    EXPECT_EQ(contentOf(desktopFolder + notes + QStringLiteral("/todo.txt")), "buy milk");
    // Only the one checked file was restored into that folder.
    EXPECT_EQ(QDir(desktopFolder + notes).entryList(QDir::Files), QStringList { QStringLiteral("todo.txt") });
    // The source file keeps its newer content.
    EXPECT_EQ(contentOf(notes + QStringLiteral("/todo.txt")), "buy milk and eggs");

    // 3. A deleted file, back to its original place, as it was.
    _window->onSelectNone();
    _window->window()->findChild<QCheckBox*>(QStringLiteral("showDeletedFiles"))->setChecked(true);
    const QModelIndex gone = child(list(notes), QStringLiteral("gone.txt"));
    ASSERT_TRUE(gone.isValid());
    check(gone);
    alerts = _responder.alerts().size();
    restoreTo(OQRestoreMenu::ToOriginalLocation);
    ASSERT_TRUE(restoreCompleted(alerts));
    EXPECT_EQ(contentOf(notes + QStringLiteral("/gone.txt")), "to be deleted");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(notes + QStringLiteral("/gone.txt")).constData(), &status), 0);
    // Masked to the permission bits; the file was created with 0444.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(contentOf(notes + QStringLiteral("/todo.txt")), "buy milk and eggs");
}
