/*
 * Tests a provider that supplies a picture for a backup plan's destination and keeps an on-disk
 * cache of one "<id>.tiff" file per plan. Each test gets two fresh temporary folders, one used as
 * the cache and one as the plan's disk, plus a provider rooted at the cache folder. The fixture
 * helpers build plans from an id, a device class and a mount path, and inspect the cache folder.
 * The tests cover which device classes read or fill the cache, purging, round trips, rejected ids,
 * logging of write failures and argument checks.
 */
#include "views/OQDestinationImagesProvider.h"

#include "kit/core/OQBackupPlanInfo.h"
#include "kit/core/OQDevicesFactory.h"
#include "kit/core/OQKitKeys.h"
#include "support/OQFakeService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class OQDestinationImagesProviderTest : public ::testing::Test {
protected:
    // The plan carries only an id and the device class and mount path keys in its device info.
    OQBackupPlanInfo plan(const QString& id, const QString& classId, const QString& mountPath) const
    {
        OQBackupPlanInfo info;
        info.setId(id);
        info.setDeviceInfo({ { OQDeviceClassId, classId }, { OQDeviceMountPath, mountPath } });
        return info;
    }
    // Checks the file name the provider is expected to use: the id plus ".tiff", directly inside
    // the cache folder.
    bool cached(const QString& id) const { return QFile::exists(cache.filePath(id + QStringLiteral(".tiff"))); }
    QStringList entries() const
    {
        // Hidden files, folders and links are all counted, so a purge that leaves anything behind
        // shows up. Dot entries are excluded so that an emptied folder gives an empty list.
        return QDir(cache.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static QImage solid(QColor color)
    {
        // ARGB32 is used so that images read back are compared in the same pixel format after
        // convertToFormat.
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        return image;
    }

    // Members are initialized in declaration order, so cache must come before provider, which is
    // built from cache.path().
    QTemporaryDir cache;
    QTemporaryDir disk;
    OQDestinationImagesProvider provider { cache.path() };
};
}

TEST_F(OQDestinationImagesProviderTest, AFolderOnAnUnpluggedDiskShowsTheIconCachedWhileItWasThere)
{
    const QString mountPath = disk.filePath(QStringLiteral("Backups"));
    ASSERT_TRUE(QDir().mkpath(mountPath));
    const OQBackupPlanInfo folderPlan = plan(QStringLiteral("A1"), OQDevicesFactory::FolderDeviceClassId, mountPath);

    const QImage present = provider.imageForBackupPlan(folderPlan);
    ASSERT_FALSE(present.isNull());
    EXPECT_TRUE(cached(QStringLiteral("A1")));

    // The cache is what shows from now on, also once the disk is gone.
    provider.setImage(solid(Qt::red), QStringLiteral("A1"));
    ASSERT_TRUE(QDir(mountPath).removeRecursively());
    const QImage away = provider.imageForBackupPlan(folderPlan);
    EXPECT_EQ(away.convertToFormat(QImage::Format_ARGB32), solid(Qt::red));
}

TEST_F(OQDestinationImagesProviderTest, DevicesWithTheirOwnPictureNeitherUseNorFillTheCache)
{
    // Online disks are expected to get an image without a cache file, and a cached image set later
    // must not replace it. An unknown device class gives a null image.
    const OQBackupPlanInfo online = plan(QStringLiteral("B1"), OQDevicesFactory::OnlineDiskDeviceClassId, disk.path());
    EXPECT_FALSE(provider.imageForBackupPlan(online).isNull());
    EXPECT_FALSE(cached(QStringLiteral("B1")));

    provider.setImage(solid(Qt::red), QStringLiteral("B1"));
    EXPECT_NE(provider.imageForBackupPlan(online).convertToFormat(QImage::Format_ARGB32), solid(Qt::red));

    EXPECT_TRUE(provider.imageForBackupPlan(plan(QStringLiteral("C1"), QStringLiteral("NO-SUCH-DEVICE"), disk.path()))
                    .isNull());
}

TEST_F(OQDestinationImagesProviderTest, AFolderThatIsNotThereGetsTheDevicePictureAndNoCacheEntry)
{
    const OQBackupPlanInfo gone
        = plan(QStringLiteral("D1"), OQDevicesFactory::FolderDeviceClassId, disk.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(provider.imageForBackupPlan(gone).isNull());
    EXPECT_FALSE(cached(QStringLiteral("D1")));
}

TEST_F(OQDestinationImagesProviderTest, PurgeKeepsOnlyTheImagesOfTheGivenPlans)
{
    for (const QString& id : { QStringLiteral("KEEP"), QStringLiteral("GONE") })
        provider.setImage(solid(Qt::blue), id);
    QFile stray(cache.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // A nested folder checks that the purge removes folders and their contents, not only files.
    ASSERT_TRUE(QDir(cache.path()).mkpath(QStringLiteral("folder/inside")));
    // A link to a folder outside goes, and what it points to stays.
    ASSERT_TRUE(QFile::link(disk.path(), cache.filePath(QStringLiteral("link"))));
    QFile outside(disk.filePath(QStringLiteral("precious")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    // "NEVER-CACHED" has no file, and listing it must not stop the purge. Only KEEP.tiff remains.
    // "precious" surviving shows that the link itself was removed without following it into the
    // disk folder.
    provider.purgeNotNeededImagesUsingIds({ QStringLiteral("KEEP"), QStringLiteral("NEVER-CACHED") });
    EXPECT_EQ(entries(), QStringList { QStringLiteral("KEEP.tiff") });
    EXPECT_TRUE(QFile::exists(disk.filePath(QStringLiteral("precious"))));

    // An empty list of ids removes everything from the cache.
    provider.purgeNotNeededImagesUsingIds({});
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(OQDestinationImagesProviderTest, ImagesRoundTripAndMissingOrForeignIdsGiveNothing)
{
    provider.setImage(solid(Qt::green), QStringLiteral("E1"));
    EXPECT_EQ(provider.imageWithId(QStringLiteral("E1")).convertToFormat(QImage::Format_ARGB32), solid(Qt::green));
    EXPECT_TRUE(provider.imageWithId(QStringLiteral("NONE")).isNull());

    // A file with the right name but content that is not an image reads back as a null image.
    QFile broken(cache.filePath(QStringLiteral("BROKEN.tiff")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    EXPECT_TRUE(provider.imageWithId(QStringLiteral("BROKEN")).isNull());

    // Plan ids come from the service: one that would name a file elsewhere is never used as a path.
    OQLogCapture log;
    // "../escape" would resolve to the cache folder's parent. Nothing may be written there, and
    // the refused write is logged.
    provider.setImage(solid(Qt::green), QStringLiteral("../escape"));
    EXPECT_FALSE(QFile::exists(QFileInfo(cache.path()).dir().filePath(QStringLiteral("escape.tiff"))));
    EXPECT_TRUE(provider.imageWithId(QStringLiteral("../E1")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to write image to path")));
}

TEST_F(OQDestinationImagesProviderTest, WriteFailuresAreLoggedWithTheSize)
{
    // The root folder does not exist, so the write fails. The log line must contain the full
    // target path and begin the size part.
    OQDestinationImagesProvider nowhere(cache.filePath(QStringLiteral("missing-folder")));
    OQLogCapture log;
    nowhere.setImage(solid(Qt::green), QStringLiteral("F1"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Unable to write image to path %1/missing-folder/F1.tiff. Image size is ").arg(cache.path())));
}

TEST_F(OQDestinationImagesProviderTest, ArgumentsAreChecked)
{
    // Returns the reason of any OQException the call throws, or an empty string if nothing is
    // thrown, so a missing check shows up as a mismatch instead of an uncaught exception.
    const auto reasonOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const OQException& e) {
            return e.reason();
        }
        return QString();
    };
    EXPECT_EQ(reasonOf([&] { provider.imageWithId(QString()); }),
        QStringLiteral("Invalid parameter not satisfying: imageId != nil"));
    EXPECT_EQ(reasonOf([&] { provider.setImage(QImage(), QStringLiteral("G1")); }),
        QStringLiteral("Invalid parameter not satisfying: image != nil"));
    EXPECT_EQ(reasonOf([&] { provider.setImage(solid(Qt::red), QString()); }),
        QStringLiteral("Invalid parameter not satisfying: imageId"));
}
