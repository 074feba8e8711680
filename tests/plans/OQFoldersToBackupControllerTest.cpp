/*
 * Tests the folders-to-back-up tab by building a small folder tree in a temporary directory,
 * opening the controller's view and driving its column browser with simulated mouse clicks. SetUp
 * makes the tree and then fetches the controller, its view, the browser child named
 * "selectedFoldersBrowser" and the browser's model, in that order. Tests that need listed rows
 * call showTree first, because the file system model fills in asynchronously. Helpers read row
 * names, find the column rooted at a folder, click rows, and compare a row's decoration pixmap
 * with the model's check mark image to tell selected folders from unselected ones.
 */
#include "plans/OQFoldersToBackupController.h"

#include "kit/core/OQDirectoryFilter.h"
#include "plans/OQFoldersBrowser.h"
#include "plans/OQFoldersBrowserModel.h"

#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A folder tree with files and a hidden folder among the folders:
// tree/Alpha/Inner, tree/Beta, tree/Gamma, tree/.cache, tree/notes.txt, tree/Alpha/readme.txt
class FoldersTabFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QTemporaryDir creates its directory on construction, and isValid is false if that
        // failed; every path below depends on it.
        ASSERT_TRUE(tree.isValid());
        const QDir root(tree.path());
        // mkpath also creates missing parents, so "Alpha/Inner" makes Alpha too; ".cache" is the
        // hidden folder that must stay out of the listing.
        for (const char* folder : { "Alpha/Inner", "Beta", "Gamma", ".cache" })
            ASSERT_TRUE(root.mkpath(QString::fromLatin1(folder)));
        for (const char* file : { "notes.txt", "Alpha/readme.txt" }) {
            // Opening with WriteOnly creates an empty file, and the QFile closes it at the end of
            // each iteration; these files exist only so the tests can show that files are never
            // listed.
            QFile text(root.filePath(QString::fromLatin1(file)));
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        }
        controller = OQFoldersToBackupController::foldersToBackupController();
        ASSERT_TRUE(controller);
        view = controller->foldersToBackupView();
        ASSERT_TRUE(view);
        // The view is sized and shown so that the columns lay out and visualRect returns real
        // rectangles to click on.
        view->resize(800, 400);
        view->show();
        // The browser is looked up by object name, so every test here depends on that name in the
        // view.
        browser = view->findChild<OQFoldersBrowser*>(QStringLiteral("selectedFoldersBrowser"));
        ASSERT_TRUE(browser);
        // qobject_cast gives null when the browser's model is of another class, which the next
        // assertion catches.
        model = qobject_cast<OQFoldersBrowserModel*>(browser->model());
        ASSERT_TRUE(model);
    }

    // Joins with '/', so path("Alpha/Inner") gives "<tree>/Alpha/Inner", the same form that
    // model->index(path) is looked up with.
    QString path(const QString& below) const { return tree.path() + u'/' + below; }

    // Opens the tree in the browser and waits until the file system model has listed it.
    void showTree()
    {
        // The spy is created before showFolder so that a directoryLoaded emitted during that call
        // is still recorded.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        browser->showFolder(tree.path());
        // qWaitFor runs the event loop until the lambda is true or it times out; every recorded
        // emission is scanned, because other folders may load first and only the tree's own path
        // counts.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (const QList<QVariant>& arguments : std::as_const(loaded)) {
                if (arguments.at(0).toString() == tree.path())
                    return true;
            }
            return false;
        }));
    }

    // Names come back in model row order, so comparing this list also checks the sort; rowCount is
    // read again on each pass.
    QStringList folderNames(const QString& folder) const
    {
        const QModelIndex parent = model->index(folder);
        QStringList names;
        for (int row = 0; row < model->rowCount(parent); ++row)
            names.append(model->index(row, 0, parent).data().toString());
        return names;
    }

    // Returns nullptr while no column is rooted at that folder yet, so callers either assert on
    // the result or wait for it.
    QListView* columnShowing(const QString& folder) const
    {
        const QModelIndex root = model->index(folder);
        for (QListView* column : browser->findChildren<QListView*>()) {
            if (column->rootIndex() == root)
                return column;
        }
        return nullptr;
    }

    void click(QListView* column, const QString& folder, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An empty rectangle means the row is not laid out in this column, so the helper fails
        // with the folder's path instead of clicking on nothing; the ASSERT returns only from this
        // helper.
        const QRect rect = column->visualRect(model->index(folder));
        ASSERT_FALSE(rect.isEmpty()) << folder.toStdString();
        QTest::mouseClick(column->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    QImage rowImage(const QString& folder) const
    {
        // The pixmap's device-independent size must be the model's fixed image size; the image is
        // converted to ARGB32 so that imagesMatch reads plain ARGB values.
        const QPixmap image = model->index(folder).data(Qt::DecorationRole).value<QPixmap>();
        EXPECT_EQ(image.deviceIndependentSize().toSize(),
            QSize(OQFoldersBrowserModel::FolderImageWidth, OQFoldersBrowserModel::FolderImageHeight));
        return image.toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // Equal up to the rounding of drawing one image onto another.
    static bool imagesMatch(const QImage& first, const QImage& second)
    {
        if (first.size() != second.size())
            return false;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                const QRgb a = first.pixel(x, y);
                const QRgb b = second.pixel(x, y);
                // Each channel may differ by at most 2: an alpha of 255 against 253 passes, and
                // 255 against 252 fails.
                if (std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2
                    || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2)
                    return false;
            }
        }
        return true;
    }

    // The row image: the check mark, or nothing, at its place, and a folder icon in every case.
    bool showsCheckMark(const QString& folder, bool checked) const
    {
        // The expected check mark area is fully transparent when unchecked and is the model's
        // checkedImage when checked; it is compared with the same rectangle cut from the row
        // image.
        const QImage image = rowImage(folder);
        QImage checkMark(OQFoldersBrowserModel::checkMarkRect().size(), QImage::Format_ARGB32);
        checkMark.fill(Qt::transparent);
        if (checked)
            checkMark = model->checkedImage().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage icon = image.copy(OQFoldersBrowserModel::folderIconRect());
        QImage noIcon(icon.size(), QImage::Format_ARGB32);
        noIcon.fill(Qt::transparent);
        // The icon area must not be fully transparent, so a row that has lost its folder icon
        // fails even when its check mark area is right.
        EXPECT_FALSE(imagesMatch(icon, noIcon)) << folder.toStdString();
        return imagesMatch(image.copy(OQFoldersBrowserModel::checkMarkRect()), checkMark);
    }
    bool showsCheckMark(const QString& folder) const { return showsCheckMark(folder, true); }
    bool showsNoCheckMark(const QString& folder) const { return showsCheckMark(folder, false); }

    // The filter's name is set to its directory; exclusions default to none.
    static OQFilterPtr directoryFilter(const QString& directory, const QStringList& exclusions = {})
    {
        auto filter = std::make_shared<OQDirectoryFilter>();
        filter->setDirectory(directory);
        filter->setName(directory);
        filter->setExcludedDirectories(exclusions);
        return filter;
    }

    // Keeps the filters' order, so tests compare the exact order in which the controller returns
    // them.
    static QStringList directoriesOf(const OQFilterList& filters)
    {
        QStringList directories;
        for (const OQFilterPtr& filter : filters)
            directories.append(filter->directory());
        return directories;
    }

    QTemporaryDir tree;
    // Declared after tree, so the controller is destroyed before the temporary tree is removed
    // from disk.
    std::unique_ptr<OQFoldersToBackupController> controller;
    // Plain pointers that the fixture never deletes; only the last test deletes view itself.
    QWidget* view = nullptr;
    OQFoldersBrowser* browser = nullptr;
    OQFoldersBrowserModel* model = nullptr;
};

TEST_F(FoldersTabFixture, TheBrowserListsVisibleFoldersOnlyInColumnsOfFixedWidth)
{
    showTree();
    // The model sorts a folder a moment after listing it; files would never leave the list.
    const QStringList folders { QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma") };
    // Waits until the names are exactly Alpha, Beta and Gamma, so ".cache" and both text files
    // must be absent; on failure it prints the names that were seen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return folderNames(tree.path()) == folders; }))
        << folderNames(tree.path()).join(QStringLiteral(", ")).toStdString();
    const QList<QListView*> columns = browser->findChildren<QListView*>();
    // Once the tree is shown there must be at least two columns, and each must have the browser's
    // fixed width.
    ASSERT_GE(columns.size(), 2);
    for (const QListView* column : columns)
        EXPECT_EQ(column->width(), OQFoldersBrowser::ColumnWidth);
    ASSERT_TRUE(columnShowing(tree.path()));
}

TEST_F(FoldersTabFixture, OpeningAtAFolderHighlightsNothingSoNothingIsSelected)
{
    showTree();
    // Showing a folder must not highlight it, so reading the selection afterwards yields nothing.
    EXPECT_TRUE(browser->highlightedPaths().isEmpty());
    EXPECT_TRUE(controller->selectedFolders().isEmpty());
}

TEST_F(FoldersTabFixture, SeveralHighlightedFoldersAreAllSelectedWhenTheListIsRead)
{
    showTree();
    QListView* column = columnShowing(tree.path());
    ASSERT_TRUE(column);
    click(column, path(QStringLiteral("Alpha")));
    // A plain click followed by a Control-click leaves both rows highlighted, in the order Alpha
    // then Gamma.
    click(column, path(QStringLiteral("Gamma")), Qt::ControlModifier);
    EXPECT_EQ(
        browser->highlightedPaths(), (QStringList { path(QStringLiteral("Alpha")), path(QStringLiteral("Gamma")) }));
    // Highlighting alone does not select: Alpha has no check mark until selectedFolders is read.
    EXPECT_TRUE(showsNoCheckMark(path(QStringLiteral("Alpha"))));

    // Reading the list turns the highlighted folders into filters and marks them, while Beta stays
    // unmarked.
    const OQFilterList selected = controller->selectedFolders();
    EXPECT_EQ(directoriesOf(selected), (QStringList { path(QStringLiteral("Alpha")), path(QStringLiteral("Gamma")) }));
    EXPECT_TRUE(showsCheckMark(path(QStringLiteral("Alpha"))));
    EXPECT_TRUE(showsCheckMark(path(QStringLiteral("Gamma"))));
    EXPECT_TRUE(showsNoCheckMark(path(QStringLiteral("Beta"))));
    // Reading again adds nothing: the highlighted folders are selected already.
    EXPECT_EQ(controller->selectedFolders(), selected);
}

TEST_F(FoldersTabFixture, FoldersSelectedByTheGivenFiltersCarryTheCheckMark)
{
    showTree();
    // The filter selects Alpha but excludes Alpha/Inner, so Inner shows no mark under its marked
    // parent, and the tree root above Alpha shows none either.
    controller->setSelectedFolders(
        { directoryFilter(path(QStringLiteral("Alpha")), { path(QStringLiteral("Alpha/Inner")) }) });
    EXPECT_TRUE(showsCheckMark(path(QStringLiteral("Alpha"))));
    EXPECT_TRUE(showsNoCheckMark(path(QStringLiteral("Alpha/Inner"))));
    EXPECT_TRUE(showsNoCheckMark(path(QStringLiteral("Beta"))));
    EXPECT_TRUE(showsNoCheckMark(tree.path()));
}

TEST_F(FoldersTabFixture, HighlightingAnExcludedFolderChangesTheTabsCopyNotTheGivenFilter)
{
    showTree();
    const OQFilterPtr given = directoryFilter(path(QStringLiteral("Alpha")), { path(QStringLiteral("Alpha/Inner")) });
    controller->setSelectedFolders({ given });
    // As a user does it: a click on Alpha opens its column, where Inner is clicked next.
    click(columnShowing(tree.path()), path(QStringLiteral("Alpha")));
    // Focus moving to the tree's column shows that the click on Alpha has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->focusProxy() == columnShowing(tree.path()); }));
    QListView* alphaColumn = columnShowing(path(QStringLiteral("Alpha")));
    ASSERT_TRUE(alphaColumn);
    // Inner's row has a rectangle only after Alpha's new column has listed its contents.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !alphaColumn->visualRect(model->index(path(QStringLiteral("Alpha/Inner")))).isEmpty(); }));
    click(alphaColumn, path(QStringLiteral("Alpha/Inner")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->focusProxy() == alphaColumn; }));
    EXPECT_EQ(browser->highlightedPaths(), QStringList { path(QStringLiteral("Alpha/Inner")) });

    // After the read there is one filter: a different object with the given filter's instanceId,
    // whose exclusion of Inner is gone, while the given filter keeps it.
    const OQFilterList selected = controller->selectedFolders();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_NE(selected.first(), given);
    EXPECT_EQ(selected.first()->instanceId(), given->instanceId());
    EXPECT_TRUE(std::static_pointer_cast<OQDirectoryFilter>(selected.first())->excludedDirectories().isEmpty());
    EXPECT_EQ(std::static_pointer_cast<OQDirectoryFilter>(given)->excludedDirectories(),
        QStringList { path(QStringLiteral("Alpha/Inner")) });
    // Inner, now included, carries the check mark.
    EXPECT_TRUE(showsCheckMark(path(QStringLiteral("Alpha/Inner"))));
}

TEST_F(FoldersTabFixture, TheListOutlivesAViewDeletedByItsWindow)
{
    // No showTree here, since no rows are needed.
    controller->setSelectedFolders({ directoryFilter(path(QStringLiteral("Beta"))) });
    // Deleting the view directly stands for its window deleting it; the controller must then
    // report no view and still return the Beta filter it was given.
    delete view;
    EXPECT_EQ(controller->foldersToBackupView(), nullptr);
    EXPECT_EQ(directoriesOf(controller->selectedFolders()), QStringList { path(QStringLiteral("Beta")) });
}

} // namespace
