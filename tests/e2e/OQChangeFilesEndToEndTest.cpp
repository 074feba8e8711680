/*
 * Runs a full change-files round trip. A plan is added with the control tool, and the client's row
 * waits for its first backup. The change-files panel then adds a second folder and closes, after
 * which the service holds two inclusion filters. The next run's results show in the row, and one
 * file from the new folder is restored and compared byte for byte. Before each test, the fixture
 * writes one small text file and one 150000-byte random file.
 */
#include "e2e/OQClientOfRealService.h"
#include "e2e/OQTestBus.h"
#include "kit/core/OQDirectoryFilter.h"
#include "plans/OQChangeFilesController.h"
#include "platform/OQAlertResponder.h"
#include "support/OQTestTree.h"
#include "views/OQBackupPlanViewController.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A plan made with ostrelctl whose items are then changed in the change-files panel its row opens, with
// the real main controller and the real ostreld on a private bus.
class OQChangeFilesEndToEndTest : public ::testing::Test, protected OQClientOfRealService {
protected:
    void SetUp() override
    {
        // Without a private bus the test is skipped before any client starts.
        if (!_bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        ASSERT_TRUE(startClient());
        oqWriteFile(_source.filePath(QStringLiteral("documents/todo.txt")), "buy milk");
        oqWriteFile(_source.filePath(QStringLiteral("pictures/beach.jpg")), oqRandomBytes(150000, 11));
    }

    void TearDown() override { stopClient(); }

    // The default wait is a minute because the backups run in the real service.
    static bool waitFor(const std::function<bool()>& condition, int timeout = 60000)
    {
        return QTest::qWaitFor(condition, timeout);
    }

    OQBackupPlanViewController* row(const QString& planId) const
    {
        // Linear search; returns nullptr until the controller lists the plan.
        for (OQBackupPlanViewController* row : _controller->backupPlanViewControllers()) {
            if (row->backupPlanId() == planId)
                return row;
        }
        return nullptr;
    }

    QString rowText(const QString& planId, const char* field) const
    {
        OQBackupPlanViewController* found = row(planId);
        // The label is looked up by object name. A missing row gives an empty string, so the wait
        // conditions keep polling instead of failing.
        return found ? found->backupPlanView()->findChild<QLabel*>(QLatin1String(field))->text() : QString();
    }

    QTemporaryDir _source;
    QTemporaryDir _destination;
    QTemporaryDir _restored;
    OQAlertResponder _alerts;
};

} // namespace

TEST_F(OQChangeFilesEndToEndTest, AFolderAddedInThePanelIsBackedUpByThePlansNextRun)
{
    const OQControlRun added = oqRunControl(_bus,
        { QStringLiteral("add"), _source.filePath(QStringLiteral("documents")), QStringLiteral("--name"),
            QStringLiteral("Documents"), QStringLiteral("--destination"), _destination.path() });
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // The control tool prints the new plan's id on stdout; trimming drops the line ending.
    const QString planId = added.out.trimmed();
    ASSERT_TRUE(waitFor([&] { return rowText(planId, "backupStatus") == QLatin1String("Backup completed"); }))
        << rowText(planId, "backupStatus").toStdString();
    EXPECT_TRUE(rowText(planId, "itemsStored").startsWith(QStringLiteral("1 stored")))
        << rowText(planId, "itemsStored").toStdString();

    // The panel is opened first and then read back through the row.
    row(planId)->handleChangeFiles();
    const QPointer<OQChangeFilesController> panel = row(planId)->changeFilesPanel();
    ASSERT_FALSE(panel.isNull());
    OQItemsSelectionController* selection = panel->itemsSelection();
    // The single inclusion is the plan's documents folder.
    OQFilterList inclusions = selection->inclusions();
    ASSERT_EQ(inclusions.size(), 1) << "the panel shows the plan's folder";
    auto pictures = std::make_shared<OQDirectoryFilter>();
    pictures->setDirectory(_source.filePath(QStringLiteral("pictures")));
    pictures->setName(QStringLiteral("pictures"));
    // The list with the pictures filter appended replaces the selection's inclusions.
    selection->setInclusions(inclusions << pictures);
    panel->onDone();
    // After onDone, the QPointer turns null once the panel is deleted; this is allowed 5 seconds.
    ASSERT_TRUE(waitFor([&] { return panel.isNull(); }, 5000));
    EXPECT_TRUE(_alerts.alerts().isEmpty());

    // The plan is read back from the service through the proxy, not from the row.
    const std::optional<OQBackupPlanInfo> kept = _proxy->daemonProxy()->backupPlanInfoForId(planId);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->inclusionFilters().size(), 2) << "the service has the new items";
    // The row follows the run the change started through the service's notices.
    ASSERT_TRUE(waitFor([&] {
        return rowText(planId, "itemsStored").startsWith(QStringLiteral("2 stored"))
            && rowText(planId, "backupStatus") == QLatin1String("Backup completed");
    })) << rowText(planId, "itemsStored").toStdString();

    const QString file = _source.filePath(QStringLiteral("pictures/beach.jpg"));
    const OQControlRun restored
        = oqRunControl(_bus, { QStringLiteral("restore"), planId, file, QStringLiteral("--to"), _restored.path() });
    ASSERT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    QFile original(file);
    QFile copy(_restored.filePath(QStringLiteral("beach.jpg")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
    EXPECT_EQ(copy.readAll(), original.readAll());
}
