/*
 * Drives the error log panel against a fake service reached over the session bus. SetUp stores
 * three failed transfers for one backup plan and connects the proxy before any panel is made.
 * panel() builds the panel and attaches a model tester. The tests read the table column by column,
 * change the selection and the sort, and check the description view and the log. The last test
 * makes the service fail and checks that the modal panel still opens with an empty list.
 */
#include "maintenance/OQErrorLogPanelController.h"

#include "maintenance/OQFailedTransfersModel.h"
#include "support/OQFakeService.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

OQErrorInfo failed(const QString& name, const QString& folder, const QDateTime& when, const QString& message)
{
    OQErrorInfo info;
    info.setFileName(name);
    info.setFilePath(folder + QLatin1Char('/') + name);
    info.setTimestamp(when);
    info.setExpandedMessage(message);
    return info;
}

class OQErrorLogPanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake service needs a session bus; without one every test here is skipped rather than
        // failed.
        if (!OQFakeServiceLink::isAvailable())
            GTEST_SKIP() << "no session bus";
        plan.generateId();
        plan.setName(QStringLiteral("Documents"));
        // Notes is 60 s before noon, report at noon and archive a day after, so oldest first gives
        // notes, report, archive, which differs from both the key order (b, a, c) and the name
        // order.
        const QDateTime noon(QDate(2026, 3, 2), QTime(12, 0));
        link.service->failedTransfers[plan.id()] = {
            { QStringLiteral("b"),
                failed(QStringLiteral("report.odt"), QStringLiteral("/home/ann/Documents"), noon,
                    QStringLiteral("Permission denied")) },
            { QStringLiteral("a"),
                failed(QStringLiteral("archive.zip"), QStringLiteral("/home/ann"), noon.addDays(1),
                    QStringLiteral("The file changed while it was read")) },
            { QStringLiteral("c"),
                failed(QStringLiteral("notes.txt"), QStringLiteral("/home/ann"), noon.addSecs(-60),
                    QStringLiteral("No space left on the destination")) },
        };
        link.start();
        // The proxy must be connected before a panel requests failed files.
        ASSERT_TRUE(link.proxy->connectToDaemon());
    }

    OQErrorLogPanelController* panel()
    {
        auto* made = OQErrorLogPanelController::errorLogPanelForBackupPlan(plan, link.proxy.get());
        // The tester is parented to the panel so it is deleted with it; Fatal mode aborts on any
        // breach of the model contract while the tests change sort and selection.
        new QAbstractItemModelTester(
            made->failedFilesTable()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, made);
        return made;
    }

    // Reads display text through the model, so the result follows the current sort.
    static QStringList column(QTableView* table, int column)
    {
        QStringList texts;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            texts.append(table->model()->index(row, column).data().toString());
        return texts;
    }

    OQFakeServiceLink link;
    OQBackupPlanInfo plan;
    OQLogCapture capture;
};

TEST_F(OQErrorLogPanelControllerTest, ListsThePlansFailedFilesOldestFirst)
{
    OQErrorLogPanelController* log = panel();
    EXPECT_EQ(log->window()->windowTitle(), QStringLiteral("File Backup Error Log for Documents"));
    EXPECT_EQ(column(log->failedFilesTable(), OQFailedTransfersModel::fileNameColumn),
        QStringList({ QStringLiteral("notes.txt"), QStringLiteral("report.odt"), QStringLiteral("archive.zip") }));
    EXPECT_EQ(column(log->failedFilesTable(), OQFailedTransfersModel::filePathColumn).constFirst(),
        QStringLiteral("/home/ann/notes.txt"));
    // Nothing is selected yet, so the description stays empty.
    EXPECT_TRUE(log->descriptionTextView()->toPlainText().isEmpty());
    EXPECT_TRUE(capture.contains(
        QStringLiteral("Requesting failed files for backup plan with id %1 and name Documents").arg(plan.id())));
    log->closeWindow();
}

TEST_F(OQErrorLogPanelControllerTest, ShowsTheMessageOfTheChosenFileAndSortsOnRequest)
{
    OQErrorLogPanelController* log = panel();
    QTableView* table = log->failedFilesTable();
    // Row 1 in the default oldest-first order is report.odt.
    table->selectRow(1);
    EXPECT_EQ(log->descriptionTextView()->toPlainText(), QStringLiteral("Permission denied"));

    // Descending by name: report, notes, archive.
    table->sortByColumn(OQFailedTransfersModel::fileNameColumn, Qt::DescendingOrder);
    EXPECT_EQ(column(table, OQFailedTransfersModel::fileNameColumn),
        QStringList({ QStringLiteral("report.odt"), QStringLiteral("notes.txt"), QStringLiteral("archive.zip") }));
    table->sortByColumn(OQFailedTransfersModel::timestampColumn, Qt::DescendingOrder);
    EXPECT_EQ(column(table, OQFailedTransfersModel::fileNameColumn).constFirst(), QStringLiteral("archive.zip"));
    // After sorting by time, row 0 is archive.zip, and the description follows the sorted row
    // rather than the row's original place.
    table->selectRow(0);
    EXPECT_EQ(log->descriptionTextView()->toPlainText(), QStringLiteral("The file changed while it was read"));
    log->closeWindow();
}

TEST_F(OQErrorLogPanelControllerTest, AnUnreachableServiceLeavesTheListEmptyAndThePanelStillOpens)
{
    link.service->failing = true;
    bool shown = false;
    // Display appears to block in a modal loop, so a zero-delay timer inside that loop records
    // whether the visible panel's table is empty and then rejects the dialog so the call returns.
    QTimer::singleShot(0, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("errorLogPanel") && window->isVisible()) {
                shown = window->findChild<QTableView*>()->model()->rowCount() == 0;
                qobject_cast<QDialog*>(window)->reject();
            }
        }
    });
    OQErrorLogPanelController::displayErrorLogPanelForBackupPlan(plan, link.proxy.get());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(capture.contains(QStringLiteral("Exception caught while fetching the failed files from Ostreld.")));
    // Runs events still queued after the dialog closed before the fixture is torn down.
    QTest::qWait(0);
}

}
