/*
 * Tests the photo item selections for Flickr and Shutterfly: which image files each service's
 * filter takes, the rows of the Shutterfly list, and how the Flickr selection sums, switches and
 * removes photo library albums. A chosen item is stored as an AND group of the item followed by a
 * qualifier filter that names the service's file extensions. Album sums are computed off the main
 * thread inside OQPhotoItemsModel, so tests wait for them to finish before reading totals.
 * Libraries are built with OQPhotoLibraryWriter over sparse files, so sizes of gigabytes take no
 * disk space.
 */
#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "photos/OQPhotoAlbumSums.h"
#include "photos/OQSelectItemsForFlickrController.h"
#include "photos/OQSelectItemsForShutterflyController.h"
#include "plans/OQBundleFilterList.h"
#include "plans/OQInclusionScanningController.h"
#include "platform/OQAlertResponder.h"
#include "support/OQPhotoLibraryWriter.h"
#include "support/OQTestPrinters.h"
#include "support/OQTestTree.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 GiB = 1024 * MiB;

// Always named folder, and the group built from it takes that name, which one test checks.
OQFilterPtr folder(const QString& directory)
{
    auto filter = std::make_shared<OQDirectoryFilter>();
    filter->setDirectory(directory);
    filter->setName(QStringLiteral("folder"));
    return filter;
}

// A file of that size that takes no room: sizes of gigabytes cost nothing.
void sparseFile(const QString& path, qint64 size)
{
    oqWriteFile(path, {});
    QFile file(path);
    // Extending an empty file with resize writes no data.
    ASSERT_TRUE(file.resize(size));
}

// Counts what a selection takes of a folder, once the tally is done.
quint64 countedFiles(OQPhotoItemsSelectionController& selection, const QString& directory)
{
    // The folder becomes the selection's only inclusion. Statistics are then tallied on the
    // resulting group, and the wait ends when scanning is Done.
    selection.itemsToBackupWillCloseWithChanges(true, { folder(directory) });
    const OQFilterPtr inclusion = selection.inclusions().value(0);
    selection.startStatistics();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return selection.inclusionsScanningController()->scanningState() == OQInclusionScanningController::Done;
    }));
    // Zero when no inclusion was made.
    return inclusion ? inclusion->fileTallyNoOfFiles() : 0;
}

// A service: how to make its selection, its expected qualifier predicate, and how many of the test
// folder's files it counts.
struct QualifierCase {
    const char* what;
    std::function<std::unique_ptr<OQPhotoItemsSelectionController>()> make;
    QString qualifier;
    quint64 files;
};

class PhotoQualifiers : public ::testing::TestWithParam<QualifierCase> { };

} // namespace

TEST_P(PhotoQualifiers, EveryChosenItemTakesOnlyTheServicesImageFiles)
{
    QTemporaryDir pictures;
    // Ten files, matched on the lowercased extension. Flickr takes jpg, JPEG, png, Gif, tif and
    // tiff, which is 6, and Shutterfly takes only jpg and JPEG, which is 2. The bmp, the txt, the
    // file named jpg with no extension and i.jpg.txt count for neither.
    for (const char* name :
        { "a.jpg", "b.JPEG", "c.png", "d.Gif", "e.tif", "f.tiff", "g.bmp", "h.txt", "jpg", "i.jpg.txt" })
        oqWriteFile(pictures.filePath(QString::fromLatin1(name)), "image");
    const std::unique_ptr<OQPhotoItemsSelectionController> selection = GetParam().make();
    // The Shutterfly selection starts with its list; this test looks at its own folder alone.
    selection->setInclusions({});
    EXPECT_EQ(countedFiles(*selection, pictures.path()), GetParam().files);

    const OQFilterList inclusions = selection->inclusions();
    ASSERT_EQ(inclusions.size(), 1);
    const auto* group = dynamic_cast<const OQGroupFilter*>(inclusions[0].get());
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isAndGroup());
    EXPECT_TRUE(group->isInclusion());
    EXPECT_EQ(group->name(), QStringLiteral("folder"));
    ASSERT_EQ(group->children().size(), 2);
    EXPECT_EQ(group->children()[0]->classId(), OQDirectoryFilter::FilterClassId);
    const auto* qualifier = dynamic_cast<const OQQualifierFilter*>(group->children()[1].get());
    ASSERT_NE(qualifier, nullptr);
    EXPECT_EQ(qualifier->predicate(), GetParam().qualifier);
    EXPECT_TRUE(selection->exclusions().isEmpty());
    selection->setExclusions({ folder(pictures.path()) });
    EXPECT_TRUE(selection->exclusions().isEmpty()) << "photo plans carry no exclusions";
}

// The qualifier strings are compared verbatim, their irregular spacing included.
INSTANTIATE_TEST_SUITE_P(Services, PhotoQualifiers,
    ::testing::Values(
        QualifierCase { "Flickr",
            [] {
                return std::unique_ptr<OQPhotoItemsSelectionController>(
                    OQSelectItemsForFlickrController::selectItemsForFlickrController());
            },
            QStringLiteral("(node.name.pathExtension.lowercaseString = 'jpg') or (node.name.pathExtension."
                           "lowercaseString = 'jpeg') or(node.name.pathExtension.lowercaseString = 'png') or(node.name."
                           "pathExtension.lowercaseString = 'gif') or(node.name.pathExtension.lowercaseString = 'tif') "
                           "or (node.name.pathExtension.lowercaseString = 'tiff')"),
            6 },
        QualifierCase { "Shutterfly",
            [] {
                return std::unique_ptr<OQPhotoItemsSelectionController>(
                    OQSelectItemsForShutterflyController::selectItemsForShutterflyController());
            },
            QStringLiteral("(node.name.pathExtension.lowercaseString = 'jpg') or (node.name.pathExtension."
                           "lowercaseString = 'jpeg')"),
            2 }),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ShutterflySelection, StartsWithItsListsItemsOneFlatRowEach)
{
    const std::unique_ptr<OQSelectItemsForShutterflyController> selection
        = OQSelectItemsForShutterflyController::selectItemsForShutterflyController();
    OQFilterList listed;
    // The expected rows are the inclusion filters of the bundled ShutterflyZerevUrevo list, in
    // list order.
    for (const OQFilterPtr& filter : OQBundleFilterList::filtersNamed(QStringLiteral("ShutterflyZerevUrevo"))) {
        if (filter->isInclusion())
            listed.append(filter);
    }
    ASSERT_FALSE(listed.isEmpty());
    const OQFilterList inclusions = selection->inclusions();
    ASSERT_EQ(inclusions.size(), listed.size());
    OQPhotoItemsModel* model = selection->itemsModel();
    QAbstractItemModelTester tester { model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    for (int row = 0; row < inclusions.size(); ++row) {
        // Each inclusion is a group holding the listed item first and the qualifier second.
        const OQFilterPtr& item = inclusions[row]->children().value(0);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEqual(*listed[row]));
        EXPECT_TRUE(item->isActive());
        EXPECT_EQ(inclusions[row]->children()[1]->classId(), OQQualifierFilter::FilterClassId);
        const QModelIndex index = model->index(row, OQPhotoItemsModel::BackupItem);
        EXPECT_EQ(index.data().toString(), item->name()) << "a group shows as the item it holds";
        // Rows are flat, and the Include column of a chosen item is not enabled.
        EXPECT_EQ(model->rowCount(model->index(row, 0)), 0);
        EXPECT_FALSE(model->flags(model->index(row, OQPhotoItemsModel::Include)) & Qt::ItemIsEnabled);
    }
}

namespace {

// A photo library of three albums: two events sharing no photo, and a tag holding the first photo of
// each event. Photo sizes are given per test.
class AlbumsFixture : public ::testing::Test {
protected:
    // Best shares beach with Summer and snow with Winter, so sums over several albums must count
    // those photos once.
    void makeLibrary(qint64 first, qint64 second, qint64 third)
    {
        OQPhotoLibraryWriter library(libraryPath);
        const qint64 summer = library.addEvent(QStringLiteral("Summer"));
        const qint64 winter = library.addEvent(QStringLiteral("Winter"));
        const qint64 beach = library.addPhoto(photo(QStringLiteral("beach.jpg"), first), summer, 100);
        library.addPhoto(photo(QStringLiteral("dunes.jpg"), second), summer, 200);
        const qint64 snow = library.addPhoto(photo(QStringLiteral("snow.jpg"), third), winter, 300);
        library.addTag(QStringLiteral("Best"), { beach, snow });
    }

    QString photo(const QString& name, qint64 size)
    {
        const QString path = pictures.filePath(name);
        sparseFile(path, size);
        return path;
    }

    // The library's albums group with the named albums on, chosen in the Flickr selection.
    QModelIndex chooseAlbums(const QStringList& active)
    {
        // Each call builds the albums group fresh from the library and sets the active albums by
        // name. The group then replaces the selection's items, so row 0 of the model is the group.
        const std::shared_ptr<OQiPhotoAlbumGroupFilter> group = provider.albumsGroupFilter();
        EXPECT_NE(group, nullptr);
        if (!group)
            return {};
        for (const OQFilterPtr& album : group->children())
            album->setIsActive(active.contains(album->name()));
        group->setIsActive(true);
        selection->itemsToBackupWillCloseWithChanges(true, { group });
        return selection->itemsModel()->index(0, 0);
    }

    // The albums are summed off the main thread: what the rows show once the sums are in.
    OQFilterTreeModel::Totals summed(const QModelIndex& index)
    {
        OQPhotoItemsModel* model = selection->itemsModel();
        // Allows up to ten seconds for the sums.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->albumSums()->isSumming(); }, 10000));
        return model->totalsForIndex(index);
    }

    // Finds an album row by its shown name in the given column. Returns an invalid index when no
    // album has that name.
    QModelIndex albumRow(const QModelIndex& group, const QString& name, int column)
    {
        OQPhotoItemsModel* model = selection->itemsModel();
        for (int row = 0; row < model->rowCount(group); ++row) {
            if (model->index(row, OQPhotoItemsModel::BackupItem, group).data().toString() == name)
                return model->index(row, column, group);
        }
        return {};
    }

    QTemporaryDir pictures;
    // The library lives in the temporary folder, so each test starts with its own.
    const QString libraryPath = pictures.filePath(QStringLiteral("photo.db"));
    OQiPhotoAlbumProvider provider { libraryPath };
    std::unique_ptr<OQSelectItemsForFlickrController> selection
        = OQSelectItemsForFlickrController::selectItemsForFlickrController(&provider);
    OQAlertResponder alerts;
};

struct AlbumSumCase {
    const char* what;
    qint64 sizes[3]; // beach (Summer and Best), dunes (Summer), snow (Winter and Best)
    QStringList active;
    quint64 totalSize;
    quint64 noOfFiles;
};

class AlbumSums : public AlbumsFixture, public ::testing::WithParamInterface<AlbumSumCase> { };

} // namespace

TEST_P(AlbumSums, APhotoInSeveralChosenAlbumsCountsOnceAndLargeSumsShowWhole)
{
    const AlbumSumCase& c = GetParam();
    makeLibrary(c.sizes[0], c.sizes[1], c.sizes[2]);
    const QModelIndex group = chooseAlbums(c.active);
    ASSERT_TRUE(group.isValid());
    OQPhotoItemsModel* model = selection->itemsModel();
    QAbstractItemModelTester tester { model, QAbstractItemModelTester::FailureReportingMode::Fatal };
    EXPECT_EQ(model->rowCount(group), 3) << "the albums show below their group";
    const OQFilterTreeModel::Totals totals = summed(group);
    EXPECT_EQ(totals.totalSize, c.totalSize);
    EXPECT_EQ(totals.noOfFiles, c.noOfFiles);
    // The group's row shows the same total formatted by dataSizeToString, and the file count as a
    // plain number.
    EXPECT_EQ(model->index(0, OQPhotoItemsModel::TotalSize).data().toString(),
        OQConversionUtilities::dataSizeToString(double(c.totalSize)));
    EXPECT_EQ(model->index(0, OQPhotoItemsModel::Files).data().toString(), QString::number(c.noOfFiles));
}

// SharedPhotoOnce: Summer (beach 3 + dunes 1) and Best (beach + snow 2) give 3 + 1 + 2 = 6 MiB
// over 3 files, with beach counted once. OnlyActiveAlbums: Best alone gives 3 + 2 = 5 MiB over 2
// files. MoreThanFourGiB: 2 + 2 + 3 = 7 GiB, which fits in no 32-bit count.
INSTANTIATE_TEST_SUITE_P(Albums, AlbumSums,
    ::testing::Values(AlbumSumCase { "SharedPhotoOnce", { 3 * MiB, 1 * MiB, 2 * MiB },
                          { QStringLiteral("Summer"), QStringLiteral("Best") }, 6 * MiB, 3 },
        AlbumSumCase { "OnlyActiveAlbums", { 3 * MiB, 1 * MiB, 2 * MiB }, { QStringLiteral("Best") }, 5 * MiB, 2 },
        AlbumSumCase { "MoreThanFourGiB", { 2 * GiB, 2 * GiB, 3 * GiB },
            { QStringLiteral("Summer"), QStringLiteral("Winter"), QStringLiteral("Best") }, 7 * GiB, 3 }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(AlbumsFixture, TheLastActiveAlbumCannotBeSwitchedOffAndOthersCan)
{
    makeLibrary(MiB, MiB, MiB);
    const QModelIndex group = chooseAlbums({ QStringLiteral("Summer"), QStringLiteral("Winter") });
    OQPhotoItemsModel* model = selection->itemsModel();
    EXPECT_FALSE(model->flags(model->index(0, OQPhotoItemsModel::Include)) & Qt::ItemIsEnabled)
        << "a chosen item is removed, not switched off";

    const QModelIndex best = albumRow(group, QStringLiteral("Best"), OQPhotoItemsModel::Include);
    // Turning Best on beside Summer and Winter adds no file, since its photos are already counted,
    // so the count stays three.
    ASSERT_TRUE(model->setData(best, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(summed(group).noOfFiles, 3u) << "the sums follow the check boxes";
    for (const char* album : { "Summer", "Winter" }) {
        const QModelIndex row = albumRow(group, QString::fromLatin1(album), OQPhotoItemsModel::Include);
        ASSERT_TRUE(model->setData(row, Qt::Unchecked, Qt::CheckStateRole));
        EXPECT_EQ(row.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    }
    EXPECT_EQ(summed(group).noOfFiles, 2u);

    // Best is now the only active album. Unchecking it is refused with an alert, and it stays
    // checked.
    EXPECT_FALSE(model->setData(best, Qt::Unchecked, Qt::CheckStateRole));
    QTest::qWait(0);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].messageText, QStringLiteral("You must have at least one file type selected!"));
    EXPECT_EQ(alerts.alerts()[0].informativeText,
        QStringLiteral("If you want to completely disable this filter you better click Remove."));
    EXPECT_EQ(best.data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

// The photos' sizes are read once, off the main thread, and again only when the library changed.
TEST_F(AlbumsFixture, SizesAreReadAgainWhenTheLibraryChanges)
{
    makeLibrary(MiB, MiB, MiB);
    const QModelIndex group = chooseAlbums({ QStringLiteral("Summer") });
    EXPECT_EQ(summed(group).totalSize, quint64(2 * MiB));

    // Growing a photo on disk changes nothing on refresh. Only a newer library modification time
    // makes the sizes be read again, giving Summer 1 + 5 = 6 MiB.
    sparseFile(pictures.filePath(QStringLiteral("dunes.jpg")), 5 * MiB);
    selection->itemsModel()->refresh();
    EXPECT_EQ(summed(group).totalSize, quint64(2 * MiB)) << "the refresh of every few seconds reads no photo";

    QFile library(libraryPath);
    ASSERT_TRUE(library.open(QIODevice::ReadWrite));
    // A minute ahead, so the library is surely newer than at the first read.
    ASSERT_TRUE(library.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    library.close();
    selection->itemsModel()->refresh();
    EXPECT_EQ(summed(group).totalSize, quint64(6 * MiB));
    EXPECT_EQ(selection->itemsModel()->index(0, OQPhotoItemsModel::TotalSize).data().toString(),
        OQConversionUtilities::dataSizeToString(double(6 * MiB)));
}

TEST_F(AlbumsFixture, OnlyAChosenItemIsRemovedAndAddingAgainKeepsTheOthers)
{
    makeLibrary(MiB, MiB, MiB);
    QTemporaryDir other;
    // The albums group and another folder become two inclusions.
    selection->itemsToBackupWillCloseWithChanges(true, { provider.albumsGroupFilter(), folder(other.path()) });
    ASSERT_EQ(selection->inclusions().size(), 2);
    QTreeView* outline = selection->inclusionsOutline();
    auto* remove = selection->selectItemsToBackupView()->findChild<QPushButton*>(QStringLiteral("removeSelectedItem"));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());

    // Rows are chosen by their names.
    QAbstractItemModel* shown = outline->model();
    QModelIndex albumsItem;
    for (int row = 0; row < shown->rowCount(); ++row) {
        // The albums group is the row with children, wherever the outline shows it.
        if (shown->hasChildren(shown->index(row, 0)))
            albumsItem = shown->index(row, OQPhotoItemsModel::BackupItem);
    }
    ASSERT_TRUE(albumsItem.isValid());
    // Selecting an album row under the group leaves Remove disabled.
    outline->setCurrentIndex(shown->index(0, OQPhotoItemsModel::BackupItem, albumsItem.siblingAtColumn(0)));
    EXPECT_FALSE(remove->isEnabled()) << "an album is switched off, not removed";
    outline->setCurrentIndex(albumsItem);
    EXPECT_TRUE(remove->isEnabled());
    const QString removed = albumsItem.data().toString();
    // Removing drops only the group, and the folder stays.
    remove->click();
    ASSERT_EQ(selection->inclusions().size(), 1);
    EXPECT_NE(selection->inclusions()[0]->name(), removed);

    // The add sheet shows the chosen items themselves, not their groups.
    selection->onAddImages();
    ASSERT_NE(selection->itemsToBackupPanel(), nullptr);
    selection->itemsToBackupPanel()->onCancel();
    EXPECT_EQ(selection->inclusions().size(), 1);
}
