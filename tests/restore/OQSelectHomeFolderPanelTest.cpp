/*
 * Checks the home-folder picker made by selectHomeFoldersPanelWithFolders, both as its own window
 * (no parent) and as a sheet over a shown parent. The tests find the table and buttons by object
 * name under the panel's window, click them with QTest and read what RecordingTarget was told. A
 * QPointer follows each panel, so a case can wait until the panel has deleted itself after
 * answering or closing.
 */
#include "restore/OQSelectHomeFolderPanel.h"

#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Keeps every answer in order. An empty list means no call was made, which differs from a call
// that passed a null string.
class RecordingTarget final : public OQSelectHomeFolderPanelTarget {
public:
    void selectHomeFolderPanelClosedWithFolder(const QString& folder) override { answers.append(folder); }
    QStringList answers;
};

// Found by object name under the panel's window; null when absent, which the caller asserts
// against.
QTableView* tableOf(OQSelectHomeFolderPanel* panel)
{
    return panel->window()->findChild<QTableView*>(QStringLiteral("homeFoldersTableView"));
}

QPushButton* buttonOf(OQSelectHomeFolderPanel* panel, const char* name)
{
    return panel->window()->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Clicks the centre of column 1, the name, rather than the radio in column 0, so choosing a row
// must not need a click on the radio itself.
void clickRow(QTableView* table, int row)
{
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

// One flag per row, true only where column 0 reports Qt::Checked.
QList<bool> radioStates(QTableView* table)
{
    QList<bool> states;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        states.append(table->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked);
    return states;
}

} // namespace

// The first folder starts chosen; a click chooses another (one radio on at a time); Select answers the
// chosen name, Cancel none, and closing the window answers nothing. Each ends the panel.
TEST(OQSelectHomeFolderPanelTest, answersTheChosenFolderOrNone)
{
    struct Case {
        const char* label;
        QStringList folders;
        std::optional<int> clickedRow;
        // button names the button to click, looked up by object name.
        const char* button; // nullptr: the window is closed
        // The exact list of answers expected, compared after the click or close.
        QStringList answers;
    };
    // Cancel expects one null-string answer, while closing the window expects none. An empty list
    // answers a null string even on Select, since no row can be chosen.
    const QStringList users { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol") };
    const Case cases[] = {
        { "select the first by default", users, std::nullopt, "selectButton", { QStringLiteral("alice") } },
        { "select a clicked folder", users, 2, "selectButton", { QStringLiteral("carol") } },
        { "cancel", users, 1, "cancelButton", { QString() } },
        { "close the window", users, 1, nullptr, {} },
        { "select in an empty list", {}, std::nullopt, "selectButton", { QString() } },
    };
    for (const Case& testCase : cases) {
        // Every case runs twice, once as a window and once as a sheet.
        for (const bool asSheet : { false, true }) {
            SCOPED_TRACE(testing::Message() << testCase.label << (asSheet ? ", sheet" : ", window"));
            // A fresh shown parent for each run, destroyed at the end of the iteration.
            QWidget parent;
            parent.show();
            RecordingTarget target;
            QPointer<OQSelectHomeFolderPanel> panel = OQSelectHomeFolderPanel::selectHomeFoldersPanelWithFolders(
                testCase.folders, asSheet ? &parent : nullptr, &target);
            ASSERT_TRUE(panel->window()->isVisible());
            EXPECT_EQ(panel->isSheet(), asSheet);
            QTableView* table = tableOf(panel);
            ASSERT_TRUE(table);
            // The first row starts chosen, or -1 when there are no folders.
            EXPECT_EQ(panel->selectedFolderIndex(), testCase.folders.isEmpty() ? -1 : 0);

            if (testCase.clickedRow) {
                clickRow(table, *testCase.clickedRow);
                EXPECT_EQ(panel->selectedFolderIndex(), *testCase.clickedRow);
                // Exactly one radio is on, the clicked row's.
                QList<bool> expected(testCase.folders.size(), false);
                expected[*testCase.clickedRow] = true;
                EXPECT_EQ(radioStates(table), expected);
            }
            if (testCase.button)
                QTest::mouseClick(buttonOf(panel, testCase.button), Qt::LeftButton);
            else
                panel->window()->close();

            EXPECT_EQ(target.answers, testCase.answers);
            // qWaitFor turns the event loop, so the panel's deferred deletion can run and the
            // QPointer becomes null.
            EXPECT_TRUE(QTest::qWaitFor([&panel] { return panel.isNull(); }));
        }
    }
}

TEST(OQSelectHomeFolderPanelTest, showsEveryNameWithAFolderIcon)
{
    RecordingTarget target;
    QPointer<OQSelectHomeFolderPanel> panel = OQSelectHomeFolderPanel::selectHomeFoldersPanelWithFolders(
        { QStringLiteral("alice"), QStringLiteral("a-very-long-home-folder-name-that-is-cut-in-the-middle") }, nullptr,
        &target);
    QTableView* table = tableOf(panel);
    ASSERT_EQ(table->model()->rowCount(), 2);
    const QModelIndex name = table->model()->index(1, 1);
    // The full name stays in the model; only the view shortens it, in the middle.
    EXPECT_EQ(name.data().toString(), QStringLiteral("a-very-long-home-folder-name-that-is-cut-in-the-middle"));
    EXPECT_FALSE(name.data(Qt::DecorationRole).value<QImage>().isNull());
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(radioStates(table), (QList<bool> { true, false }));
    // Calling onCancel directly also ends the panel.
    panel->onCancel();
    EXPECT_TRUE(QTest::qWaitFor([&panel] { return panel.isNull(); }));
}
