/*
 * Tests exclusion editing in layers. OQExclusionRule turns typed size or extension text into a
 * filter or a problem message. OQExclusionViewController shows one filter as an editable row and
 * reads it back, and OQExclusionsController keeps a table of such rows.
 * OQExclusionsPanelController wraps that table in a dialog that reports the final exclusion list
 * to an OQExclusionsTarget when it closes; the panel tests feed filters in, drive widgets by
 * object name and check what the Recorder was told.
 */
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQFileCategoryFilter.h"
#include "kit/core/OQFileSizeFilter.h"
#include "kit/core/OQHiddenFilesFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "plans/OQExclusionRule.h"
#include "plans/OQExclusionViewController.h"
#include "plans/OQExclusionsController.h"
#include "plans/OQExclusionsPanelController.h"
#include "plans/OQFoldersToBackupController.h"
#include "platform/OQAlertResponder.h"
#include "platform/OQException.h"
#include "support/OQTestPrinters.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Name given to every hidden-files filter built here; rows and results are matched against it.
const QString hiddenName = QStringLiteral("Hidden files and directories");

// Returns only the filter, so rejected text would yield null; callers here pass valid sizes.
OQFilterPtr sizeFilter(const QString& size, bool less, const QString& unit)
{
    return OQExclusionRule::sizeRule(size, less, unit).filter;
}

// An exclusion hidden-files filter with a chosen instance id, so tests can compare the bundle's
// own id with any other.
OQFilterPtr hiddenFilter(const QString& id)
{
    auto hidden = std::make_shared<OQHiddenFilesFilter>();
    hidden->setInstanceId(id);
    hidden->setName(hiddenName);
    hidden->setIsInclusion(false);
    return hidden;
}

// A filter of a kind no row edits, named after its id so it can be traced by name through lists
// and results.
OQFilterPtr withId(const QString& id)
{
    auto filter = std::make_shared<OQZerevUrevoFilter>();
    filter->setInstanceId(id);
    filter->setName(id);
    filter->setIsInclusion(false);
    return filter;
}

template <typename Widget> Widget* child(const OQExclusionViewController& row, const char* name)
{
    return row.view()->findChild<Widget*>(QString::fromLatin1(name));
}

QStringList namesOf(const OQFilterList& filters)
{
    QStringList names;
    for (const OQFilterPtr& filter : filters)
        names.append(filter->name());
    return names;
}

// Target that appends each close notification, the changed flag and the exclusion list, in order,
// so tests can count how often it was told and with what.
struct Recorder final : OQExclusionsTarget {
    QList<std::pair<bool, OQFilterList>> answers;
    void exclusionsFromBackupWillCloseWithChanges(bool changed, const OQFilterList& exclusions) override
    {
        answers.append({ changed, exclusions });
    }
};

} // namespace

TEST(OQExclusionRule, ASizeMustBeAWholeNumberOfZeroOrMore)
{
    // Each typed size and the text the filter keeps after trimming outer spaces; null means
    // rejection. Decimals, a leading plus and exponents are kept as typed. Units, a comma, a minus
    // sign, empty or blank text, inner spaces, infinity, NaN, an exponent out of range, hex and a
    // non-ASCII digit are refused.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        { " 10 ", "10" },
        { "2.5", "2.5" },
        { "+3", "+3" },
        { "1e3", "1e3" },
        { ".5", ".5" },
        { "0", "0" },
        { "10MB", nullptr },
        { "1,5", nullptr },
        { "-3", nullptr },
        { "", nullptr },
        { "   ", nullptr },
        { "1 0", nullptr },
        { "inf", nullptr },
        { "nan", nullptr },
        { "1e999", nullptr },
        { "0x10", nullptr },
        { "٣", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const OQExclusionRule::Result rule
            = OQExclusionRule::sizeRule(QString::fromUtf8(c.typed), true, QStringLiteral("MB"));
        if (!c.kept) {
            EXPECT_EQ(rule.filter, nullptr);
            // A rejected rule always carries a non-empty reason, which the row later shows.
            EXPECT_FALSE(rule.problem.isEmpty());
            continue;
        }
        ASSERT_NE(rule.filter, nullptr) << rule.problem.toStdString();
        const auto* size = dynamic_cast<const OQFileSizeFilter*>(rule.filter.get());
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->fileSize(), QString::fromLatin1(c.kept));
        EXPECT_TRUE(size->sizeIsLess());
        EXPECT_EQ(size->sizeUnit(), QStringLiteral("MB"));
        // A size rule is an exclusion that starts active, editable and visible.
        EXPECT_FALSE(size->isInclusion());
        EXPECT_TRUE(size->isActive());
        EXPECT_TRUE(size->isEditable());
        EXPECT_TRUE(size->isVisible());
    }
    const OQFilterPtr tenLess = sizeFilter(QStringLiteral(" 10 "), true, QStringLiteral("MB"));
    // The name joins the trimmed size and the unit with no space; when less is false it reads
    // "greater than".
    EXPECT_EQ(tenLess->name(), QStringLiteral("Size less than 10MB"));
    EXPECT_EQ(
        sizeFilter(QStringLiteral("5"), false, QStringLiteral("GB"))->name(), QStringLiteral("Size greater than 5GB"));
    // Two rules from the same values get different instance ids, so each call makes a new filter.
    EXPECT_NE(tenLess->instanceId(), sizeFilter(QStringLiteral("10"), true, QStringLiteral("MB"))->instanceId())
        << "a new filter each time";
}

TEST(OQExclusionRule, ExtensionsAreSeparatedByCommasAndNoneIsEmpty)
{
    // Text is split at commas and each piece trimmed; any empty piece rejects the whole text.
    // Pieces are stored as typed, while the name shows each as a pattern, so jpg becomes *.jpg,
    // .bak becomes *.bak and *.tmp stays.
    const struct {
        const char* typed;
        QStringList extensions;
        const char* name;
    } cases[] = {
        { "jpg, png", { QStringLiteral("jpg"), QStringLiteral("png") }, "*.jpg, *.png" },
        { " iso ", { QStringLiteral("iso") }, "*.iso" },
        { "*.tmp,.bak", { QStringLiteral("*.tmp"), QStringLiteral(".bak") }, "*.tmp, *.bak" },
        { "jpg,,png", {}, nullptr },
        { "jpg,", {}, nullptr },
        { ", jpg", {}, nullptr },
        { "", {}, nullptr },
        { " , ", {}, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const OQExclusionRule::Result rule = OQExclusionRule::extensionRule(QString::fromUtf8(c.typed));
        if (!c.name) {
            EXPECT_EQ(rule.filter, nullptr);
            EXPECT_FALSE(rule.problem.isEmpty());
            continue;
        }
        const auto* category = dynamic_cast<const OQFileCategoryFilter*>(rule.filter.get());
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->extensions(), c.extensions);
        EXPECT_EQ(category->name(), QString::fromLatin1(c.name));
        EXPECT_FALSE(category->isInclusion());
    }
}

TEST(OQExclusionViewController, ShowsAFilterAndReadsItBackAsANewOne)
{
    OQExclusionViewController row;
    auto* options = child<QStackedWidget>(row, "optionsTabView");
    EXPECT_EQ(options->currentWidget()->objectName(), OQExclusionViewController::SizePage) << "a new row";

    row.setFilter(sizeFilter(QStringLiteral("10"), true, QStringLiteral("KB")));
    EXPECT_EQ(options->currentWidget()->objectName(), OQExclusionViewController::SizePage);
    // The less-than choice is read through the pop-up's item data, not its index.
    EXPECT_EQ(child<QComboBox>(row, "sizeTypePopUp")->currentData().toInt(), OQExclusionViewController::LessThan);
    EXPECT_EQ(child<QLineEdit>(row, "sizeField")->text(), QStringLiteral("10"));
    EXPECT_EQ(child<QComboBox>(row, "sizeUnitPopUp")->currentText(), QStringLiteral("KB"));
    // filter() reads the fields back into a rule, which comes out with the same name as the one
    // set.
    const OQFilterPtr again = row.filter();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name(), QStringLiteral("Size less than 10KB"));

    row.setFilter(OQExclusionRule::extensionRule(QStringLiteral("iso,dmg")).filter);
    EXPECT_EQ(options->currentWidget()->objectName(), OQExclusionViewController::ExtensionPage);
    // The extensions are shown joined with a comma and a space, whatever separator was typed.
    EXPECT_EQ(child<QLineEdit>(row, "extensionsField")->text(), QStringLiteral("iso, dmg"));
    // Index 0 of the type pop-up is the size kind; changing it switches the options page.
    child<QComboBox>(row, "exclusionTypePopUp")->setCurrentIndex(0);
    EXPECT_EQ(options->currentWidget()->objectName(), OQExclusionViewController::SizePage) << "the type pop-up";

    // Text that makes no rule: no filter, and the row says why.
    child<QLineEdit>(row, "sizeField")->setText(QStringLiteral("ten"));
    // The problem text quotes what was typed; once the text is valid again, the label hides.
    EXPECT_EQ(row.filter(), nullptr);
    EXPECT_TRUE(row.problem().contains(QStringLiteral("ten")));
    EXPECT_FALSE(child<QLabel>(row, "problemLabel")->isHidden());
    child<QLineEdit>(row, "sizeField")->setText(QStringLiteral("10"));
    EXPECT_NE(row.filter(), nullptr);
    EXPECT_TRUE(child<QLabel>(row, "problemLabel")->isHidden());
}

TEST(OQExclusionViewController, AHiddenFilesRowShowsOnlyWhatItDoesAndGivesItsFilterBack)
{
    // Both the bundle's fixed id and an unrelated id are tried, so any hidden-files filter gets
    // the same row.
    for (const QString& id : { OQExclusionViewController::HiddenFilesInstanceId, QStringLiteral("OLDER-HIDDEN-ID") }) {
        SCOPED_TRACE(id.toStdString());
        OQExclusionViewController row;
        const OQFilterPtr hidden = hiddenFilter(id);
        row.setFilter(hidden);
        EXPECT_TRUE(child<QComboBox>(row, "exclusionTypePopUp")->isHidden());
        EXPECT_TRUE(child<QStackedWidget>(row, "optionsTabView")->isHidden());
        EXPECT_FALSE(child<QLabel>(row, "excludeHiddenLabel")->isHidden());
        // The hidden-files row hands back the very filter it was given, the same pointer, not a
        // rebuilt one.
        EXPECT_EQ(row.filter(), hidden);
    }
}

TEST(OQExclusionsController, ShowsARowForEachRuleItKnowsAndAddsAndRemovesRows)
{
    OQExclusionsController list;
    // Four filters in, three rows out: the filter named OTHER has no row, while the size,
    // hidden-files and extension filters each get one, kept in the given order.
    list.setSelectedExclusions({ sizeFilter(QStringLiteral("1"), false, QStringLiteral("GB")),
        withId(QStringLiteral("OTHER")), hiddenFilter(OQExclusionViewController::HiddenFilesInstanceId),
        OQExclusionRule::extensionRule(QStringLiteral("iso")).filter });
    EXPECT_EQ(list.rows().size(), 3u) << "a filter of another kind gets no row";
    EXPECT_EQ(list.exclusionsTable()->rowCount(), 3);
    std::optional<OQFilterList> exclusions = list.selectedExclusions();
    ASSERT_TRUE(exclusions);
    EXPECT_EQ(namesOf(*exclusions),
        (QStringList { QStringLiteral("Size greater than 1GB"), hiddenName, QStringLiteral("*.iso") }));

    list.addNewExclusion();
    EXPECT_EQ(list.rows().size(), 4u);
    // The whole result is empty while any row makes no rule, rather than leaving out just that
    // row.
    EXPECT_FALSE(list.selectedExclusions()) << "an empty new row makes no rule";
    list.removeSelectedExclusion();
    EXPECT_EQ(list.rows().size(), 3u);
    // Removal acts on the table's selection; with it cleared, nothing is removed.
    list.exclusionsTable()->clearSelection();
    list.removeSelectedExclusion();
    EXPECT_EQ(list.rows().size(), 3u) << "nothing without a selection";
    // Column 1 of each row holds a remove button; clicking row 0's drops the size rule and keeps
    // the other two in order.
    auto* remove = qobject_cast<QAbstractButton*>(list.exclusionsTable()->cellWidget(0, 1));
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_EQ(list.rows().size(), 2u);
    EXPECT_EQ(namesOf(*list.selectedExclusions()), (QStringList { hiddenName, QStringLiteral("*.iso") }));
}

class ExclusionsPanelFixture : public ::testing::Test {
protected:
    // Opens the panel over the fixture's parent, reporting to the Recorder; the QPointer lets
    // tests see when the panel deletes itself.
    QPointer<OQExclusionsPanelController> open(const OQFilterList& exclusions)
    {
        return OQExclusionsPanelController::itemsToBackupUsingExclusions(exclusions, &parent, &target);
    }
    void done(OQExclusionsPanelController* panel)
    {
        panel->window()->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
    }
    QWidget parent;
    Recorder target;
    // A real temporary folder gives the directory filter a path that exists.
    QTemporaryDir folder;
};

TEST_F(ExclusionsPanelFixture, ThePanelKeepsWhatItDoesNotShowAndAddsTheHiddenFilesRule)
{
    parent.show();
    auto excludedFolder = std::make_shared<OQDirectoryFilter>();
    excludedFolder->setInstanceId(QStringLiteral("FOLDER"));
    excludedFolder->setDirectory(folder.path());
    excludedFolder->setIsInclusion(false);
    // withId names this filter after its id, so the set-aside filter shows up in results under
    // that id.
    const OQFilterPtr setAside = withId(OQExclusionsPanelController::SetAsideInstanceId);
    // Each case gives filters, the rows the panel should show, and what the target gets back:
    // directories by path, others by name. Without the bundle's hidden-files rule, a hidden-files
    // row comes first; the set-aside filter and the folder are kept without rows, and the unknown
    // filter is dropped. With that rule, it gets no row and returns after the shown rules.
    const struct {
        const char* name;
        OQFilterList given;
        QStringList rows;
        QStringList result;
    } cases[] = {
        { "nothing given", {}, {}, {} },
        { "a plan without the hidden-files rule",
            { sizeFilter(QStringLiteral("10"), false, QStringLiteral("MB")), setAside, excludedFolder,
                withId(QStringLiteral("UNKNOWN")) },
            { hiddenName, QStringLiteral("Size greater than 10MB") },
            { OQExclusionsPanelController::SetAsideInstanceId, hiddenName, QStringLiteral("Size greater than 10MB"),
                folder.path() } },
        { "a plan with the bundle's hidden-files rule",
            { hiddenFilter(OQExclusionViewController::HiddenFilesInstanceId),
                OQExclusionRule::extensionRule(QStringLiteral("iso")).filter },
            { QStringLiteral("*.iso") }, { QStringLiteral("*.iso"), hiddenName } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.answers.clear();
        QPointer<OQExclusionsPanelController> panel = open(c.given);
        // With a parent window, the panel opens as a sheet.
        ASSERT_TRUE(panel->isSheet());
        QStringList rows;
        for (const auto& row : panel->exclusionsController()->rows())
            rows.append(row->filter()->name());
        EXPECT_EQ(rows, c.rows);
        done(panel);
        ASSERT_EQ(target.answers.size(), 1);
        // Done reports changed even when nothing was edited, as in the empty case.
        EXPECT_TRUE(target.answers[0].first);
        QStringList result;
        for (const OQFilterPtr& filter : target.answers[0].second) {
            EXPECT_FALSE(filter->isInclusion());
            result.append(filter->classId() == OQDirectoryFilter::FilterClassId ? filter->directory() : filter->name());
        }
        EXPECT_EQ(result, c.result);
        // The panel deletes itself after closing, so the guarded pointer goes null within the
        // wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
    }
}

TEST_F(ExclusionsPanelFixture, AnIncorrectRuleKeepsThePanelOpenAndTheTargetUntold)
{
    parent.show();
    QPointer<OQExclusionsPanelController> panel
        = open({ sizeFilter(QStringLiteral("10"), false, QStringLiteral("MB")) });
    auto* tabs = panel->tabView();
    // The add button shows only while tab 0, the rules tab, is current.
    auto* add = panel->window()->findChild<QPushButton*>(QStringLiteral("addExclusionButton"));
    EXPECT_TRUE(add->isVisible());
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(add->isVisible()) << "only on the rules tab";
    tabs->setCurrentIndex(0);
    add->click();
    const auto& rows = panel->exclusionsController()->rows();
    // The hidden-files row and the size rule come first, so the added row is at index 2.
    ASSERT_EQ(rows.size(), 3u);
    // Index 1 switches the new row to extensions, and the trailing comma makes its rule invalid.
    rows[2]->view()->findChild<QComboBox*>(QStringLiteral("exclusionTypePopUp"))->setCurrentIndex(1);
    rows[2]->view()->findChild<QLineEdit*>(QStringLiteral("extensionsField"))->setText(QStringLiteral("jpg,"));
    {
        // Alerts raised while this responder lives are collected in it, and it is scoped to this
        // block.
        OQAlertResponder alerts;
        // Another tab is made current first, to check that the failure brings the rules tab back.
        tabs->setCurrentIndex(1);
        done(panel);
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("Incorrect exclusion"));
        EXPECT_EQ(alerts.alerts()[0].informativeText, QStringLiteral("You entered incorrect values for exclusions."));
        // While any row is invalid, done neither tells the target nor closes the panel.
        EXPECT_TRUE(target.answers.isEmpty());
        EXPECT_EQ(tabs->currentIndex(), 0) << "the rules are shown";
        EXPECT_FALSE(rows[2]->problem().isEmpty());
    }
    rows[2]->view()->findChild<QLineEdit*>(QStringLiteral("extensionsField"))->setText(QStringLiteral("jpg"));
    // Once the row is valid, done reports the hidden rule, the size rule and then the new
    // extension rule, in row order.
    done(panel);
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_EQ(namesOf(target.answers[0].second),
        (QStringList { hiddenName, QStringLiteral("Size greater than 10MB"), QStringLiteral("*.jpg") }));
}

TEST_F(ExclusionsPanelFixture, CancelGivesNothingAndATargetIsNeeded)
{
    QPointer<OQExclusionsPanelController> panel
        = OQExclusionsPanelController::itemsToBackupUsingExclusions({}, nullptr, &target);
    EXPECT_FALSE(panel->isSheet()) << "without a window, a window of its own";
    // Escape cancels: the target is told once, with changed false and an empty list.
    QTest::keyClick(panel->window(), Qt::Key_Escape);
    ASSERT_EQ(target.answers.size(), 1);
    EXPECT_FALSE(target.answers[0].first);
    EXPECT_TRUE(target.answers[0].second.isEmpty());
    // Opening without a target throws OQException.
    EXPECT_THROW(OQExclusionsPanelController::itemsToBackupUsingExclusions({}, nullptr, nullptr), OQException);
}
