/*
 * Tests the controller behind the items-to-back-up sheet. Inclusion filters are counted by a
 * scanning controller into an inclusions model, and a disk-space requirement is derived from those
 * counts; alongside sit an exclusions table and an advanced-options toggle. The fixture starts
 * statistics, writes three files of 100, 200 and 300 bytes into a temporary folder, and shows the
 * view in a window. A QAbstractItemModelTester aborts the test on any breach of the model
 * contract. Counting runs asynchronously, so tests wait for the Done state before reading numbers.
 * Free tests cover copying active flags between equal filter trees and finding folders a given
 * user cannot read.
 */
#include "plans/OQSelectItemsToBackupController.h"

#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "plans/OQDiskFreeSpaceController.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQInclusionsModel.h"
#include "plans/OQUnreadableFolders.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "support/OQTestTree.h"

#include <QAbstractItemModelTester>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Each call builds a new filter, so a second call with the same directory gives a distinct object
// with equal content.
OQFilterPtr folderInclusion(const QString& directory)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(directory);
    filter->setName(QStringLiteral("folder"));
    return filter;
}

// The name and the instance id both take the extension, so filters for the same directory and
// extension are built identically.
OQFilterPtr fileType(const QString& directory, const QString& extension)
{
    auto filter = std::make_shared<OQFileCategoryFilter>();
    filter->setDirectory(directory);
    filter->setExtensions({ extension });
    filter->setName(extension);
    filter->setInstanceId(extension);
    return filter;
}

// A ready-made selection with two file types below it, as the ZerevUrevo lists have them.
OQFilterPtr pictures(const QString& directory)
{
    // Over the fixture folder the jpg child matches 100 + 200 = 300 bytes and the png child 300,
    // so the whole group needs 600.
    auto group = std::make_shared<OQGroupFilter>();
    group->setName(QStringLiteral("Pictures"));
    group->setInstanceId(QStringLiteral("pictures"));
    group->setChildren({ fileType(directory, QStringLiteral("jpg")), fileType(directory, QStringLiteral("png")) });
    return group;
}

// Exclusions carry no directory; `editable` decides whether the remove button and
// onRemoveExclusion act on them.
OQFilterPtr exclusion(const QString& name, bool editable)
{
    auto filter = std::make_shared<OQFileCategoryFilter>();
    filter->setIsInclusion(false);
    filter->setExtensions({ name });
    filter->setName(name);
    filter->setIsEditable(editable);
    return filter;
}

class ItemsSelectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.setLayout(new QVBoxLayout);
        window.layout()->addWidget(selection->selectItemsToBackupView());
        window.resize(640, 520);
        window.show();
        // All three files exist before any test sets an inclusion, so every count sees 3 files and
        // 600 bytes.
        selection->startStatistics();
        oqWriteFile(folder.filePath(QStringLiteral("a.jpg")), QByteArray(100, 'a'));
        oqWriteFile(folder.filePath(QStringLiteral("b.jpg")), QByteArray(200, 'b'));
        oqWriteFile(folder.filePath(QStringLiteral("c.png")), QByteArray(300, 'c'));
    }

    int scanningState() const { return selection->inclusionsScanningController()->scanningState(); }
    bool waitUntilCounted()
    {
        // Runs the event loop until counting is Done or 15 seconds pass, and returns false on
        // timeout so callers can ASSERT instead of reading partial counts.
        return QTest::qWaitFor([&] { return scanningState() == OQInclusionScanningController::Done; }, 15000);
    }
    // Display text of one model cell; the default parent addresses top-level inclusions.
    QString shown(int row, int column, const QModelIndex& parent = {}) const
    {
        return selection->inclusionsModel()->index(row, column, parent).data().toString();
    }
    void selectExclusion(const QString& name)
    {
        // A failed ASSERT here returns only from this helper, so the calling test goes on with the
        // previous selection.
        const QList<QTableWidgetItem*> found = selection->exclusionsTable()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        selection->exclusionsTable()->selectRow(found.constFirst()->row());
    }
    QPushButton* button(const char* name) const
    {
        return selection->selectItemsToBackupView()->findChild<QPushButton*>(QLatin1String(name));
    }

    QTemporaryDir folder;
    QWidget window;
    std::unique_ptr<OQSelectItemsToBackupController> selection
        = OQSelectItemsToBackupController::selectItemsToBackupController();
    // Declared after `selection`, so the tester is built on an existing model and destroyed before
    // the controller that owns it.
    QAbstractItemModelTester tester { selection->inclusionsModel(),
        QAbstractItemModelTester::FailureReportingMode::Fatal };
};

} // namespace

// With no inclusion, nothing has been scanned and zero bytes are required. The exclusions present
// from the start must all be active and non-inclusion, ordered by locale-aware name, with one
// table row each.
TEST_F(ItemsSelectionFixture, StartsEmptyWithTheBundlesActiveExclusionsByName)
{
    EXPECT_EQ(scanningState(), OQInclusionScanningController::NotStarted);
    EXPECT_EQ(selection->diskFreeSpaceController()->requiredSize(), 0);
    const OQFilterList exclusions = selection->exclusions();
    ASSERT_FALSE(exclusions.isEmpty());
    QStringList names;
    for (const OQFilterPtr& filter : exclusions) {
        EXPECT_FALSE(filter->isInclusion());
        EXPECT_TRUE(filter->isActive());
        names.append(filter->name());
    }
    // Sorting a copy and comparing it with the original checks the order without listing expected
    // names.
    QStringList sorted = names;
    std::sort(
        sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(selection->exclusionsTable()->rowCount(), exclusions.size());
}

TEST_F(ItemsSelectionFixture, CountsAFolderAndShowsTheCountsAgainAtOnceWhenItIsAddedBack)
{
    selection->setInclusions({ folderInclusion(folder.path()) });
    ASSERT_TRUE(waitUntilCounted());
    // Three files totalling 100 + 200 + 300 = 600 bytes, and the required size takes the same 600.
    EXPECT_EQ(shown(0, OQInclusionsModel::Files), QStringLiteral("3"));
    EXPECT_EQ(shown(0, OQInclusionsModel::TotalSize), OQConversionUtilities::dataSizeToString(600));
    EXPECT_EQ(selection->diskFreeSpaceController()->requiredSize(), 600);

    // Making the inclusion's BackupItem cell current selects it, which is what enables the remove
    // button.
    selection->inclusionsOutline()->setCurrentIndex(
        selection->inclusionsModel()->index(0, OQInclusionsModel::BackupItem));
    EXPECT_TRUE(button("removeSelectedItem")->isEnabled());
    selection->onRemoveSelectedItem();
    EXPECT_TRUE(selection->inclusions().isEmpty());
    // Removing the last inclusion resets scanning to NotStarted and the required size to 0.
    EXPECT_EQ(scanningState(), OQInclusionScanningController::NotStarted);
    EXPECT_EQ(selection->diskFreeSpaceController()->requiredSize(), 0);

    // An equal filter made anew, as the items sheet makes them: no new count, the numbers are there.
    selection->setInclusions({ folderInclusion(folder.path()) });
    // There is no wait here: Done right after setInclusions shows that the counts for an equal
    // filter were reused rather than rescanned.
    EXPECT_EQ(scanningState(), OQInclusionScanningController::Done);
    EXPECT_EQ(shown(0, OQInclusionsModel::Files), QStringLiteral("3"));
    EXPECT_EQ(selection->diskFreeSpaceController()->requiredSize(), 600);
}

TEST_F(ItemsSelectionFixture, AFileTypeIsSwitchedOffOnlyWhileAnotherOneOfItsSelectionStaysOn)
{
    selection->setInclusions({ pictures(folder.path()) });
    ASSERT_TRUE(waitUntilCounted());
    OQInclusionsModel* model = selection->inclusionsModel();
    const QModelIndex group = model->index(0, OQInclusionsModel::Include);
    // The file types are children of the group's column-0 index: jpg at row 0 and png at row 1.
    const QModelIndex jpg = model->index(0, OQInclusionsModel::Include, model->index(0, 0));
    const QModelIndex png = model->index(1, OQInclusionsModel::Include, model->index(0, 0));
    EXPECT_FALSE(model->flags(group) & Qt::ItemIsUserCheckable) << "a top-level inclusion is removed, not unchecked";
    EXPECT_TRUE(model->flags(jpg) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(selection->diskFreeSpaceController()->requiredSize(), 600);

    OQAlertResponder alerts;
    // Unchecking jpg succeeds because png is still active, so the group stays active and no alert
    // is raised.
    EXPECT_TRUE(model->setData(jpg, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->filterForIndex(jpg)->isActive());
    EXPECT_TRUE(model->filterForIndex(group)->isActive()) << "its other file type keeps it on";
    EXPECT_TRUE(alerts.alerts().isEmpty());

    // png is now the only active type, so setData refuses, returns false, leaves it active and
    // raises a single alert.
    EXPECT_FALSE(model->setData(png, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model->filterForIndex(png)->isActive());
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("You must have at least one file type selected!"));
    EXPECT_EQ(alerts.alerts()[0].informativeText,
        QStringLiteral("If you want to completely disable this filter you better click Remove."));

    // Turning a type back on needs no such guard.
    EXPECT_TRUE(model->setData(jpg, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model->filterForIndex(jpg)->isActive());
}

TEST_F(ItemsSelectionFixture, OnlyEditableExclusionsAreRemovedAndTheyLeaveInactive)
{
    const OQFilterPtr own = exclusion(QStringLiteral("tmp"), true);
    const OQFilterPtr fixed = exclusion(QStringLiteral("cache"), false);
    selection->setExclusions({ own, fixed });
    // Given as tmp then cache, they come back ordered by name: cache before tmp.
    EXPECT_EQ(selection->exclusions(), (OQFilterList { fixed, own })) << "sorted by name";

    selectExclusion(QStringLiteral("cache"));
    // For a non-editable exclusion the button is disabled, and calling the slot directly removes
    // nothing either.
    EXPECT_FALSE(button("removeExclusionButton")->isEnabled());
    selection->onRemoveExclusion();
    EXPECT_EQ(selection->exclusions().size(), 2);

    selectExclusion(QStringLiteral("tmp"));
    EXPECT_TRUE(button("removeExclusionButton")->isEnabled());
    selection->onRemoveExclusion();
    EXPECT_EQ(selection->exclusions(), OQFilterList { fixed });
    // The removed filter is also deactivated, which is seen through the pointer the test kept.
    EXPECT_FALSE(own->isActive());
}

TEST_F(ItemsSelectionFixture, AdvancedOptionsHideAndShowOnceEach)
{
    QPushButton* toggle = button("hideAdvancedOptionsButton");
    EXPECT_FALSE(selection->isAdvancedOptionsHidden());
    // The height is measured only once the window is exposed, so it reflects a settled layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int listHeight = selection->inclusionsOutline()->height();
    // Calling hideAdvancedOptions twice still leaves the options hidden, whereas
    // onHideAdvancedOptions below flips them back.
    for (int twice = 0; twice < 2; ++twice)
        selection->hideAdvancedOptions();
    EXPECT_TRUE(selection->isAdvancedOptionsHidden());
    EXPECT_FALSE(selection->exclusionsTable()->isVisible());
    EXPECT_EQ(toggle->text(), QStringLiteral("Show Advanced Options"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection->inclusionsOutline()->height() > listHeight; }))
        << "the inclusions take the room of the exclusions";

    selection->onHideAdvancedOptions();
    EXPECT_FALSE(selection->isAdvancedOptionsHidden());
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide Advanced Options"));
    // Showing the options again restores exactly the height measured before hiding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection->inclusionsOutline()->height() == listHeight; }));
}

TEST(SelectItemsToBackupController, ActiveStatesAreCopiedDownOnlyBetweenEqualFilters)
{
    const OQFilterPtr cached = pictures(QStringLiteral("/data"));
    // Two trees built separately but with equal content, so only their active flags can differ.
    const OQFilterPtr given = pictures(QStringLiteral("/data"));
    given->children()[0]->setIsActive(false);
    // Copies the flags from `given` into `cached`: jpg becomes inactive and png keeps its active
    // state.
    OQSelectItemsToBackupController::setActiveAttributeToFilter(cached, given);
    EXPECT_FALSE(cached->children()[0]->isActive());
    EXPECT_TRUE(cached->children()[1]->isActive());

    try {
        // A tree over another directory is unequal, and the call throws OQException with that
        // reason instead of copying.
        OQSelectItemsToBackupController::setActiveAttributeToFilter(cached, pictures(QStringLiteral("/other")));
        FAIL() << "unequal filters were taken";
    } catch (const OQException& exception) {
        EXPECT_EQ(exception.reason(), QStringLiteral("Parameters not equal"));
    }
}

TEST(UnreadableFolders, AreTheExistingFoldersTheUserMayNotListOrEnter)
{
    QTemporaryDir root;
    const QString open = root.filePath(QStringLiteral("open"));
    const QString closed = root.filePath(QStringLiteral("closed"));
    const QString listOnly = root.filePath(QStringLiteral("listOnly"));
    // For other users, 0755 allows listing and entering, 0700 allows neither, and 0744 allows
    // listing but not entering.
    for (const auto& [path, mode] : { std::pair { open, 0755 }, { closed, 0700 }, { listOnly, 0744 } }) {
        ASSERT_TRUE(QDir().mkpath(path));
        // The mode is set after mkpath because mkpath applies the process default, which would
        // leave other users' bits unknown.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    const OQFilterPtr off = folderInclusion(closed);
    off->setIsActive(false);
    const OQFilterList inclusions = { folderInclusion(open), folderInclusion(closed), folderInclusion(listOnly),
        folderInclusion(root.filePath(QStringLiteral("missing"))), off };
    // Another user than the folders' owner: only the others' bits count.
    const OQUserCredentials someoneElse(::getuid() + 1000, ::getgid() + 1000);
    // Only existing, active inclusions are reported, in input order. The missing folder is left
    // out, and the inactive duplicate of `closed` adds no second entry.
    EXPECT_EQ(OQUnreadableFolders::ofInclusions(inclusions, someoneElse), (QStringList { closed, listOnly }));
    // The owner's bits grant full access on all three folders, so the owner sees none as
    // unreadable.
    EXPECT_TRUE(OQUnreadableFolders::ofInclusions(inclusions, OQUserCredentials(::getuid(), ::getgid())).isEmpty());
}
