/*
 * Checks OQSearchViewController as a tree model of search results shown under one row for the
 * backup plan. Each test starts a search with searchForKeyword. It then feeds batches through
 * searchResultsNotification, tagged with the request id that OQRestoreService recorded for that
 * search, and reads rows, check states and the Target's begin and end counts back. A
 * QAbstractItemModelTester in Fatal mode watches every change the controller makes to the model.
 * Any inconsistent insert, remove or data change therefore stops the test at once.
 */
#include "restore/OQSearchViewController.h"

#include "OQRestoreService.h"
#include "kit/core/OQKitKeys.h"
#include "plans/OQCheckOutlineView.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts the begin and end callbacks, so a test can check that each search is reported started
// once and that only searches that really finish are reported ended.
class Target final : public OQSearchViewControllerTarget {
public:
    int begun = 0;
    int ended = 0;
    void searchRequestBegin(OQSearchViewController*) override { ++begun; }
    void searchRequestEnd(OQSearchViewController*) override { ++ended; }
};

// Builds one search hit with the keys the controller reads: folder, name, property flags, size and
// a fixed modification time. Properties default to 0, so a hit has no versions unless a flag such
// as OQDirectoryContentsFSItemHasMultipleVersions is passed.
QVariantMap result(const QString& folder, const QString& name, int properties = 0, quint64 size = 1)
{
    return { { OQDirectoryContentsFSItemPathKey, folder }, { OQDirectoryContentsFSItemNameKey, name },
        { OQDirectoryContentsFSItemPropertiesKey, properties }, { OQDirectoryContentsFSItemSizeKey, size },
        { OQDirectoryContentsFSItemLastModifiedDateKey, QDateTime(QDate(2024, 2, 1), QTime(8, 0), Qt::UTC) } };
}

// Builds one version record. Its id and originalSize become the file's versionId and sizeInBytes
// once that version is checked.
QVariantMap version(const QString& id, quint64 size)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("originalSize"), size },
        { QStringLiteral("lastModifiedDate"), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC) },
        { QStringLiteral("versionCreationDate"), QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC) } };
}

class OQSearchViewControllerTest : public testing::Test {
protected:
    // The plan's name "Home" is what the root row displays. The tester is attached right after the
    // controller is created, so it sees every change from the empty start.
    void SetUp() override
    {
        OQBackupPlanInfo plan;
        plan.setId(QStringLiteral("P"));
        plan.setName(QStringLiteral("Home"));
        _search = OQSearchViewController::searchViewControllerForBackupPlan(plan, &_target, &_service);
        _tester = std::make_unique<QAbstractItemModelTester>(
            _search.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Results are never top-level rows: they are children of row 0, the plan's row.
    QModelIndex root() const { return _search->index(0, 0); }
    // Reads column 0 of each child in row order, so sort order can be compared as a list.
    QStringList shownNames(const QModelIndex& parent) const
    {
        QStringList names;
        for (int row = 0; row < _search->rowCount(parent); ++row)
            names.append(_search->index(row, 0, parent).data().toString());
        return names;
    }
    // Answers must carry this id: batches tagged with an older request id are ignored, as the
    // first test shows.
    QString lastSearch() const { return _service.searches.constLast().requestId; }

    OQRestoreService _service;
    Target _target;
    std::unique_ptr<OQSearchViewController> _search;
    std::unique_ptr<QAbstractItemModelTester> _tester;
};

// Results come under the plan's row; a new search aborts the one under way and its late answers
// change nothing; a search that finds nothing ends at its last batch.
TEST_F(OQSearchViewControllerTest, ResultsOfTheLatestSearchOnly)
{
    // Before any search the model is empty, without even the plan's row.
    EXPECT_EQ(_search->rowCount(), 0);
    // Passing true selects the options that include deleted files.
    _search->searchForKeyword(QStringLiteral("rep"), true);
    ASSERT_EQ(_service.searches.size(), 1);
    EXPECT_EQ(_service.searches[0].options, OQSearchViewController::searchOptionsWithDeleted);
    const QString first = lastSearch();
    // Not the last batch, so the search stays open.
    _search->searchResultsNotification(
        first, { result(QStringLiteral("/home/a"), QStringLiteral("report.txt")) }, false);
    EXPECT_EQ(shownNames(root()), QStringList { QStringLiteral("report.txt") });
    EXPECT_EQ(
        _search->index(0, OQSearchViewController::LocationColumn, root()).data().toString(), QStringLiteral("/home/a"));

    // Passing false selects the plain searchOptions.
    _search->searchForKeyword(QStringLiteral("old"), false);
    EXPECT_EQ(_service.abortedSearches, QStringList { first });
    EXPECT_EQ(_service.searches.constLast().options, OQSearchViewController::searchOptions);
    // The stale batch is flagged as last, yet it adds no row and ends nothing.
    _search->searchResultsNotification(first, { result(QStringLiteral("/x"), QStringLiteral("late.txt")) }, true);
    EXPECT_EQ(_search->rowCount(root()), 0);
    EXPECT_EQ(_target.ended, 0);
    // An empty last batch ends the new search. The plan row remains, with no children.
    _search->searchResultsNotification(lastSearch(), {}, true);
    EXPECT_EQ(root().data().toString(), QStringLiteral("Home"));
    EXPECT_FALSE(_search->hasChildren(root()));
    // Both searches were begun, but only the second reports an end; the aborted one never does.
    EXPECT_EQ(_target.begun, 2);
    EXPECT_EQ(_target.ended, 1);
}

// A burst of large batches is taken a few per turn of the event loop, every result in the end; the
// batches still waiting when the search is replaced are dropped.
TEST_F(OQSearchViewControllerTest, ABurstOfResultsIsTakenAFewBatchesPerTurn)
{
    // 20 batches of 2000 make 40000 rows, too many for the controller to take while the
    // notifications are being delivered.
    QList<QVariantMap> batch;
    for (int i = 0; i < 2000; ++i)
        batch.append(result(QStringLiteral("/home/a"), QStringLiteral("r%1.txt").arg(i)));
    constexpr int batches = 20;
    // Sends every batch back to back without turning the event loop. Only the last batch is
    // flagged as last.
    const auto burst = [&] {
        for (int i = 0; i < batches; ++i)
            _search->searchResultsNotification(lastSearch(), batch, i == batches - 1);
    };
    _search->searchForKeyword(QStringLiteral("r"), false);
    burst();
    // The remaining batches wait for the event loop, and the end is not reported until all of them
    // are taken.
    EXPECT_LT(_search->rowCount(root()), batches * batch.size());
    EXPECT_EQ(_target.ended, 0);
    // Turns the event loop for up to 60 s until all 40000 rows are in. The end is reported only
    // then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _search->rowCount(root()) == batches * batch.size(); }, 60000));
    EXPECT_EQ(_target.ended, 1);

    _search->searchForKeyword(QStringLiteral("r"), false);
    burst();
    const int taken = _search->rowCount(root());
    ASSERT_LT(taken, batches * batch.size());
    // Replacing the search part-way drops its queued batches. After 200 ms of event loop the new
    // search shows no rows, and the replaced one never reports an end.
    _search->searchForKeyword(QStringLiteral("s"), false);
    QTest::qWait(200);
    EXPECT_EQ(_search->rowCount(root()), 0);
    EXPECT_EQ(_target.ended, 1);
}

// Versions are asked for when a result is opened; the search ends once both its last batch and the
// versions asked for have arrived. Versions are radio choices that carry the result's version.
TEST_F(OQSearchViewControllerTest, VersionsAreChoicesOfTheResult)
{
    _search->searchForKeyword(QStringLiteral("todo"), false);
    // The multiple-versions flag gives the result children before any version is loaded.
    _search->searchResultsNotification(lastSearch(),
        { result(QStringLiteral("/home/a"), QStringLiteral("todo.txt"), OQDirectoryContentsFSItemHasMultipleVersions) },
        false);
    const QModelIndex todo = _search->index(0, 0, root());
    EXPECT_TRUE(_search->hasChildren(todo));
    // Expanding the plan row and then the result is what sends the versions request. The request
    // joins folder and name into one path.
    _search->outlineView()->expand(root());
    _search->outlineView()->expand(todo);
    ASSERT_EQ(_service.versionRequests.size(), 1);
    EXPECT_EQ(_service.versionRequests[0].second, QStringLiteral("/home/a/todo.txt"));
    // The last batch has arrived, but the versions request is still open, so the search does not
    // end yet.
    _search->searchResultsNotification(lastSearch(), {}, true);
    EXPECT_EQ(_target.ended, 0);
    // Versions arrive oldest first (v1, v2, v3) and are shown newest first. Row 0 is v3 as "latest
    // backup", and row 2 is v1 as "2 versions ago".
    _search->versionsNotification(_service.versionRequests[0].first,
        { version(QStringLiteral("v1"), 10), version(QStringLiteral("v2"), 20), version(QStringLiteral("v3"), 30) });
    EXPECT_EQ(_target.ended, 1);
    EXPECT_EQ(shownNames(todo),
        QStringList(
            { QStringLiteral("latest backup"), QStringLiteral("1 version ago"), QStringLiteral("2 versions ago") }));

    auto* file = static_cast<OQRestoreFolderItem*>(_search->itemForIndex(todo));
    const auto checked
        = [&](int row) { return _search->index(row, 0, todo).data(Qt::CheckStateRole).toInt() == Qt::Checked; };
    // Checking the result itself checks only its row 0 version, so the file takes v3.
    ASSERT_TRUE(_search->setData(todo, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(checked(0));
    EXPECT_FALSE(checked(1));
    EXPECT_FALSE(checked(2));
    EXPECT_EQ(file->versionId(), QStringLiteral("v3"));

    // Checking row 2 moves the radio. Row 0 is cleared, and the file takes v1 together with its
    // originalSize of 10.
    ASSERT_TRUE(_search->setData(_search->index(2, 0, todo), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(checked(0));
    EXPECT_TRUE(checked(2));
    EXPECT_EQ(file->versionId(), QStringLiteral("v1"));
    EXPECT_EQ(file->sizeInBytes(), 10u);
    // Unchecking the checked radio is refused, so one version always stays chosen.
    EXPECT_FALSE(_search->setData(_search->index(2, 0, todo), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(checked(2));
    // The checked version row is also what firstCheckedChild returns for the first entry of
    // rootItem's files.
    EXPECT_EQ(_search->rootItem()->filesInFolder().constFirst()->firstCheckedChild().get(),
        _search->itemForIndex(_search->index(2, 0, todo)));
}

// A sort column sorts the results as they arrive; the same header again only shows them reversed.
TEST_F(OQSearchViewControllerTest, ResultsSortByTheChosenColumn)
{
    _search->searchForKeyword(QStringLiteral("a"), false);
    // The sort is set before any result arrives, so every batch is placed in order as it comes.
    _search->sort(OQSearchViewController::NameColumn, Qt::AscendingOrder);
    _search->searchResultsNotification(lastSearch(),
        { result(QStringLiteral("/x"), QStringLiteral("b.txt")),
            result(QStringLiteral("/y"), QStringLiteral("a.txt")) },
        false);
    // c.txt comes in a later batch, yet it lands after the rows already shown.
    _search->searchResultsNotification(lastSearch(), { result(QStringLiteral("/z"), QStringLiteral("c.txt")) }, true);
    EXPECT_EQ(
        shownNames(root()), QStringList({ QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt") }));
    _search->sort(OQSearchViewController::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(
        shownNames(root()), QStringList({ QStringLiteral("c.txt"), QStringLiteral("b.txt"), QStringLiteral("a.txt") }));
    // Every result has the default size 1, so only the row count is checked after sorting by size.
    _search->sort(OQSearchViewController::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(_search->rowCount(root()), 3);
}

} // namespace
