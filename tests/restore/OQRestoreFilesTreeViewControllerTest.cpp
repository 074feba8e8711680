/*
 * Tests the restore files tree controller as a Qt item model over the recording browsing service.
 * Opening a folder requests a listing of its path, answered batch by batch through
 * directoryContentsNotification; expanding a file with several versions requests its versions,
 * answered through versionsNotification. The fixture builds the tree for plan "P", whose one
 * inclusion root is a temporary directory that exists on disk. It records every target callback
 * and attaches a fatal model tester. Batches are shown only after the event loop runs, so
 * deliver() waits until pendingBatches() reaches zero before a test reads rows. Rows are found by
 * full path, skipping version rows, and checked through setData with CheckStateRole as a view
 * would.
 */
#include "restore/OQRestoreFilesTreeViewController.h"

#include "OQBrowsingService.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "plans/OQCheckOutlineView.h"
#include "platform/OQNotificationCenter.h"
#include "service/OQDaemonProxy.h"
#include "support/OQLogCapture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Keeps each callback in order: begun and finished by full path, finished with the remaining
// count, unchecked with the noRootChecked flag, and notReachable as a running count of unreachable
// reports.
class Target final : public OQRestoreFilesTreeViewControllerTarget {
public:
    QStringList begun;
    QList<std::pair<QString, int>> finished;
    QList<OQTreeFolderItem*> checked;
    QList<std::pair<OQTreeFolderItem*, bool>> unchecked;
    int notReachable = 0;

    void restoreFilesTreeViewRequestBeginForFolderItem(
        OQRestoreFilesTreeViewController*, OQRestoreFolderItem* item) override
    {
        begun.append(item->fullPath());
    }
    void restoreFilesTreeViewRequestFinishedForFolderItem(
        OQRestoreFilesTreeViewController*, OQRestoreFolderItem* item, int remaining) override
    {
        finished.append({ item->fullPath(), remaining });
    }
    void treeFolderItemWasChecked(OQTreeFolderItem* item) override { checked.append(item); }
    void treeFolderItemWasUnchecked(OQTreeFolderItem* item, bool noRootChecked) override
    {
        unchecked.append({ item, noRootChecked });
    }
    void restoreFilesTreeViewDestinationIsNotReachable(OQRestoreFilesTreeViewController*) override { ++notReachable; }
};

// Noon UTC, n days after 1 March 2024: day(0) is 1 March and day(9) is 10 March.
QDateTime day(int n)
{
    return QDateTime(QDate(2024, 3, 1).addDays(n), QTime(12, 0), Qt::UTC);
}

// One listing record with its properties passed as given; in these tests a file given 1 can be
// opened for versions, and an item given 2 is shown only when deleted items are shown.
QVariantMap entry(const QString& name, int properties = 0, quint64 size = 0, const QDateTime& date = QDateTime())
{
    QVariantMap record { { OQDirectoryContentsFSItemNameKey, name },
        { OQDirectoryContentsFSItemPropertiesKey, properties } };
    // Size and date are added only for a valid date, so a folder built as entry(name) carries
    // neither.
    if (date.isValid()) {
        record.insert(OQDirectoryContentsFSItemSizeKey, size);
        record.insert(OQDirectoryContentsFSItemLastModifiedDateKey, date);
    }
    return record;
}

// A stored version: its id, the day it was stored, its size, and the day the file was first stored.
QVariantMap version(const QString& id, int stored, quint64 size, int firstStored)
{
    // A version's last modification is one minute before the day it was stored; only the stored
    // day decides whether it is offered at a snapshot date.
    QVariantMap record { { QStringLiteral("id"), id }, { QStringLiteral("versionCreationDate"), day(stored) },
        { QStringLiteral("createDate"), day(firstStored) },
        { QStringLiteral("lastModifiedDate"), day(stored).addSecs(-60) }, { QStringLiteral("originalSize"), size } };
    return record;
}

// A files tree of plan "P" over the recording service, checked by the model tester throughout.
class OQRestoreFilesTreeViewControllerTest : public testing::Test {
protected:
    // The inclusion root is the temporary directory, so the plan's root exists here; the
    // deleted-roots test relies on that contrast.
    void SetUp() override
    {
        OQBackupPlanInfo plan;
        plan.setId(QStringLiteral("P"));
        auto home = std::make_shared<OQDirectoryFilter>();
        home->setDirectory(_home.path());
        plan.setInclusionFilters({ home });
        _tree = OQRestoreFilesTreeViewController::restoreFilesTreeViewForBackupPlanWithInfo(plan, &_target, &_service);
        _tester = std::make_unique<QAbstractItemModelTester>(
            _tree.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Loads "/" at the date and answers its listing.
    void load(const QDateTime& date, bool isNewest, const QList<QVariantMap>& files, const QList<QVariantMap>& folders)
    {
        // load() lists "/" as one final batch, so the root is fully loaded when it returns.
        _tree->setSnapshotDate(date, isNewest);
        _tree->reloadTreeView(false);
        list(QStringLiteral("/"), files, folders);
    }
    void list(const QString& path, const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool last = true)
    {
        // Fails the test when no listing of the path was sent, so a test must open the folder or
        // reload before listing it.
        const QString request = _service.listingOf(path);
        ASSERT_FALSE(request.isEmpty()) << path.toStdString();
        deliver(request, files, folders, last);
    }
    // A batch as the dispatcher hands it over, and the time the tree may take to show it.
    void deliver(const QString& request, const QList<QVariantMap>& files, const QList<QVariantMap>& folders, bool last)
    {
        _tree->directoryContentsNotification(request, files, folders, last);
        // qWaitFor runs the event loop until the tree has applied every queued batch, or fails
        // after its default timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return _tree->pendingBatches() == 0; }));
    }
    // Row 0 at the top level is the root "/" in every test here.
    QModelIndex rootIndex() const { return _tree->index(0, 0); }
    // Walks every loaded row depth first; version rows share their file's path, so they are
    // skipped to return the file's own row, or an invalid index when nothing matches.
    QModelIndex find(const QString& path) const
    {
        QModelIndex found;
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < _tree->rowCount(parent); ++row) {
                const QModelIndex index = _tree->index(row, 0, parent);
                const auto* item = static_cast<OQRestoreFolderItem*>(_tree->itemForIndex(index));
                if (!item->hasVersionName() && item->fullPath() == path)
                    found = index;
                walk(index);
            }
        };
        walk(QModelIndex());
        return found;
    }
    QStringList rowNames(const QModelIndex& parent) const
    {
        QStringList names;
        for (int row = 0; row < _tree->rowCount(parent); ++row)
            names.append(_tree->index(row, 0, parent).data().toString());
        return names;
    }
    OQRestoreFolderItem* item(const QModelIndex& index) const
    {
        return static_cast<OQRestoreFolderItem*>(_tree->itemForIndex(index));
    }
    // Returns setData's result, so a refused change shows up as false.
    bool check(const QModelIndex& index, bool on)
    {
        return _tree->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }

    // Members are destroyed in reverse order, so the tester and the tree go before the target and
    // the service they point to, and the directory outlives all of them.
    QTemporaryDir _home;
    OQBrowsingService _service;
    Target _target;
    std::unique_ptr<OQRestoreFilesTreeViewController> _tree;
    std::unique_ptr<QAbstractItemModelTester> _tester;
};

} // namespace

TEST_F(OQRestoreFilesTreeViewControllerTest, listsAFolderWhenItIsOpenedBatchByBatch)
{
    _tree->setSnapshotDate(day(9), true);
    // Reloading sends one listing of "/" for plan "P" and reports the root begun.
    _tree->reloadTreeView(true);
    ASSERT_EQ(_service.listingRequests.size(), 1);
    EXPECT_EQ(_service.listingRequests[0].path, QStringLiteral("/"));
    EXPECT_EQ(_service.listingRequests[0].backupPlanId, QStringLiteral("P"));
    EXPECT_EQ(_service.listingRequests[0].options, 15);
    EXPECT_EQ(_target.begun, QStringList { QStringLiteral("/") });

    // Counts insertions to show that each batch is inserted in groups rather than row by row.
    QSignalSpy inserted(_tree.get(), &QAbstractItemModel::rowsInserted);
    list(QStringLiteral("/"),
        { entry(QStringLiteral("a.txt"), 1, 10, day(1)), entry(QStringLiteral("b.txt"), 0, 20, day(2)) },
        { entry(QStringLiteral("home")), entry(QStringLiteral("old"), 2) }, false);
    // One insertion for the batch's folders, one for its files; the deleted folder is not shown.
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(rowNames(rootIndex()),
        QStringList({ QStringLiteral("home"), QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
    // The first batch was not the last, so the root is not finished yet.
    EXPECT_TRUE(_target.finished.isEmpty());
    list(QStringLiteral("/"), { entry(QStringLiteral("c.txt"), 0, 30, day(3)) }, {}, true);
    // The last batch finishes "/" with 0 remaining and marks the root loaded.
    EXPECT_EQ(_target.finished, (QList<std::pair<QString, int>> { { QStringLiteral("/"), 0 } }));
    EXPECT_TRUE(item(rootIndex())->isLoaded());
    // The roots were checked, and so is what came under them; nothing asked for versions.
    EXPECT_TRUE(item(find(QStringLiteral("/c.txt")))->isSelected());
    EXPECT_TRUE(_service.versionRequests.isEmpty());
    // Row 1 is a.txt, after the folder home, and its size column shows the item's own size
    // description.
    EXPECT_EQ(_tree->index(1, OQRestoreFilesTreeViewController::SizeColumn, rootIndex()).data().toString(),
        item(find(QStringLiteral("/a.txt")))->sizeDescription());

    // Opening a folder lists it; a file with several versions can be opened, one without cannot.
    EXPECT_TRUE(_tree->hasChildren(find(QStringLiteral("/home"))));
    EXPECT_TRUE(_tree->hasChildren(find(QStringLiteral("/a.txt"))));
    EXPECT_FALSE(_tree->hasChildren(find(QStringLiteral("/b.txt"))));
    // Expanding /home requests its listing; an empty final listing leaves it without children.
    _tree->outlineView()->expand(find(QStringLiteral("/home")));
    EXPECT_EQ(_target.begun.constLast(), QStringLiteral("/home"));
    list(QStringLiteral("/home"), {}, {});
    EXPECT_FALSE(_tree->hasChildren(find(QStringLiteral("/home"))));

    // Showing deleted items adds "old" among the folders, keeps the root expanded, and draws the
    // deleted row struck out.
    _tree->setShowDeletedFiles(true);
    EXPECT_EQ(rowNames(rootIndex()),
        QStringList({ QStringLiteral("home"), QStringLiteral("old"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
            QStringLiteral("c.txt") }));
    EXPECT_TRUE(_tree->outlineView()->isExpanded(rootIndex()));
    EXPECT_TRUE(find(QStringLiteral("/old")).data(Qt::FontRole).value<QFont>().strikeOut());
}

TEST_F(OQRestoreFilesTreeViewControllerTest, versionsOfAFileAreRadioChoicesBelowItsRow)
{
    // Loaded at day 9 as the newest snapshot; expanding a.txt requests its versions once the event
    // loop runs, hence the wait.
    load(day(9), true, { entry(QStringLiteral("a.txt"), 1, 30, day(8)) }, {});
    const QModelIndex row = find(QStringLiteral("/a.txt"));
    _tree->outlineView()->expand(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_service.versionRequests.isEmpty(); }));
    ASSERT_EQ(_service.versionRequests.size(), 1);
    // Versions stored on days 1, 4, 8 and 12; day 12 is after the snapshot date, so three choices
    // remain, newest first.
    _tree->versionsNotification(_service.versionRequests[0].requestId,
        { version(QStringLiteral("v1"), 1, 10, 1), version(QStringLiteral("v2"), 4, 20, 1),
            version(QStringLiteral("v3"), 8, 30, 1), version(QStringLiteral("v4"), 12, 40, 1) });
    // The version stored after the date is not a choice.
    EXPECT_EQ(rowNames(row),
        QStringList(
            { QStringLiteral("latest backup"), QStringLiteral("1 version ago"), QStringLiteral("2 versions ago") }));
    EXPECT_TRUE(_tree->index(0, 0, row).data(OQRestoreFilesTreeViewController::IsRadioRole).toBool());

    // Checking the file checks its first choice, the newest version stored by the date, v3 from
    // day 8; choosing row 2 moves the radio check to v1 and takes its size, 10.
    ASSERT_TRUE(check(row, true));
    EXPECT_EQ(_tree->index(0, 0, row).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(item(row)->versionId(), QStringLiteral("v3"));
    ASSERT_TRUE(check(_tree->index(2, 0, row), true));
    EXPECT_EQ(_tree->index(0, 0, row).data(Qt::CheckStateRole), Qt::Unchecked);
    EXPECT_EQ(_tree->index(2, 0, row).data(Qt::CheckStateRole), Qt::Checked);
    EXPECT_EQ(item(row)->versionId(), QStringLiteral("v1"));
    EXPECT_EQ(item(row)->sizeInBytes(), 10u);
    // A chosen version cannot be cleared by a click on it.
    EXPECT_FALSE(check(_tree->index(2, 0, row), false));
    EXPECT_EQ(_tree->index(2, 0, row).data(Qt::CheckStateRole), Qt::Checked);
    // Unchecking the row unchecks its choices and, with nothing else checked, every root.
    ASSERT_TRUE(check(row, false));
    EXPECT_EQ(_tree->index(2, 0, row).data(Qt::CheckStateRole), Qt::Unchecked);
    // noRootChecked is true because nothing else in the tree is left checked.
    EXPECT_EQ(_target.unchecked.constLast().second, true);
}

// What an older snapshot held is the service's answer to a listing at its date; each file row restores
// the version the answer names, until another is chosen among those stored by then.
TEST_F(OQRestoreFilesTreeViewControllerTest, anOlderSnapshotIsListedAtItsDate)
{
    QVariantMap three = entry(QStringLiteral("three.txt"), 1, 3, day(3));
    three.insert(OQDirectoryContentsFSItemVersionIdKey, QStringLiteral("t3"));
    QVariantMap gone = entry(QStringLiteral("gone.txt"), 2, 1, day(1));
    gone.insert(OQDirectoryContentsFSItemVersionIdKey, QStringLiteral("g1"));
    // Listed at day 5 as an older snapshot: the files carry version ids, gone.txt is deleted and
    // hidden, and no versions are asked for yet.
    load(day(5), false, { three, gone }, { entry(QStringLiteral("oldFolder")) });
    ASSERT_EQ(_service.listingRequests.size(), 1);
    EXPECT_EQ(_service.listingRequests[0].date, day(5));
    EXPECT_TRUE(_service.versionRequests.isEmpty());
    ASSERT_TRUE(item(rootIndex())->isLoaded());
    EXPECT_EQ(_target.finished, (QList<std::pair<QString, int>> { { QStringLiteral("/"), 0 } }));
    EXPECT_EQ(rowNames(rootIndex()), QStringList({ QStringLiteral("oldFolder"), QStringLiteral("three.txt") }));

    // A folder opened at that date is listed at that date too.
    _tree->outlineView()->expand(find(QStringLiteral("/oldFolder")));
    ASSERT_EQ(_service.listingRequests.size(), 2);
    EXPECT_EQ(_service.listingRequests[1].path, QStringLiteral("/oldFolder"));
    EXPECT_EQ(_service.listingRequests[1].date, day(5));

    const QModelIndex row = find(QStringLiteral("/three.txt"));
    EXPECT_EQ(item(row)->versionId(), QStringLiteral("t3"));
    _tree->outlineView()->expand(row);
    ASSERT_EQ(_service.versionRequests.size(), 1);
    // t4 was stored on day 7, after day 5, so it is not offered; checking the row keeps t3, the
    // version the listing named.
    _tree->versionsNotification(_service.versionRequests[0].requestId,
        { version(QStringLiteral("t1"), 1, 1, 1), version(QStringLiteral("t2"), 2, 2, 1),
            version(QStringLiteral("t3"), 3, 3, 1), version(QStringLiteral("t4"), 7, 4, 1) });
    EXPECT_EQ(rowNames(row),
        QStringList(
            { QStringLiteral("latest backup"), QStringLiteral("1 version ago"), QStringLiteral("2 versions ago") }));
    ASSERT_TRUE(check(row, true));
    EXPECT_EQ(item(row)->versionId(), QStringLiteral("t3"));

    _tree->setShowDeletedFiles(true);
    // gone.txt shows only now that deleted items are shown, and keeps the version id its listing
    // gave.
    const QModelIndex deleted = find(QStringLiteral("/gone.txt"));
    ASSERT_TRUE(deleted.isValid());
    EXPECT_TRUE(item(deleted)->isDeleted());
    EXPECT_EQ(item(deleted)->versionId(), QStringLiteral("g1"));
}

TEST_F(OQRestoreFilesTreeViewControllerTest, answersThatAreNotAwaitedChangeNothing)
{
    _tree->setSnapshotDate(day(9), true);
    _tree->reloadTreeView(false);
    // The earlier load's request id, kept to show that its late answers are ignored.
    const QString first = _service.listingOf(QStringLiteral("/"));
    list(QStringLiteral("/"), { entry(QStringLiteral("a.txt"), 0, 1, day(1)) }, {}, false);
    // A new load stops what the earlier one still waited for; its late answers change nothing.
    _tree->reloadTreeView(false);
    EXPECT_EQ(_service.abortedListings, QStringList { first });
    const QString second = _service.listingOf(QStringLiteral("/"));
    list(QStringLiteral("/"), { entry(QStringLiteral("b.txt"), 0, 1, day(1)) }, {}, false);
    struct Case {
        const char* name;
        QString requestId;
    };
    const Case cases[]
        = { { "from the earlier load", first }, { "never asked", QStringLiteral("unknown") }, { "repeated", second } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case delivers b.txt again; the rows stay a single b.txt, whether the id is stale,
        // unknown or the live one repeating a name already shown.
        deliver(c.requestId, { entry(QStringLiteral("b.txt"), 0, 1, day(1)) }, {}, false);
        EXPECT_EQ(rowNames(rootIndex()), QStringList { QStringLiteral("b.txt") });
    }
    // The final empty batch ends the live request, so the later c.txt batch and an answer to an
    // unknown version request change no rows.
    list(QStringLiteral("/"), {}, {}, true);
    // After the last batch, nothing more is taken.
    deliver(second, { entry(QStringLiteral("c.txt"), 0, 1, day(1)) }, {}, true);
    _tree->versionsNotification(QStringLiteral("unknown"), { version(QStringLiteral("x"), 1, 1, 1) });
    EXPECT_EQ(rowNames(rootIndex()), QStringList { QStringLiteral("b.txt") });
    // Names that would leave their folder are dropped; names that are not valid text show as they came.
    _tree->reloadTreeView(false);
    list(QStringLiteral("/"),
        { entry(QStringLiteral(".."), 0, 1, day(1)), entry(QStringLiteral("a/b"), 0, 1, day(1)),
            entry(QStringLiteral("caf\uFFFD.txt"), 0, 1, day(1)) },
        { entry(QString()) });
    // "..", "a/b" and the empty folder name are dropped; the name with a replacement character is
    // kept and its full path is the root plus that name.
    EXPECT_EQ(rowNames(rootIndex()), QStringList { QStringLiteral("caf\uFFFD.txt") });
    EXPECT_EQ(item(_tree->index(0, 0, rootIndex()))->fullPath(), QStringLiteral("/caf\uFFFD.txt"));
}

TEST_F(OQRestoreFilesTreeViewControllerTest, closingAFolderStopsItsListing)
{
    load(day(9), true, {}, { entry(QStringLiteral("big")) });
    const QModelIndex big = find(QStringLiteral("/big"));
    // Collapsing mid-listing aborts the request, clears the partial rows, reports the folder
    // finished with 0 remaining, and ignores its later batch.
    _tree->outlineView()->expand(big);
    const QString request = _service.listingOf(QStringLiteral("/big"));
    list(QStringLiteral("/big"), { entry(QStringLiteral("1"), 0, 1, day(1)) }, {}, false);
    EXPECT_EQ(_tree->rowCount(big), 1);
    _tree->outlineView()->collapse(big);
    EXPECT_EQ(_service.abortedListings, QStringList { request });
    EXPECT_EQ(_tree->rowCount(big), 0);
    EXPECT_EQ(_target.finished.constLast(), std::make_pair(QStringLiteral("/big"), 0));
    deliver(request, { entry(QStringLiteral("2"), 0, 1, day(1)) }, {}, true);
    EXPECT_EQ(_tree->rowCount(big), 0);

    _tree->outlineView()->expand(big);
    // Opening the folder again sends a new request with a new id.
    EXPECT_NE(_service.listingOf(QStringLiteral("/big")), request);
    list(QStringLiteral("/big"), { entry(QStringLiteral("1"), 0, 1, day(1)) }, {}, true);
    EXPECT_EQ(_tree->rowCount(big), 1);
    // A folder listed in full stays listed.
    _tree->outlineView()->collapse(big);
    EXPECT_EQ(_tree->rowCount(big), 1);

    // Closing removes every row, roots included.
    _tree->close();
    EXPECT_EQ(_tree->rowCount(), 0);
}

TEST_F(OQRestoreFilesTreeViewControllerTest, aLostServiceLeavesTheTreeUsable)
{
    OQLogCapture log;
    load(day(9), true, {}, { entry(QStringLiteral("one")), entry(QStringLiteral("two")) });
    // The label found by its object name is how the tree shows that the service is unreachable.
    const QLabel* label = _tree->view()->findChild<QLabel*>(QStringLiteral("notReachableLabel"));
    ASSERT_NE(label, nullptr);

    // After a loss the label shows, the folder is empty, no listing is in flight, and its finish
    // reported 0 remaining; collapsing and expanding lists it again and hides the label.
    const auto expectUsableAfterLoss = [&](const QString& path) {
        const QModelIndex folder = find(path);
        EXPECT_FALSE(label->isHidden());
        EXPECT_EQ(_tree->rowCount(folder), 0);
        EXPECT_EQ(_tree->directoryContentsRequestsInFlight(), 0);
        EXPECT_EQ(_target.finished.constLast(), std::make_pair(path, 0));
        // Opened again, it is listed again.
        _service.failing = false;
        _tree->outlineView()->collapse(folder);
        _tree->outlineView()->expand(folder);
        list(path, { entry(QStringLiteral("x"), 0, 1, day(1)) }, {}, true);
        EXPECT_EQ(_tree->rowCount(folder), 1);
        EXPECT_TRUE(label->isHidden());
    };

    // The service dies while a folder is being listed.
    _tree->outlineView()->expand(find(QStringLiteral("/one")));
    list(QStringLiteral("/one"), { entry(QStringLiteral("x"), 0, 1, day(1)) }, {}, false);
    // The daemon dies while /one is still being listed, which counts as one unreachable report.
    OQNotificationCenter::defaultCenter()->postNotificationName(OQDaemonProxy::OstreldDidDie);
    EXPECT_EQ(_target.notReachable, 1);
    expectUsableAfterLoss(QStringLiteral("/one"));

    // The service refuses a listing.
    _service.failing = true;
    // A failing listing is reported as unreachable too, bringing the count to 2, and the failure
    // is logged.
    _tree->outlineView()->expand(find(QStringLiteral("/two")));
    EXPECT_EQ(_target.notReachable, 2);
    expectUsableAfterLoss(QStringLiteral("/two"));
    EXPECT_TRUE(log.contains(QStringLiteral("Exception name:NSPortTimeoutException")));
}

TEST_F(OQRestoreFilesTreeViewControllerTest, rootsOfAFilterMissingHereAreDeletedRoots)
{
    const QString missing = _home.filePath(QStringLiteral("missing"));
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(_home.path());
    // A filter rooted at a directory that does not exist here.
    const OQFilterPtr scope = OQRestoreFolderItem::directoryFilterWithDirectory(missing);
    for (const OQFilterPtr& each : { OQFilterPtr(filter), scope }) {
        // Each load's listing request carries the exact filter object set just before it.
        _tree->setBackupFilter(each);
        _tree->setSnapshotDate(day(9), true);
        _tree->reloadTreeView(true);
        EXPECT_EQ(_service.listingRequests.constLast().filter, each);
    }
    // After loading with the missing root, there are no roots and one deleted root, shown only
    // when deleted items are shown.
    EXPECT_TRUE(_tree->rootItems().isEmpty());
    ASSERT_EQ(_tree->deletedRootItems().size(), 1);
    EXPECT_EQ(_tree->rowCount(), 0);
    _tree->setShowDeletedFiles(true);
    EXPECT_EQ(_tree->rowCount(), 1);
    // With deleted roots hidden, a checked deleted root does not count as checked.
    _tree->setShowDeletedFiles(false);
    // Back to the existing home directory, which gives one root again.
    _tree->setBackupFilter(filter);
    _tree->reloadTreeView(true);
    ASSERT_EQ(_tree->rootItems().size(), 1);
    check(rootIndex(), false);
    EXPECT_EQ(_target.unchecked.constLast().second, true);
}

TEST_F(OQRestoreFilesTreeViewControllerTest, theNameHeaderSortsBothWays)
{
    load(day(9), true, { entry(QStringLiteral("b"), 0, 2, day(1)), entry(QStringLiteral("A"), 0, 1, day(1)) },
        { entry(QStringLiteral("z")), entry(QStringLiteral("y")) });
    QHeaderView* header = _tree->outlineView()->header();
    // Five pixels into section 0, so the click lands on the name header.
    const int x = header->sectionViewportPosition(0) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // One click sorts ascending with folders before files; a second click sorts descending, still
    // with folders first, and keeps the root expanded.
    EXPECT_EQ(rowNames(rootIndex()),
        QStringList({ QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("A"), QStringLiteral("b") }));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(rowNames(rootIndex()),
        QStringList({ QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("b"), QStringLiteral("A") }));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_TRUE(_tree->outlineView()->isExpanded(rootIndex()));
}

// Checking spreads up to a folder from any one of its items: a checked folder with something unchecked
// below it shows mixed, up to the root, and whole again once all is checked.
TEST_F(OQRestoreFilesTreeViewControllerTest, aFolderPartlyCheckedShowsMixed)
{
    _tree->setSnapshotDate(day(9), true);
    _tree->reloadTreeView(true);
    list(QStringLiteral("/"), { entry(QStringLiteral("a.txt"), 0, 10, day(1)) }, { entry(QStringLiteral("home")) });
    _tree->outlineView()->expand(find(QStringLiteral("/home")));
    list(QStringLiteral("/home"),
        { entry(QStringLiteral("b.txt"), 0, 5, day(1)), entry(QStringLiteral("c.txt"), 0, 5, day(1)) }, {});
    const auto state = [&](const char* path) { return find(QLatin1String(path)).data(Qt::CheckStateRole).toInt(); };
    EXPECT_EQ(state("/"), Qt::Checked);
    EXPECT_EQ(state("/home"), Qt::Checked);

    // Unchecking b.txt makes /home and / mixed while c.txt stays checked, and emits data changes
    // for the rows involved.
    QSignalSpy changed(_tree.get(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(check(find(QStringLiteral("/home/b.txt")), false));
    EXPECT_EQ(state("/home"), Qt::PartiallyChecked);
    EXPECT_EQ(state("/"), Qt::PartiallyChecked);
    EXPECT_EQ(state("/home/c.txt"), Qt::Checked);
    EXPECT_FALSE(changed.isEmpty());
    // Checking b.txt again makes the root whole again.
    ASSERT_TRUE(check(find(QStringLiteral("/home/b.txt")), true));
    EXPECT_EQ(state("/"), Qt::Checked);
    // Unchecking the folder leaves the root mixed because a.txt is still checked.
    ASSERT_TRUE(check(find(QStringLiteral("/home")), false));
    EXPECT_EQ(state("/home"), Qt::Unchecked);
    EXPECT_EQ(state("/"), Qt::PartiallyChecked);
}

// "Today" and "yesterday" follow the calendar: every 5 seconds the tree looks at the day, and draws
// its rows anew only when the day changed.
TEST_F(OQRestoreFilesTreeViewControllerTest, theRowsAreDrawnAnewWhenTheDayChanges)
{
    load(day(9), true, { entry(QStringLiteral("a.txt"), 0, 10, day(1)) }, { entry(QStringLiteral("home")) });
    // The rows on screen are the ones drawn anew.
    _tree->view()->resize(600, 400);
    _tree->view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_tree->view()));
    auto* timer = _tree->findChild<QTimer*>(QStringLiteral("lastModifRefreshTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // The tree looks at the day every 5000 ms.
    EXPECT_EQ(timer->interval(), 5000);

    QSignalSpy changed(_tree.get(), &QAbstractItemModel::dataChanged);
    // Emitting the timer's signal directly runs one check without waiting five seconds; this first
    // check redraws the rows.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    ASSERT_FALSE(changed.isEmpty());
    const QModelIndex file = find(QStringLiteral("/a.txt"));
    const bool fileRowChanged = std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant>& arguments) {
        const auto first = arguments.at(0).value<QModelIndex>();
        const auto last = arguments.at(1).value<QModelIndex>();
        // A change counts only if its range covers a.txt's row under the same parent and ends at
        // the last-modified column.
        return first.parent() == file.parent() && first.row() <= file.row() && file.row() <= last.row()
            && last.column() == OQRestoreFilesTreeViewController::LastModifiedColumn;
    });
    EXPECT_TRUE(fileRowChanged);
    changed.clear();
    // A second check on the same day emits no data changes.
    ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    EXPECT_TRUE(changed.isEmpty());
}
