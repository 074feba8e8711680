/*
 * Tests the restore dates list controller as a Qt item model. Each test asks for a scope's
 * snapshot dates through the recording browsing service, then answers by request id with batches
 * of dates, and checks the rows, the highlight, the chosen date and the target's callbacks. The
 * fixture builds the controller for plan "P" with a Target that records every callback. A
 * QAbstractItemModelTester in fatal mode watches every model change the tests cause. Because
 * requestId() reads the requests the service recorded, a test must call requestWithTreeItem before
 * answer() can name a live request.
 */
#include "restore/OQRestoreDatesListController.h"

#include "OQBrowsingService.h"
#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDirectoryFilter.h"
#include "platform/OQNotificationCenter.h"
#include "restore/OQRestoreScope.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <gtest/gtest.h>

namespace {

// A restore scope reduced to a key and an optional filter, both returned exactly as given to the
// constructor; a scope built with only a key has a null filter.
class Scope final : public OQRestoreScope {
public:
    Scope(QString key, OQFilterPtr filter = nullptr)
        : _key(std::move(key))
        , _filter(std::move(filter))
    {
    }
    QString scopeKey() const override { return _key; }
    OQFilterPtr scopeFilter() const override { return _filter; }

private:
    QString _key;
    OQFilterPtr _filter;
};

// Keeps every callback in call order so tests can compare whole histories; selected keeps repeats,
// so the same date reported twice appears twice.
class Target final : public OQRestoreDatesListControllerTarget {
public:
    QList<QDateTime> selected;
    QList<OQRestoreScope*> begun;
    // Each finish is stored with the count the controller passes as remaining; in these tests it
    // is 1 while another scope's request is still open and 0 otherwise.
    QList<std::pair<OQRestoreScope*, int>> finished;

    void snapshotWasSelectedWithDate(const QDateTime& date, OQRestoreDatesListController*) override
    {
        selected.append(date);
    }
    void snapshotsFetchBeginForTreeItem(OQRestoreScope* item) override { begun.append(item); }
    void snapshotsFetchFinishedForTreeItem(OQRestoreScope* item, int remaining) override
    {
        finished.append({ item, remaining });
    }
};

// 10:30 UTC on day n of March 2024, so a larger n is a newer date: day(9) is newer than day(1).
QDateTime day(int n)
{
    return QDateTime(QDate(2024, 3, n), QTime(10, 30), Qt::UTC);
}

// Keeps the given order; the tests pass dates oldest first, and the controller shows them newest
// first, e.g. {1, 5, 9} gives day 9 at row 0 and day 1 at row 2.
QList<QDateTime> days(std::initializer_list<int> numbers)
{
    QList<QDateTime> dates;
    for (int n : numbers)
        dates.append(day(n));
    return dates;
}

OQFilterPtr folderFilter(const QString& path)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(path);
    return filter;
}

// A dates list for plan "P" over the recording service, checked by the model tester throughout.
class OQRestoreDatesListControllerTest : public testing::Test {
protected:
    // The tester is attached right after creation so it checks every later insertion, removal and
    // data change; fatal mode stops the test at the first breach of the model contract.
    void SetUp() override
    {
        _dates = OQRestoreDatesListController::restoreDatesListControllerForBackupPlanWithId(
            QStringLiteral("P"), &_target, &_service);
        _tester = std::make_unique<QAbstractItemModelTester>(
            _dates.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // The cast relies on the controller's view being a list view; tests change the choice through
    // setCurrentIndex as a click would.
    QListView* view() const { return static_cast<QListView*>(_dates->view()); }
    // A negative index picks the most recent snapshot request, so call it only after a request was
    // sent.
    QString requestId(int index = -1) const
    {
        return (index < 0 ? _service.snapshotRequests.constLast() : _service.snapshotRequests.at(index)).requestId;
    }
    // Hands a batch to the controller as the service's notification would; last=false leaves the
    // request open for further batches.
    void answer(const QString& requestId, const QList<QDateTime>& dates, bool last = true)
    {
        _dates->fetchSnapshotsResultsNotification(requestId, dates, last);
    }

    OQBrowsingService _service;
    Target _target;
    std::unique_ptr<OQRestoreDatesListController> _dates;
    std::unique_ptr<QAbstractItemModelTester> _tester;
    // _plan's key matches the plan id and it has no filter; _folder carries a directory filter
    // rooted at the folder path, which the first test expects to reach the request.
    Scope _plan { QStringLiteral("P") };
    Scope _folder { QStringLiteral("/home/a/Documents"), folderFilter(QStringLiteral("/home/a/Documents")) };
};

} // namespace

TEST_F(OQRestoreDatesListControllerTest, showsAScopesDatesNewestFirstAndChoosesTheNewest)
{
    // Asking for a scope sends one request with the plan id and the scope's filter and reports a
    // fetch begun; nothing is chosen until dates arrive.
    _dates->requestWithTreeItem(&_folder);
    ASSERT_EQ(_service.snapshotRequests.size(), 1);
    EXPECT_EQ(_service.snapshotRequests[0].backupPlanId, QStringLiteral("P"));
    ASSERT_TRUE(_service.snapshotRequests[0].filter);
    EXPECT_EQ(
        _service.snapshotRequests[0].filter->rootDirectories(), QStringList { QStringLiteral("/home/a/Documents") });
    EXPECT_EQ(_target.begun, QList<OQRestoreScope*> { &_folder });
    EXPECT_FALSE(_dates->requestFinishedForTreeItem(&_folder));
    EXPECT_TRUE(_target.selected.isEmpty());

    // One final batch of {1, 5, 9}: rows read 9, 5, 1, the newest at row 0 is highlighted and
    // reported, and the finish reports 0 remaining.
    answer(requestId(), days({ 1, 5, 9 }));
    EXPECT_EQ(_dates->rowCount(), 3);
    EXPECT_EQ(_dates->index(0).data(OQRestoreDatesListController::HighlightedRole), true);
    EXPECT_EQ(_dates->selectedSnapshotDate(), day(9));
    EXPECT_TRUE(_dates->selectedSnapshotIsNewest());
    EXPECT_TRUE(_dates->requestFinishedForTreeItem(&_folder));
    EXPECT_EQ(_target.selected, QList<QDateTime> { day(9) });
    ASSERT_EQ(_target.finished.size(), 1);
    EXPECT_EQ(_target.finished[0], std::make_pair(static_cast<OQRestoreScope*>(&_folder), 0));

    // Choosing an older row moves the highlight and reports that date.
    view()->setCurrentIndex(_dates->index(2));
    // Row 2 holds the oldest date, day 1.
    EXPECT_EQ(_target.selected.constLast(), day(1));
    EXPECT_EQ(_dates->index(0).data(OQRestoreDatesListController::HighlightedRole), false);
    EXPECT_EQ(_dates->index(2).data(OQRestoreDatesListController::HighlightedRole), true);
    EXPECT_FALSE(_dates->selectedSnapshotIsNewest());
}

// Each batch carries the whole list so far and replaces the rows rather than adding to them: {1,
// 2} then {1, 2, 3, 4} gives 4 rows, {1, 2, 3} then {1} gives 1.
TEST_F(OQRestoreDatesListControllerTest, batchesCarryTheWholeListSoFar)
{
    struct Case {
        const char* name;
        QList<QDateTime> first;
        QList<QDateTime> second;
    };
    const Case cases[] = {
        { "a longer batch adds dates at the top", days({ 1, 2 }), days({ 1, 2, 3, 4 }) },
        { "a shorter batch shortens the list", days({ 1, 2, 3 }), days({ 1 }) },
        { "an equal batch updates the dates", days({ 1, 2 }), days({ 3, 4 }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scope per case, keyed by the case name, so each pass sends a new request instead
        // of reusing dates stored for an earlier scope.
        Scope scope(QString::fromLatin1(c.name));
        _dates->requestWithTreeItem(&scope);
        answer(requestId(), c.first, false);
        EXPECT_EQ(_dates->rowCount(), c.first.size());
        EXPECT_FALSE(_dates->requestFinishedForTreeItem(&scope));
        answer(requestId(), c.second, true);
        ASSERT_EQ(_dates->rowCount(), c.second.size());
        // With no earlier choice, the newest date, the last of the ascending batch, is chosen.
        EXPECT_EQ(_dates->selectedSnapshotDate(), c.second.constLast());
        EXPECT_TRUE(_dates->requestFinishedForTreeItem(&scope));
        // Nothing more is taken for a finished request.
        answer(requestId(), days({ 20, 21, 22, 23, 24, 25 }), true);
        EXPECT_EQ(_dates->rowCount(), c.second.size());
    }
}

TEST_F(OQRestoreDatesListControllerTest, aChosenDateStaysChosenWhileNewerDatesArrive)
{
    // The first batch chooses its newest date, day 2; picking row 1 chooses day 1, which then
    // moves to row 2 when day 3 arrives above it.
    _dates->requestWithTreeItem(&_plan);
    answer(requestId(), days({ 1, 2 }), false);
    view()->setCurrentIndex(_dates->index(1));
    ASSERT_EQ(_dates->selectedSnapshotDate(), day(1));
    answer(requestId(), days({ 1, 2, 3 }), true);
    EXPECT_EQ(_dates->selectedSnapshotDate(), day(1));
    EXPECT_EQ(_dates->index(2).data(OQRestoreDatesListController::HighlightedRole), true);
    // The last batch reports the chosen date again, once, now that the dates are complete.
    EXPECT_EQ(_target.selected, QList<QDateTime>({ day(2), day(1), day(1) }));
}

TEST_F(OQRestoreDatesListControllerTest, goingBackToAScopeShowsItsDatesWithoutAskingAgain)
{
    _dates->requestWithTreeItem(&_plan);
    const QString planRequest = requestId();
    _dates->requestWithTreeItem(&_folder);
    const QString folderRequest = requestId();
    ASSERT_EQ(_service.snapshotRequests.size(), 2);

    // The plan's answer comes while the folder is shown: it does not touch the rows or the choice.
    answer(planRequest, days({ 1, 2, 3 }));
    EXPECT_EQ(_dates->rowCount(), 0);
    EXPECT_TRUE(_target.selected.isEmpty());
    // The plan's request finishes with 1 remaining because the folder's request is still open.
    EXPECT_EQ(_target.finished.constLast(), std::make_pair(static_cast<OQRestoreScope*>(&_plan), 1));
    answer(folderRequest, days({ 2 }));
    EXPECT_EQ(_dates->rowCount(), 1);

    // Coming back to the plan reuses its stored dates: no new request, 3 rows, and its newest
    // date, day 3, is reported.
    _dates->requestWithTreeItem(&_plan);
    EXPECT_EQ(_service.snapshotRequests.size(), 2);
    EXPECT_EQ(_dates->rowCount(), 3);
    EXPECT_EQ(_target.selected.constLast(), day(3));
    // Asking again for a scope still in flight sends nothing new either.
    Scope other(QStringLiteral("other"));
    _dates->requestWithTreeItem(&other);
    _dates->requestWithTreeItem(&_plan);
    _dates->requestWithTreeItem(&other);
    // Only the first request for "other" is sent: 2 earlier requests plus 1; the plan is already
    // finished and "other" is still in flight.
    EXPECT_EQ(_service.snapshotRequests.size(), 3);
}

// An answer whose id was never issued is dropped; close aborts both open requests, and a late
// answer after closing adds no rows and chooses nothing.
TEST_F(OQRestoreDatesListControllerTest, closingAbortsWhatIsInFlightAndUnknownAnswersAreIgnored)
{
    answer(QStringLiteral("never asked"), days({ 1 }));
    EXPECT_EQ(_dates->rowCount(), 0);
    _dates->requestWithTreeItem(&_plan);
    _dates->requestWithTreeItem(&_folder);
    _dates->close();
    EXPECT_EQ(_service.abortedSnapshots.size(), 2);
    answer(requestId(), days({ 1 }));
    EXPECT_EQ(_dates->rowCount(), 0);
    EXPECT_TRUE(_target.selected.isEmpty());
}

// While the service fails, no fetch is reported begun and the failure is logged; after the
// daemon-death notification the plan's fetch ends with 0 remaining, its rows are cleared, its late
// answers are dropped, and the next request for it goes out again.
TEST_F(OQRestoreDatesListControllerTest, aLostServiceLeavesTheListUsableAndAsksAgainLater)
{
    OQLogCapture log;
    _service.failing = true;
    _dates->requestWithTreeItem(&_plan);
    EXPECT_TRUE(_target.begun.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Exception name:NSPortTimeoutException")));
    _service.failing = false;

    _dates->requestWithTreeItem(&_plan);
    ASSERT_EQ(_service.snapshotRequests.size(), 1);
    answer(requestId(), days({ 1, 2 }), false);
    OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
    EXPECT_EQ(_target.finished.constLast(), std::make_pair(static_cast<OQRestoreScope*>(&_plan), 0));
    EXPECT_EQ(_dates->rowCount(), 0);
    EXPECT_FALSE(_dates->requestFinishedForTreeItem(&_plan));
    answer(requestId(), days({ 1, 2, 3 }));
    EXPECT_EQ(_dates->rowCount(), 0);

    _dates->requestWithTreeItem(&_plan);
    EXPECT_EQ(_service.snapshotRequests.size(), 2);
}

// The day label is computed against the given now, so the test does not depend on the clock; 23:50
// on 31 December against 1 January still reads "Yesterday".
TEST(OQRestoreDateControllerTest, describesItsDateAndTime)
{
    const QDateTime now = QDateTime(QDate(2024, 1, 1), QTime(9, 0));
    struct Case {
        const char* name;
        QDateTime date;
        QString expected;
    };
    const Case cases[] = {
        { "earlier today", QDateTime(QDate(2024, 1, 1), QTime(8, 15)), QStringLiteral("Today") },
        { "the day before, across the year", QDateTime(QDate(2023, 12, 31), QTime(23, 50)),
            QStringLiteral("Yesterday") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OQRestoreDateController entry(c.date);
        EXPECT_EQ(entry.backupDate(now), c.expected);
        EXPECT_EQ(entry.backupTime(), OQConversionUtilities::timeDescriptionFromTime(c.date));
    }
}
