/*
 * Tests the controller that turns a named filter list from the resources into a checkable outline,
 * and the items-to-back-up panel that hosts it. The fixture writes two property lists holding the
 * same filters, plus one installed quick-pick bundle, into temporary directories, points OQBundle
 * at them, and builds a controller whose model is watched by an item-model tester. Helpers walk
 * the model's rows or indexes recursively to find a row by instance id, check it through setData,
 * and list which filters are active. Later tests cover given filters, row highlighting, warnings
 * captured by OQAlertResponder, and the panel's done and cancel paths as reported to a recording
 * target.
 */
#include "plans/OQZerevUrevoController.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQQuickPickFilter.h"
#include "plans/OQCheckOutlineView.h"
#include "plans/OQFoldersToBackupController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "plans/OQQuickPicksProvider.h"
#include "plans/OQSmartPickViewController.h"
#include "plans/OQZerevUrevoModel.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQBundle.h"
#include "platform/OQException.h"
#include "platform/OQPropertyList.h"
#include "support/OQTestPrinters.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Class ids and instance ids used by the fixture's filter dictionaries; allPictures and allMusic
// are compared by value in several tests, so each must match the dictionary that uses it.
const QString zerevUrevoClass = QStringLiteral("893BF777-F4BD-4C19-8BD7-97EEC335EC60");
const QString categoryClass = QStringLiteral("AF54679F-0CAC-4CDE-AE70-E655510B8A22");
const QString allPictures = QStringLiteral("A5459A81-6183-4779-B978-4320B275ACD7");
const QString allMusic = QStringLiteral("8C525FD3-D0A1-404D-A856-6CC44653C92A");

// Builds one inactive filter dictionary whose description is the name plus " described" and whose
// directory is "~/" plus the name; for example, filter("AC1", "aa", {}, categoryClass) also gets
// the extensions list ["aa"], and children are stored only when some are given.
QVariantMap filter(
    const QString& id, const QString& name, const QVariantList& children = {}, const QString& classId = zerevUrevoClass)
{
    QVariantMap dictionary { { OQBackupFilter_ClassId, classId }, { OQBackupFilter_InstanceId, id },
        { OQBackupFilter_Name, name }, { OQBackupFilter_LongDescription, name + QStringLiteral(" described") },
        { OQBackupFilter_IsActive, false }, { OQBackupFilter_Directory, QStringLiteral("~/") + name } };
    if (classId == categoryClass)
        dictionary.insert(OQBackupFilter_Extensions, QStringList { name });
    if (!children.isEmpty())
        dictionary.insert(OQBackupFilter_Children, children);
    return dictionary;
}

// A list of the bundle with groups, the two SmartPicks, an exclusion, a row that may not change and one
// with a disabled check box; and one installed quick pick.
class ZerevUrevoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // hidden uses a third class id and is marked as not an inclusion; the ZerevUrevo list
        // leaves it out while the Other list keeps it, as the first test shows.
        QVariantMap hidden = filter(QStringLiteral("HIDDEN"), QStringLiteral("hidden"), {},
            QStringLiteral("195B33DD-47D4-405E-B8CF-0964F378B1E6"));
        hidden.insert(OQBackupFilter_IsInclusion, false);
        // FIXED is marked not editable; a later test expects its check to be refused while the row
        // stays enabled.
        QVariantMap fixed = filter(QStringLiteral("FIXED"), QStringLiteral("Fixed"));
        fixed.insert(OQBackupFilter_IsEditable, false);
        // The file order is unsorted (banana before Apple, zz before aa), so the ordering tests
        // can only pass if the model sorts its rows.
        const QVariantList filters {
            filter(QStringLiteral("BANANA"), QStringLiteral("banana")),
            filter(QStringLiteral("APPLE"), QStringLiteral("Apple"),
                { filter(QStringLiteral("AC2"), QStringLiteral("zz"), {}, categoryClass),
                    filter(QStringLiteral("AC1"), QStringLiteral("aa"), {}, categoryClass) }),
            filter(QStringLiteral("PICS"), QStringLiteral("Pics"),
                { filter(allPictures, QStringLiteral("All pictures"),
                      { filter(QStringLiteral("JPG"), QStringLiteral("jpg"), {}, categoryClass) }),
                    filter(QStringLiteral("PICSFOLDER"), QStringLiteral("Pics folder")) }),
            filter(allMusic, QStringLiteral("All music")),
            hidden,
            filter(QStringLiteral("1199683E-1B32-4FA3-81B7-F430E8CAAC2C"), QStringLiteral("Locked")),
            fixed,
        };
        // Both files hold identical filters, so any difference between the two controllers' rows
        // comes from the list name alone.
        for (const char* list : { "ZerevUrevo", "Other" }) {
            ASSERT_TRUE(OQPropertyList::writeFile(QVariantMap { { QStringLiteral("filters"), filters } },
                resources.filePath(QString::fromLatin1(list) + QStringLiteral(".plist"))));
        }
        // OQBundle reads resources from the temporary directory until TearDown clears the
        // override, which keeps it from reaching other tests.
        OQBundle::setResourcesPathForTesting(resources.path());
        // The bundle sits under the provider's "all" directory; its definition lists one path and
        // its English strings give the name aardvark, which the first test expects as the last
        // top-level row.
        const QString bundle
            = quickPicks.filePath(QStringLiteral("all/aardvark.quickpick/Contents/Versions/1/Resources"));
        QDir().mkpath(bundle + QStringLiteral("/English.lproj"));
        ASSERT_TRUE(
            OQPropertyList::writeFile(QVariantMap { { OQQuickPickPathsKey, QStringList { QStringLiteral("~/Zoo") } } },
                bundle + QStringLiteral("/DefinitionPlist.strings")));
        ASSERT_TRUE(OQPropertyList::writeFile(QVariantMap { { OQQuickPickNameKey, QStringLiteral("aardvark") } },
            bundle + QStringLiteral("/English.lproj/InfoPlist.strings")));
        // SetUp builds the controller last, after every file it reads has been written.
        controller = make(QStringLiteral("ZerevUrevo"));
    }
    void TearDown() override { OQBundle::setResourcesPathForTesting(QString()); }

    // The new tester replaces the old one before the caller replaces controller, so the old tester
    // is destroyed while the model it watches still exists.
    std::unique_ptr<OQZerevUrevoController> make(const QString& list)
    {
        auto made = std::make_unique<OQZerevUrevoController>(list, &provider);
        tester = std::make_unique<QAbstractItemModelTester>(
            made->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return made;
    }

    // Only the top-level rows are read, in model order.
    QStringList topLevelNames() const
    {
        QStringList names;
        for (const auto& row : controller->model()->rows())
            names.append(row->name());
        return names;
    }

    // The filter of the row with this id, anywhere in the list.
    OQFilterPtr filterWithId(const QString& id) const
    {
        std::function<OQFilterPtr(const OQSmartPickRows&)> find = [&](const OQSmartPickRows& rows) -> OQFilterPtr {
            for (const auto& row : rows) {
                if (row->filter()->instanceId() == id)
                    return row->filter();
                if (OQFilterPtr found = find(row->children()))
                    return found;
            }
            return nullptr;
        };
        return find(controller->model()->rows());
    }
    // Returns the CheckedColumn index of the matching row, so setData with the check-state role
    // reaches the check box; an invalid index means the id was not found.
    QModelIndex indexOf(const QString& id) const
    {
        OQZerevUrevoModel* model = controller->model();
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, OQZerevUrevoModel::CheckedColumn, parent);
                if (model->rowForIndex(index)->filter()->instanceId() == id)
                    return index;
                if (const QModelIndex found = find(index); found.isValid())
                    return found;
            }
            return {};
        };
        return find(QModelIndex());
    }
    // Returns setData's result, which is false when the row refuses the change.
    bool setChecked(const QString& id, bool checked)
    {
        return controller->model()->setData(indexOf(id), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // Reports, in this fixed order rather than row order, which of these eight filters are active,
    // so tests can compare against literal lists.
    QStringList activeIds() const
    {
        QStringList ids;
        for (const QString& id :
            { QStringLiteral("BANANA"), QStringLiteral("APPLE"), QStringLiteral("AC1"), QStringLiteral("AC2"),
                QStringLiteral("PICS"), allPictures, QStringLiteral("JPG"), QStringLiteral("PICSFOLDER") }) {
            if (filterWithId(id)->isActive())
                ids.append(id);
        }
        return ids;
    }

    QTemporaryDir resources;
    QTemporaryDir quickPicks;
    // The provider receives three directories under quickPicks; only "all" holds a bundle.
    OQQuickPicksProvider provider { quickPicks.filePath(QStringLiteral("all")),
        quickPicks.filePath(QStringLiteral("mine")), quickPicks.filePath(QStringLiteral("known")) };
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<OQZerevUrevoController> controller;
};

} // namespace

TEST_F(ZerevUrevoFixture, RowsAreSortedWithQuickPicksLastAndWithoutTheSmartPicksOrExclusions)
{
    // The sort ignores case: by raw character codes "Fixed" would come before "banana". The quick
    // pick aardvark comes last even though it would sort first.
    EXPECT_EQ(topLevelNames(),
        (QStringList { QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("Fixed"),
            QStringLiteral("Locked"), QStringLiteral("Pics"), QStringLiteral("aardvark") }));
    const OQSmartPickViewController* apple = controller->model()->rows()[0].get();
    ASSERT_EQ(apple->children().size(), 2u);
    EXPECT_EQ(apple->children()[0]->name(), QStringLiteral("aa")) << "child rows sorted too";
    EXPECT_EQ(apple->children()[0]->parent(), apple);
    EXPECT_EQ(apple->description(), QStringLiteral("Apple described"));
    // The quick-pick row's filter carries the quick-pick class id and an instance id derived from
    // its name.
    const OQFilterPtr& quickPick = controller->model()->rows().back()->filter();
    EXPECT_EQ(quickPick->classId(), OQQuickPickFilter::FilterClassId);
    EXPECT_EQ(quickPick->instanceId(), OQQuickPicksProvider::instanceIdFromName(QStringLiteral("aardvark")));

    // Another list keeps its exclusions and offers no quick pick.
    controller = make(QStringLiteral("Other"));
    // In the Other list, hidden takes its sorted place between Fixed and Locked, and no aardvark
    // row appears.
    EXPECT_EQ(topLevelNames(),
        (QStringList { QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("Fixed"),
            QStringLiteral("hidden"), QStringLiteral("Locked"), QStringLiteral("Pics") }));
}

TEST_F(ZerevUrevoFixture, CheckingSpreadsDownAndUpAndUncheckingUpOnlyWhereNothingIsLeft)
{
    OQAlertResponder alerts;
    // Checking the child AC1 also activates its group APPLE but leaves its sibling AC2 off.
    EXPECT_TRUE(setChecked(QStringLiteral("AC1"), true));
    EXPECT_EQ(activeIds(), (QStringList { QStringLiteral("APPLE"), QStringLiteral("AC1") }));
    // Checking the group spreads down to every child, so AC2 turns on too.
    EXPECT_TRUE(setChecked(QStringLiteral("APPLE"), true));
    EXPECT_EQ(activeIds(), (QStringList { QStringLiteral("APPLE"), QStringLiteral("AC1"), QStringLiteral("AC2") }));
    // APPLE stays active as long as AC1 is still checked.
    setChecked(QStringLiteral("AC2"), false);
    EXPECT_EQ(activeIds(), (QStringList { QStringLiteral("APPLE"), QStringLiteral("AC1") }));
    setChecked(QStringLiteral("AC1"), false);
    EXPECT_TRUE(activeIds().isEmpty()) << "the group lost its last checked entry";

    // Two levels: the only checked picture makes its SmartPick and its group go too.
    setChecked(QStringLiteral("JPG"), true);
    EXPECT_EQ(activeIds(), (QStringList { QStringLiteral("PICS"), allPictures, QStringLiteral("JPG") }));
    setChecked(QStringLiteral("JPG"), false);
    EXPECT_TRUE(activeIds().isEmpty());
    // The model's check state for PICS follows its filter back to unchecked.
    EXPECT_EQ(controller->model()->data(indexOf(QStringLiteral("PICS")), Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // selectedFilters lists active top-level filters in row order: APPLE, active through AC2,
    // comes before BANANA even though BANANA was checked first, and AC2 itself is not listed.
    EXPECT_EQ(controller->selectedFilters().size(), 0);
    setChecked(QStringLiteral("BANANA"), true);
    setChecked(QStringLiteral("AC2"), true);
    const OQFilterList selected = controller->selectedFilters();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0]->instanceId(), QStringLiteral("APPLE")) << "in row order";
    EXPECT_EQ(selected[1]->instanceId(), QStringLiteral("BANANA"));
}

TEST_F(ZerevUrevoFixture, TheWholeHomeSmartPicksWarnOncePerTabWhenCheckedDirectlyOrThroughAChild)
{
    // Each case gives the ids to uncheck and then recheck in turn, and the number of warnings that
    // must result.
    const struct {
        const char* name;
        QStringList checks;
        int warnings;
    } cases[] = {
        { "a child, then the SmartPick itself", { QStringLiteral("JPG"), allPictures }, 1 },
        { "the SmartPick, unchecked and checked again", { allPictures, allPictures }, 1 },
        { "the group above it", { QStringLiteral("PICS") }, 0 },
        { "another group", { QStringLiteral("APPLE") }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller per case, so earlier warnings do not count against the next case.
        controller = make(QStringLiteral("ZerevUrevo"));
        OQAlertResponder alerts;
        for (const QString& id : c.checks) {
            // Unchecking first makes every check a real change; in the first case JPG already
            // activates allPictures, which is then unchecked and rechecked, yet only one warning
            // is expected in total.
            setChecked(id, false);
            setChecked(id, true);
        }
        ASSERT_EQ(alerts.alerts().size(), c.warnings);
        if (c.warnings) {
            EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Warning"));
            // The warning is shown as a standalone alert, not as a sheet.
            EXPECT_FALSE(alerts.alerts()[0].isSheet);
        }
    }
}

TEST_F(ZerevUrevoFixture, RowsThatMayNotChangeKeepTheirState)
{
    OQZerevUrevoModel* model = controller->model();
    const QModelIndex fixed = indexOf(QStringLiteral("FIXED"));
    // The not-editable flag blocks the change but keeps the row enabled, whereas the Locked row
    // below is disabled outright and refuses setData as well.
    EXPECT_FALSE(setChecked(QStringLiteral("FIXED"), true));
    EXPECT_FALSE(filterWithId(QStringLiteral("FIXED"))->isActive());
    EXPECT_TRUE(model->flags(fixed) & Qt::ItemIsEnabled);

    const QModelIndex locked = indexOf(QStringLiteral("1199683E-1B32-4FA3-81B7-F430E8CAAC2C"));
    EXPECT_FALSE(model->flags(locked) & Qt::ItemIsEnabled) << "a disabled check box";
    EXPECT_FALSE(model->setData(locked, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model->flags(indexOf(QStringLiteral("BANANA"))) & Qt::ItemIsEnabled);
}

TEST_F(ZerevUrevoFixture, GivenFiltersTakeTheirRowOrComeAfterTheListAndStayUntouched)
{
    // clone gives a separate filter object; a later check shows that changing the row does not
    // reach it.
    const OQFilterPtr banana = filterWithId(QStringLiteral("BANANA"))->clone();
    banana->setIsActive(true);
    const OQFilterPtr zed = banana->clone();
    zed->setInstanceId(QStringLiteral("ZED"));
    zed->setName(QStringLiteral("Zed"));
    const OQFilterPtr extra = zed->clone();
    extra->setInstanceId(QStringLiteral("EXTRA"));
    extra->setName(QStringLiteral("Extra"));
    const OQFilterPtr music = zed->clone();
    music->setInstanceId(allMusic);
    // banana matches an existing row and lends it its active state; ZED and EXTRA match no row and
    // are appended after the quick pick in the given order; music reuses the allMusic id and adds
    // no row.
    controller->setSelectedFilters({ zed, banana, music, extra });
    EXPECT_EQ(topLevelNames(),
        (QStringList { QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("Fixed"),
            QStringLiteral("Locked"), QStringLiteral("Pics"), QStringLiteral("aardvark"), QStringLiteral("Zed"),
            QStringLiteral("Extra") }));
    EXPECT_TRUE(filterWithId(QStringLiteral("BANANA"))->isActive());

    setChecked(QStringLiteral("BANANA"), false);
    EXPECT_TRUE(banana->isActive()) << "the given filter is not the row's";
    EXPECT_EQ(controller->selectedFilters().size(), 2);
}

TEST_F(ZerevUrevoFixture, TheSelectedRowIsDrawnHighlighted)
{
    OQCheckOutlineView* outline = controller->zerevUrevoOutline();
    // Setting the outline's current index marks that row as highlighted, and moving it clears the
    // mark on the previous row.
    outline->setCurrentIndex(indexOf(QStringLiteral("BANANA")));
    const OQSmartPickViewController* banana = controller->model()->rowForIndex(indexOf(QStringLiteral("BANANA")));
    EXPECT_TRUE(banana->isHighlighted());
    outline->setCurrentIndex(indexOf(QStringLiteral("APPLE")));
    EXPECT_FALSE(banana->isHighlighted());
    // The model exposes the highlight through HighlightedRole on the backup-items column.
    EXPECT_TRUE(controller->model()
                    ->data(indexOf(QStringLiteral("APPLE")).siblingAtColumn(OQZerevUrevoModel::BackupItemsColumn),
                        OQZerevUrevoModel::HighlightedRole)
                    .toBool());
}

namespace {
// Records each callback's changed flag and inclusion list, so tests can check whether and how the
// panel reported closing.
struct ItemsRecorder final : OQItemsToBackupTarget {
    QList<std::pair<bool, OQFilterList>> answers;
    void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& inclusions) override
    {
        answers.append({ changed, inclusions });
    }
};
}

TEST_F(ZerevUrevoFixture, TheItemsSheetHandsBackTheZerevUrevoFirstThenTheFolders)
{
    QWidget parent;
    parent.show();
    ItemsRecorder target;
    // The directory filter should land in the folders tab and banana in the ZerevUrevo tab, as the
    // counts below expect.
    auto folder = std::make_shared<OQDirectoryFilter>();
    folder->setInstanceId(QStringLiteral("FOLDER"));
    folder->setDirectory(resources.path());
    OQFilterPtr banana = filterWithId(QStringLiteral("BANANA"))->clone();
    banana->setIsActive(true);

    QPointer<OQItemsToBackupPanelController> panel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
        { folder, banana }, &parent, &target, QStringLiteral("ZerevUrevo"));
    // Opened with a parent widget, the panel appears as a sheet.
    ASSERT_TRUE(panel->isSheet());
    EXPECT_EQ(panel->inclusionsTabView()->count(), 2);
    EXPECT_EQ(panel->foldersToBackupController()->selectedFolders().size(), 1);
    EXPECT_EQ(panel->zerevUrevoController()->selectedFilters().size(), 1);

    // Done reports changed with the ZerevUrevo filters first and the folders after them, even
    // though folder came first in the input.
    panel->window()->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_TRUE(target.answers[0].first);
    ASSERT_EQ(target.answers[0].second.size(), 2);
    EXPECT_EQ(target.answers[0].second[0]->instanceId(), QStringLiteral("BANANA"));
    EXPECT_EQ(target.answers[0].second[1]->directory(), resources.path());
    // The panel deletes itself after reporting; the QPointer turns null once the event loop has
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
}

TEST_F(ZerevUrevoFixture, TheItemsSheetNeedsAnItemAndCancelChangesNothing)
{
    ItemsRecorder target;
    OQFilterPtr banana = filterWithId(QStringLiteral("BANANA"))->clone();
    banana->setIsActive(true);
    QPointer<OQItemsToBackupPanelController> panel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
        {}, nullptr, &target, QStringLiteral("ZerevUrevo"));
    {
        OQAlertResponder alerts;
        // With nothing chosen, done raises a single alert and keeps the panel open without calling
        // the target.
        panel->onDone();
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("No Items Selected"));
        EXPECT_TRUE(target.answers.isEmpty());
        EXPECT_TRUE(panel->window()->isVisible());
    }
    // Cancel reports unchanged with an empty inclusion list and then closes the panel.
    panel->window()->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))->button(QDialogButtonBox::Cancel)->click();
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_FALSE(target.answers[0].first);
    EXPECT_TRUE(target.answers[0].second.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));

    // Opened on a plan's inclusions, the sheet changes copies: Cancel leaves the plan's filters as they were.
    target.answers.clear();
    panel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
        { banana }, nullptr, &target, QStringLiteral("ZerevUrevo"));
    // Row 1 is banana because Apple sorts ahead of it.
    const QModelIndex row = panel->zerevUrevoController()->model()->index(1, OQZerevUrevoModel::CheckedColumn);
    ASSERT_EQ(panel->zerevUrevoController()->model()->rowForIndex(row)->name(), QStringLiteral("banana"));
    panel->zerevUrevoController()->model()->setData(row, Qt::Unchecked, Qt::CheckStateRole);
    // Escape acts as cancel and produces one unchanged answer.
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_FALSE(target.answers[0].first);
    EXPECT_TRUE(banana->isActive());
    // A call with no target and an empty list name throws OQException.
    EXPECT_THROW(
        OQItemsToBackupPanelController::itemsToBackupUsingInclusions({}, nullptr, nullptr, QString()), OQException);
}
