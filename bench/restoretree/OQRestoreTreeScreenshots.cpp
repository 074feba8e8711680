// Pictures of the restore views for the documentation, made against the real ostreld: a folder backed
// up three times with changes; the snapshot dates beside the files tree with folders open and a file's
// versions shown; the same with deleted files shown; an older date. Then the restore window itself:
// a folder scope, a date and checked items; search results; the progress sheet; the failed-files log.
// Run under a display and a session bus, with ostreld beside this program:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" oq_restoretree_screenshots docs/screenshots

#include "bench/restoretree/OQBenchService.h"
#include "kit/core/OQErrorInfo.h"
#include "kit/link/OQNullDaemonCommands.h"
#include "plans/OQCheckOutlineView.h"
#include "restore/OQRestoreBackupPlanItem.h"
#include "restore/OQRestoreBackupPlanPanelController.h"
#include "restore/OQRestoreDatesListController.h"
#include "restore/OQRestoreErrorLogPanelController.h"
#include "restore/OQRestoreFilesTreeViewController.h"
#include "restore/OQTogglableSplitView.h"
#include "support/OQScreenshot.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>

namespace {

// Removes its folder and everything in it when it goes out of scope, but only when a path was set;
// main sets one only when this program itself made /home/ann, so a home folder that was already
// there is never deleted.
struct RemovedAtExit {
    QString path;
    ~RemovedAtExit()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

// Makes the parent folders first, so a deep path such as Pictures/Holiday/beach.jpg needs one
// call, and truncates, so writing the report again replaces its earlier content and size.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// What the restore window does with the two views: a chosen date loads the tree once dates are complete.
class Window final : public OQRestoreDatesListControllerTarget, public OQRestoreFilesTreeViewControllerTarget {
public:
    // Both pointers must be set before the dates list can call back, because
    // snapshotWasSelectedWithDate uses them; main sets them before it asks for the dates.
    OQRestoreFilesTreeViewController* tree = nullptr;
    OQRestoreScope* scope = nullptr;

    // Requests still open for the previous date are aborted first, so that their answers cannot
    // land in the tree of the new date; the tree reloads only once the dates request for the scope
    // has finished.
    void snapshotWasSelectedWithDate(const QDateTime& date, OQRestoreDatesListController* dates) override
    {
        tree->abortAllRequests();
        tree->setSnapshotDate(date, dates->selectedSnapshotIsNewest());
        if (dates->requestFinishedForTreeItem(scope))
            tree->reloadTreeView(false);
    }
};

// Polls until neither directory-contents nor version requests are in flight. Callers ignore the
// result, so on a timeout the picture is taken as the tree stands.
bool settled(const OQRestoreFilesTreeViewController& tree)
{
    return oqWaitUntil(
        [&] { return tree.directoryContentsRequestsInFlight() == 0 && tree.versionRequestsInFlight() == 0; }, 30000, 1);
}

// Walks the path one name at a time below the first top-level row, expanding each match. For
// example, ".../Documents/Letters" expands each folder down to Letters and returns its index. The
// last row with a matching name wins, and a name that is not found leaves an invalid index.
QModelIndex open(OQRestoreFilesTreeViewController& tree, const QString& path)
{
    QModelIndex index = tree.index(0, 0);
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Expanding the previous level starts a directory request, and its children only appear
        // once that request is answered.
        settled(tree);
        QModelIndex next;
        for (int row = 0; row < tree.rowCount(index); ++row)
            if (tree.index(row, 0, index).data().toString() == name)
                next = tree.index(row, 0, index);
        index = next;
        tree.outlineView()->expand(index);
    }
    settled(tree);
    return index;
}

// The screen where the window and its sheets are, as one picture.
bool saveWithSheets(QWidget* window, const QString& path)
{
    // grabWindow with window id 0 grabs the screen area under the frame, so sheets in windows of
    // their own over it are in the picture too, which oqSaveWidget on the window alone would miss.
    oqSettle();
    const QRect frame = window->frameGeometry();
    const bool saved = QGuiApplication::primaryScreen()
                           ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                           .save(path);
    std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// The progress controller needs a target; this one ignores completion, which never comes from the
// silent commands anyway.
class NoCompletion final : public OQRestoreProgressControllerTarget {
public:
    void restoreCompletedWithFailedFiles(const QList<QVariantMap>&) override { }
};

// Returns the first child of parent whose display text equals name, or an invalid index when none
// does.
QModelIndex childNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
        if (model.index(row, 0, parent).data().toString() == name)
            return model.index(row, 0, parent);
    return QModelIndex();
}

// Each later result is written "picture && saved", so every picture is still attempted after a
// failure, and the function returns true only when all four were saved.
bool windowPictures(const OQBackupPlanInfo& plan, OQBenchService& service, const QString& home, const QString& output)
{
    OQRestoreBackupPlanPanelController* restore = OQRestoreBackupPlanPanelController::showRestorePanelForBackupPlan(
        plan, service.commands.get(), service.dispatcher.get());
    restore->window()->move(40, 40);
    restore->showWindow();
    oqWaitUntil([&] { return !restore->isBusy() && restore->datesList()->rowCount() > 0; }, 30000, 1);
    // The home folder as the scope, its newest date, a few items checked.
    restore->groupsListView()->setCurrentIndex(restore->groupsListView()->model()->index(1, 0));
    // Choosing the scope row reloads the tree, so the code waits until it has root items before
    // reading rows.
    oqWaitUntil([&] { return !restore->isBusy() && !restore->filesTree()->rootItems().isEmpty(); }, 30000, 1);
    OQRestoreFilesTreeViewController& tree = *restore->filesTree();
    settled(tree);
    // Clears earlier checks, so only the two items checked below show as checked in the picture.
    restore->onSelectNone();
    const QModelIndex root = tree.index(0, 0);
    tree.outlineView()->expand(root);
    settled(tree);
    const QModelIndex documents = childNamed(tree, root, QStringLiteral("Documents"));
    tree.outlineView()->expand(documents);
    settled(tree);
    tree.setData(childNamed(tree, documents, QStringLiteral("Letters")), Qt::Checked, Qt::CheckStateRole);
    tree.setData(childNamed(tree, documents, QStringLiteral("Report 2024.odt")), Qt::Checked, Qt::CheckStateRole);
    bool saved = oqSaveWidget(restore->window(), output + QStringLiteral("/restore-window.png"));

    // Emitting returnPressed starts the search as pressing Return would; a single letter matches
    // many of the names written in main.
    auto* field = restore->window()->findChild<QLineEdit*>(QStringLiteral("restoreItemsSearchField"));
    field->setText(QStringLiteral("o"));
    emit field->returnPressed();
    oqWaitUntil([&] { return !restore->isBusy(); }, 30000, 1);
    OQSearchViewController& search = *restore->searchView();
    // Row 0 of the search model is the parent row of the results.
    const QModelIndex results = search.index(0, 0);
    const QModelIndex report = childNamed(search, results, QStringLiteral("Report 2024.odt"));
    // Expanding the report asks for its versions, and the code waits until none are in flight
    // before checking one of them.
    search.outlineView()->expand(report);
    oqWaitUntil([&] { return !restore->isBusy() && search.versionRequestsInFlight() == 0; }, 30000, 1);
    search.setData(report, Qt::Checked, Qt::CheckStateRole);
    // Checks the report's second child row, one of the versions listed under it.
    search.setData(search.index(1, 0, report), Qt::Checked, Qt::CheckStateRole);
    search.setData(childNamed(search, results, QStringLiteral("Bank.odt")), Qt::Checked, Qt::CheckStateRole);
    saved = oqSaveWidget(restore->window(), output + QStringLiteral("/restore-search.png")) && saved;
    restore->searchFieldCancel();

    // The progress sheet over a service that never answers, so that it stays up.
    OQNullDaemonCommands silent;
    NoCompletion noCompletion;
    // The commands used here never answer, so no progress arrives and the sheet stays open;
    // restoringNotification is then fed by hand with the first request and a file path, so the
    // sheet shows a file in progress.
    OQRestoreProgressController* progress = OQRestoreProgressController::displayProgressForItems(
        { tree.rootItems().constFirst() }, false, restore->window(), &noCompletion, &silent, service.dispatcher.get());
    progress->setBackupPlanId(plan.id());
    progress->setDestinationPath(QString());
    progress->beginRestore();
    progress->restoringNotification(
        progress->restoreRequests().value(0), home + QStringLiteral("/Documents/Letters/Landlord.odt"));
    // The progress sheet is a window of its own, so the screen area is grabbed rather than the
    // restore window alone.
    saved = saveWithSheets(restore->window(), output + QStringLiteral("/restore-progress.png")) && saved;
    progress->onClose();

    QList<QVariantMap> failed;
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* path;
        const char* reason;
        int secondsAgo;
    } failures[] = {
        { "/Documents/Letters/Bank.odt", "The file cannot be written: No space left on device", 12 },
        { "/Documents/Report 2024.odt", "The file cannot be written: No space left on device", 11 },
        { "/Pictures/Holiday/beach.jpg", "The file cannot be put in place: Permission denied", 3 },
    };
    // Each timestamp is now minus the given seconds (12, 11 and 3), so the log shows the three
    // failures a few seconds apart. The file name is the path's last part, for example "Bank.odt".
    for (const auto& failure : failures) {
        OQErrorInfo record;
        record.setFilePath(home + QLatin1String(failure.path));
        record.setFileName(QFileInfo(record.filePath()).fileName());
        record.setTimestamp(now.addSecs(-failure.secondsAgo));
        record.setExpandedMessage(QLatin1String(failure.reason));
        failed.append(record.dictionary());
    }
    OQRestoreErrorLogPanelController* log
        = OQRestoreErrorLogPanelController::displayRestoreErrorLogPanelForFailedFiles(failed, restore->window());
    // Selecting the first row shows a selected row in the picture.
    log->window()->findChild<QTableWidget*>(QStringLiteral("failedFilesTableView"))->selectRow(0);
    saved = oqSaveWidget(log->window(), output + QStringLiteral("/restore-failed-files.png")) && saved;
    log->closeWindow();
    restore->closeWindow();
    oqSettle();
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // A fixed locale keeps dates and sizes the same in the pictures on any machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString output = application.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(output);
    // Short paths read better in the pictures: a home folder's where this machine has none of that
    // name, removed again at the end.
    QTemporaryDir work(QStringLiteral("/tmp/ann-XXXXXX"));
    // mkdir fails when /home/ann already exists or cannot be made; the path then stays empty and
    // home falls back to a folder inside work.
    const RemovedAtExit ownHome { QDir().mkdir(QStringLiteral("/home/ann")) ? QStringLiteral("/home/ann") : QString() };
    const QString home = ownHome.path.isEmpty() ? work.filePath(QStringLiteral("home")) : ownHome.path;
    OQBenchService service;
    if (!service.start())
        return 1;

    const QString documents = home + QStringLiteral("/Documents");
    // Every size is a whole number of KiB (18432 is 18 × 1024), so the sizes read evenly in the
    // pictures.
    writeFile(documents + QStringLiteral("/Letters/Bank.odt"), QByteArray(18432, 'b'));
    writeFile(documents + QStringLiteral("/Letters/Landlord.odt"), QByteArray(22528, 'l'));
    writeFile(documents + QStringLiteral("/Report 2024.odt"), QByteArray(48128, 'r'));
    writeFile(documents + QStringLiteral("/Budget.ods"), QByteArray(9216, 'm'));
    writeFile(documents + QStringLiteral("/Old notes.txt"), "notes");
    writeFile(home + QStringLiteral("/Pictures/Holiday/beach.jpg"), QByteArray(2100000, 'j'));
    writeFile(home + QStringLiteral("/Pictures/Holiday/sunset.jpg"), QByteArray(1800000, 's'));
    const QString destination = work.filePath(QStringLiteral("Backup Disk"));
    QDir().mkpath(destination);
    const OQBackupPlanInfo plan = OQBenchService::folderPlan(QStringLiteral("Home"), home, destination);
    service.commands->addBackupPlan(plan);
    // Waits for the first snapshot; no snapshot ends the program with 1.
    if (service.waitForSnapshots(plan.id(), 1, 60000).isEmpty())
        return 1;
    // Run 2 makes the report 48128 + 2 × 5120 = 58368 bytes and deletes Old notes.txt; run 3 makes
    // the report 63488 bytes and adds Insurance.odt. The report therefore has three versions, and
    // one file is deleted.
    for (int run = 2; run <= 3; ++run) {
        // The dates list shows minutes: each run in a minute of its own.
        const int minute = QTime::currentTime().minute();
        // Polls every 200 ms until the minute changes, so each run can wait up to a minute.
        while (QTime::currentTime().minute() == minute)
            QThread::msleep(200);
        writeFile(documents + QStringLiteral("/Report 2024.odt"), QByteArray(48128 + run * 5120, 'r'));
        if (run == 2)
            QFile::remove(documents + QStringLiteral("/Old notes.txt"));
        else
            writeFile(documents + QStringLiteral("/Letters/Insurance.odt"), QByteArray(15360, 'i'));
        // Then waits with the run number as the snapshot count, ending with 1 when none is
        // reported.
        service.commands->verifyBackupPlan(plan.id());
        if (service.waitForSnapshots(plan.id(), run, 60000).isEmpty())
            return 1;
    }

    // The scope and tree pointers are filled in here before any dates request, since the callback
    // uses both.
    Window target;
    const auto planItem = OQRestoreBackupPlanItem::itemForBackupPlan(plan, false);
    target.scope = planItem.get();
    const auto dates = OQRestoreDatesListController::restoreDatesListControllerForBackupPlanWithId(
        plan.id(), &target, service.commands.get(), service.dispatcher.get());
    const auto tree = OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(
        plan, &target, service.commands.get(), service.dispatcher.get());
    target.tree = tree.get();
    OQTogglableSplitView window;
    window.setWindowTitle(QStringLiteral("Restore Home"));
    window.addWidget(dates->view());
    window.addWidget(tree->view());
    window.setHidesDivider(true);
    window.resize(960, 520);
    // The two widths add up to the window's width of 960.
    window.setSizes({ 220, 740 });
    window.show();
    dates->requestWithTreeItem(planItem.get());
    oqWaitUntil([&] { return dates->requestFinishedForTreeItem(planItem.get()); }, 30000, 1);
    settled(*tree);

    // Letters is opened first; the second call only walks to Documents, which is already expanded,
    // and returns its index.
    open(*tree, documents + QStringLiteral("/Letters"));
    const QModelIndex folder = open(*tree, documents);
    QModelIndex report;
    for (int row = 0; row < tree->rowCount(folder); ++row)
        if (tree->index(row, 0, folder).data().toString() == QLatin1String("Report 2024.odt"))
            report = tree->index(row, 0, folder);
    tree->outlineView()->expand(report);
    settled(*tree);
    tree->setData(report, Qt::Checked, Qt::CheckStateRole);
    // Checks the report's second child row, so a version is shown checked beside the file.
    tree->setData(tree->index(1, 0, report), Qt::Checked, Qt::CheckStateRole);
    bool saved = oqSaveWidget(&window, output + QStringLiteral("/restore-files-tree.png"));

    // With deleted files shown, Old notes.txt, deleted in run 2, appears in the picture; the
    // setting is turned off again afterwards.
    tree->setShowDeletedFiles(true);
    saved = oqSaveWidget(&window, output + QStringLiteral("/restore-files-tree-deleted.png")) && saved;
    tree->setShowDeletedFiles(false);

    // Selecting the third date reloads the tree through Window, so Documents must be opened again.
    static_cast<QListView*>(dates->view())->setCurrentIndex(dates->index(2));
    settled(*tree);
    open(*tree, documents);
    saved = oqSaveWidget(&window, output + QStringLiteral("/restore-dates-list.png")) && saved;
    // The standalone views are closed before the restore panel makes its own views for the last
    // four pictures.
    dates->close();
    tree->close();
    window.hide();
    saved = windowPictures(plan, service, home, output) && saved;
    // Exits with 0 only when every picture was written.
    return saved ? 0 : 1;
}
