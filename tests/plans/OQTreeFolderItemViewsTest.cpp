/*
 * Exercises the folder-tree model, the check-box outline view, the row cell and the pull-down menu
 * button through Qt's test tools. ViewFixture builds a small tree of items with shared pointers
 * and hands its two roots to the model. OutlineFixture attaches that model and a cell delegate to
 * an outline view, then expands and shows it so simulated clicks land on real rows. Model tests
 * change checks through setData and read the results back from both the items and the dataChanged
 * signals. View tests click at pixel offsets from the column edge, and the cell tests call layout
 * and paint directly on offscreen canvases.
 */
#include "plans/OQCheckOutlineView.h"
#include "plans/OQMenuButton.h"
#include "plans/OQTreeFolderItem.h"
#include "plans/OQTreeFolderItemCell.h"
#include "plans/OQTreeFolderItemModel.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two roots; the first holds a folder (with a file) and two files.
class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        users = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/Users"), nullptr);
        library = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/Library"), nullptr);
        documents = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("Documents"), users.get());
        report = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("report.txt"), documents.get());
        notes = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("notes.txt"), users.get());
        todo = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("todo.txt"), users.get());
        users->setChildren({ documents });
        users->setFilesInFolder({ notes, todo });
        documents->setFilesInFolder({ report });
        // The roots go to the model only after the tree is complete; library gets no children or
        // files, which gives the tests a root with no rows.
        model.setRootItems({ users, library });
    }

    // The fixture keeps a shared pointer to every item so tests can compare them with the raw
    // pointers the model returns from itemForIndex and the item role.
    OQTreeFolderItemPtr users, library, documents, report, notes, todo;
    OQTreeFolderItemModel model;
};

TEST_F(ViewFixture, ModelListsChildrenThenFilesAndPassesTheTester)
{
    // With Fatal reporting, the tester aborts the test on the first breach of QAbstractItemModel's
    // rules for parents, row counts and index consistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex usersIndex = model.index(0, 0);
    EXPECT_EQ(usersIndex.data().toString(), QStringLiteral("/Users"));
    // The three rows under /Users are one child folder followed by two files, so files are model
    // rows as well.
    ASSERT_EQ(model.rowCount(usersIndex), 3);
    EXPECT_EQ(model.index(0, 0, usersIndex).data().toString(), QStringLiteral("Documents"));
    EXPECT_EQ(model.index(2, 0, usersIndex).data().toString(), QStringLiteral("todo.txt"));
    // report.txt sits two levels down, under Documents under /Users; indexForItem must return the
    // same index that navigation from the root reaches.
    const QModelIndex reportIndex = model.index(0, 0, model.index(0, 0, usersIndex));
    EXPECT_EQ(model.itemForIndex(reportIndex), report.get());
    EXPECT_EQ(model.indexForItem(report.get()), reportIndex);
    EXPECT_EQ(reportIndex.parent().parent(), usersIndex);
    EXPECT_EQ(reportIndex.data(OQTreeFolderItemCell::TreeFolderItemRole).value<OQTreeFolderItem*>(), report.get());
    EXPECT_TRUE(model.flags(reportIndex) & Qt::ItemIsUserCheckable);
    // library was given neither children nor files, so the model reports no children for it.
    EXPECT_FALSE(model.hasChildren(model.index(1, 0)));
}

TEST_F(ViewFixture, CheckingThroughTheModelFollowsTheTreeRulesAndReportsEveryTouchedRow)
{
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex reportIndex = model.indexForItem(report.get());

    // Checking the leaf report.txt spreads upward to Documents and /Users but leaves the sibling
    // file notes.txt alone; each touched row, including the ancestors, must show up in a
    // dataChanged signal.
    ASSERT_TRUE(model.setData(reportIndex, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(documents->isSelected());
    EXPECT_TRUE(users->isSelected());
    EXPECT_FALSE(notes->isSelected());
    EXPECT_EQ(model.indexForItem(users.get()).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    QList<QModelIndex> reported;
    // Argument 0 of each recorded signal is the top-left index of the changed range.
    for (const QList<QVariant>& signal : changed)
        reported << signal.at(0).toModelIndex();
    EXPECT_TRUE(reported.contains(reportIndex));
    EXPECT_TRUE(reported.contains(model.indexForItem(documents.get())));
    EXPECT_TRUE(reported.contains(model.indexForItem(users.get())));

    changed.clear();
    // Unchecking the root clears its whole subtree, down to report.txt two levels below.
    ASSERT_TRUE(model.setData(model.indexForItem(users.get()), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(report->isSelected());
    // The subtree is reported range by range: the three rows under /Users, the file under Documents.
    bool usersRange = false, documentsRange = false;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex from = signal.at(0).toModelIndex(), to = signal.at(1).toModelIndex();
        usersRange |= from == model.index(0, 0, model.indexForItem(users.get())) && to.row() == 2;
        documentsRange |= from == reportIndex && to == reportIndex;
    }
    EXPECT_TRUE(usersRange);
    EXPECT_TRUE(documentsRange);
    // Only the check-state role is writable; an attempt to edit the title is refused.
    EXPECT_FALSE(model.setData(reportIndex, QStringLiteral("title"), Qt::EditRole));
}

class OutlineFixture : public ViewFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so the model already holds the tree when the view attaches to
        // it.
        ViewFixture::SetUp();
        view.setModel(&model);
        view.setItemDelegate(&cell);
        // An indentation of 20 pixels sets every offset the click tests aim at; changing it moves
        // each row's check-box zone.
        view.setIndentation(20);
        view.resize(400, 300);
        // expandAll makes the nested rows visible, so visualRect gives real rectangles for them,
        // and waiting for exposure ensures that clicks reach a shown window.
        view.expandAll();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // A point on the row of item, x pixels from the column's left edge.
    QPoint pointOnRow(const OQTreeFolderItem* item, int x) const
    {
        // visualRect is in viewport coordinates, so the x offset is added to the column's viewport
        // position rather than to zero.
        const QRect row = view.visualRect(model.indexForItem(item));
        return QPoint(view.columnViewportPosition(0) + x, row.center().y());
    }

    OQCheckOutlineView view;
    OQTreeFolderItemCell cell;
};

TEST_F(OutlineFixture, AClickInTheCheckBoxZoneTogglesAndSelectsTheRow)
{
    // /Users is at level 0: its zone lies between 20 and 40 pixels; Documents at level 1, between 40 and 60.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOnRow(users.get(), 30));
    // x 30 on /Users falls inside its zone, so the click both checks the row with its subtree and
    // makes it the view's only selected row.
    EXPECT_TRUE(users->isSelected());
    EXPECT_TRUE(report->isSelected()) << "checked with its subtree";
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList { model.indexForItem(users.get()) });

    // x 45 on Documents is inside its level-1 zone, so Documents is unchecked together with
    // report.txt, and the row selection moves to it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOnRow(documents.get(), 45));
    EXPECT_FALSE(documents->isSelected());
    EXPECT_FALSE(report->isSelected());
    EXPECT_TRUE(users->isSelected()) << "its files are still checked";
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList { model.indexForItem(documents.get()) });
}

TEST_F(OutlineFixture, AClickBesideTheZoneSelectsWithoutToggling)
{
    // x 50 is past the zone of /Users, so only the row selection changes and the check stays off.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOnRow(users.get(), 50));
    EXPECT_FALSE(users->isSelected());
    EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList { model.indexForItem(users.get()) });

    // One indentation left of the zone is the disclosure area: handled as usual.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOnRow(documents.get(), 30));
    EXPECT_FALSE(documents->isSelected());
    // expandAll had opened Documents, so this click in its disclosure area collapses it instead of
    // touching its check.
    EXPECT_FALSE(view.isExpanded(model.indexForItem(documents.get()))) << "the click collapsed the row";
}

TEST_F(OutlineFixture, ADoubleClickSendsTheDoubleAction)
{
    QSignalSpy doubleAction(&view, &OQCheckOutlineView::doubleAction);
    // x 80 on library is clear of its check-box zone; the double click emits doubleAction exactly
    // once with the view as argument and leaves the check unchanged.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, pointOnRow(library.get(), 80));
    ASSERT_EQ(doubleAction.count(), 1);
    EXPECT_EQ(doubleAction.at(0).at(0).value<OQCheckOutlineView*>(), &view);
    EXPECT_FALSE(library->isSelected());
}

TEST(OQTreeFolderItemCell, LaysOutCheckBoxIconAndTitle)
{
    auto item = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("/Users"), nullptr);
    OQTreeFolderItemModel model;
    model.setRootItems({ item });
    const QModelIndex index = model.index(0, 0);
    OQTreeFolderItemCell cell;
    const QRect frame(100, 10, 200, 20); // the 16-pixel line starts at y 12

    OQTreeFolderItemCell::Layout layout = cell.layoutForRow(frame, index);
    // With a 20-pixel frame at y 10, the 16-pixel line starts at 10 + (20 − 16) / 2 = 12, and the
    // check box fills the first 16 pixels from x 100.
    EXPECT_EQ(layout.checkBox, QRect(100, 12, 16, 16));
    EXPECT_TRUE(layout.icon.isNull());
    // With no image, the title starts 3 pixels past the check box: 100 + 16 + 3 = 119.
    EXPECT_EQ(layout.titleLeft, 119) << "never over the check box";

    item->setImageForItem(QImage(16, 16, QImage::Format_ARGB32));
    layout = cell.layoutForRow(frame, index);
    EXPECT_EQ(layout.icon, QRect(119, 12, 16, 16)) << "3 pixels right of the check box";
    EXPECT_EQ(layout.titleLeft, 139);

    item->setImageForItem(QImage(32, 32, QImage::Format_ARGB32));
    layout = cell.layoutForRow(frame, index);
    // A 32-pixel image is centred on the line, so its top is at 12 − (32 − 16) / 2 = 4, and the
    // title begins at 155.
    EXPECT_EQ(layout.icon, QRect(119, 4, 32, 32)) << "centred on the 16-pixel line";
    EXPECT_EQ(layout.titleLeft, 155);

    cell.setIsOnlyTextCell(true);
    layout = cell.layoutForRow(frame, index);
    EXPECT_TRUE(layout.checkBox.isNull());
    // Without a check box, the icon starts 3 pixels into the frame at x 103, keeping the same top
    // of 4.
    EXPECT_EQ(layout.icon.topLeft(), QPoint(103, 4));
    EXPECT_EQ(layout.titleLeft, 135);
    item->setImageForItem(QImage());
    // With neither check box nor image, the title takes the icon's place at x 103.
    EXPECT_EQ(cell.layoutForRow(frame, index).titleLeft, 103);
}

TEST(OQTreeFolderItemCell, ARadioCellDrawsItsAlternateImageWhenChecked)
{
    auto item = OQTreeFolderItem::treeFolderItemWithPath(QStringLiteral("latest backup"), nullptr);
    OQTreeFolderItemModel model;
    model.setRootItems({ item });
    QImage off(16, 16, QImage::Format_ARGB32), on(16, 16, QImage::Format_ARGB32);
    off.fill(Qt::red);
    on.fill(Qt::green);
    OQTreeFolderItemCell cell;
    // In radio mode the cell draws the off image while the item is unchecked and the on image once
    // it is checked; the two solid fills make the drawn image identifiable from one pixel.
    cell.changeToRadioButtonWithImage(off, on);

    const auto draw = [&] {
        QImage canvas(100, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.rect = canvas.rect();
        option.state = QStyle::State_Enabled;
        cell.paint(&painter, option, model.index(0, 0));
        // Point (8, 10) lies inside the 16-pixel image at the left of the 20-pixel-high canvas.
        return canvas.pixel(8, 10);
    };
    EXPECT_EQ(draw(), QColor(Qt::red).rgb());
    item->setIsSelected(true);
    EXPECT_EQ(draw(), QColor(Qt::green).rgb());
}

TEST(OQMenuButton, AClickPullsDownTheMenuWithoutItsTitleItem)
{
    QWidget window;
    window.resize(300, 200);
    OQMenuButton button(QStringLiteral("Restore"), &window);
    button.setGeometry(50, 40, 100, 30);
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Restore"));
    QAction* original = menu.addAction(QStringLiteral("To original location"));
    // The menu's first action repeats the button title; the test expects the button to hide that
    // action when it pulls the menu down.
    button.setPullDownMenu(&menu);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
    // The menu opens, in global coordinates, 3 pixels left of the button and 3 pixels below its
    // bottom edge.
    EXPECT_EQ(menu.pos(), button.mapToGlobal(QPoint(-3, button.height() + 3)));
    EXPECT_FALSE(menu.actions().first()->isVisible());
    EXPECT_TRUE(original->isVisible());
    menu.close();
}

} // namespace
