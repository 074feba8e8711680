/*
 * Checks how album lists are read from a photo library database that OQPhotoLibraryWriter builds
 * in a temporary folder. Named events and tags each become an album holding the keys of their
 * photos. Photo details, album lookups by id and a group of album filters are all read from the
 * same provider. Further tests check that a library written to after the provider was made is read
 * again, that files which are not usable libraries give nothing and one warning, and that
 * oversized or wrongly typed values are bounded or dropped.
 */
#include "kit/core/OQiPhotoAlbumProvider.h"

#include "kit/core/OQiPhotoAlbumFilter.h"
#include "support/OQLogCapture.h"
#include "support/OQPhotoLibraryWriter.h"
#include "support/OQTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QStringList namesOf(const QList<OQiPhotoAlbum>& albums)
{
    QStringList names;
    for (const OQiPhotoAlbum& album : albums)
        names.append(album.name);
    return names;
}

// Gives each test a fresh temporary folder; the library path lies several folders deep inside it,
// and photo() builds absolute paths under its Pictures folder.
class PhotoLibraryFixture : public ::testing::Test {
protected:
    QString photo(const QString& name) const { return folder.filePath(QStringLiteral("Pictures/") + name); }

    QTemporaryDir folder;
    const QString libraryPath = folder.filePath(QStringLiteral("shotwell/data/photo.db"));
};

} // namespace

// The writer sits in its own block so its handle is closed before the provider reads the file.
TEST_F(PhotoLibraryFixture, EventsAndTagsAreAlbumsOfTheirPhotoFiles)
{
    {
        OQPhotoLibraryWriter library(libraryPath);
        const qint64 summer = library.addEvent(QStringLiteral("Summer"));
        // An event with a null name; the provider must still show it, under its date.
        const qint64 unnamed = library.addEvent(QString());
        // An event with no photos, which must not appear as an album.
        library.addEvent(QStringLiteral("Empty"));
        const qint64 beach = library.addPhoto(photo(QStringLiteral("beach.jpg")), summer, 1500000000);
        const qint64 dunes = library.addPhoto(photo(QStringLiteral("dunes.jpg")), summer, 1400000000);
        const qint64 snow = library.addPhoto(photo(QStringLiteral("snow.png")), unnamed, 1300000000);
        library.addPhoto(QStringLiteral("relative/ignored.jpg"), summer, 1);
        library.addTag(QStringLiteral("/Family/Kids"), { snow, beach, snow, 999 });
        // The list is written raw because addTag takes ids. %1 is the photo id padded to 16 hex
        // digits, so an id of 2 becomes thumb0000000000000002; the video entry and the non-hex
        // thumb entry must be skipped.
        library.execute(QStringLiteral("INSERT INTO TagTable (name, photo_id_list) VALUES ('Clips', "
                                       "'video-0000000000000001,thumbnothex,thumb%1')")
                            .arg(dunes, 16, 16, QLatin1Char('0')));
    }
    OQiPhotoAlbumProvider provider(libraryPath);
    const QList<OQiPhotoAlbum> albums = provider.albums();
    // Four albums: the unnamed event first, because its only photo (1300000000) is older than
    // Summer's (1400000000), then Summer, then the tags Clips and Family/Kids; Empty is dropped.
    ASSERT_EQ(albums.size(), 4) << namesOf(albums).join(u',').toStdString();
    // Events by date (the unnamed one shown by its date), then tags by name; empty albums are left out.
    EXPECT_TRUE(albums[0].albumId.startsWith(QStringLiteral("event-")));
    EXPECT_FALSE(albums[0].name.isEmpty());
    EXPECT_EQ(albums[1].name, QStringLiteral("Summer"));
    EXPECT_EQ(albums[2].name, QStringLiteral("Clips"));
    EXPECT_EQ(albums[3].name, QStringLiteral("Family/Kids"));
    EXPECT_EQ(albums[1].photoKeys.size(), 2) << "a photo without a full path is left out";
    EXPECT_EQ(albums[2].photoKeys.size(), 1) << "only photo entries are taken from a tag's list";
    EXPECT_EQ(albums[3].photoKeys.size(), 2) << "a photo listed twice or not in the library counts once or not";

    // Summer's photos are ordered by exposure time, so dunes (1400000000) comes before beach
    // (1500000000).
    const QVariantMap first = provider.fileInfoForPhotoWithKey(albums[1].photoKeys[0]);
    EXPECT_EQ(first.value(OQiPhotoAlbumProvider::ImagePath).toString(), photo(QStringLiteral("dunes.jpg")))
        << "photos in the order they were taken";
    EXPECT_EQ(first.value(OQiPhotoAlbumProvider::ExposureTime).toDateTime().toSecsSinceEpoch(), 1400000000);
    // A key that matches no photo gives an empty map rather than a failure.
    EXPECT_TRUE(provider.fileInfoForPhotoWithKey(QStringLiteral("999")).isEmpty());

    ASSERT_TRUE(provider.iPhotoAlbumForAlbumId(albums[3].albumId));
    EXPECT_EQ(provider.iPhotoAlbumForAlbumId(albums[3].albumId)->name, QStringLiteral("Family/Kids"));
    EXPECT_FALSE(provider.iPhotoAlbumForAlbumId(QStringLiteral("tag-12345")));

    const std::shared_ptr<OQiPhotoAlbumGroupFilter> group = provider.albumsGroupFilter();
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isActive());
    // The group holds one filter per album, in the same order as albums().
    ASSERT_EQ(group->children().size(), 4);
    const auto* kids = dynamic_cast<const OQiPhotoAlbumFilter*>(group->children()[3].get());
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(kids->iPhotoAlbumId(), albums[3].albumId);
    // Snow (1300000000) comes before beach (1500000000) although the tag lists snow twice and
    // lists an unknown id.
    EXPECT_EQ(
        kids->imagePaths(), (QStringList { photo(QStringLiteral("snow.png")), photo(QStringLiteral("beach.jpg")) }));
    EXPECT_TRUE(group->isEqual(*OQiPhotoAlbumProvider(libraryPath).albumsGroupFilter()))
        << "the same library gives the same filters";
}

TEST_F(PhotoLibraryFixture, ALibraryChangedSinceIsReadAgain)
{
    // Kept alive on the heap so the file can be written again after the provider has read it.
    auto library = std::make_unique<OQPhotoLibraryWriter>(libraryPath);
    const qint64 trip = library->addEvent(QStringLiteral("Trip"));
    library->addPhoto(photo(QStringLiteral("a.jpg")), trip, 10);
    OQiPhotoAlbumProvider provider(libraryPath);
    ASSERT_EQ(provider.albums().size(), 1);
    library->addPhoto(photo(QStringLiteral("b.jpg")), trip, 20);
    library->addTag(QStringLiteral("Best"), { 1 });
    // The provider must notice the added photo and tag on its next call instead of serving what it
    // read first.
    EXPECT_EQ(provider.albums().size(), 2);
    EXPECT_EQ(provider.albums()[0].photoKeys.size(), 2);
}

// One way of leaving a file at the library path that is not a usable library; make creates it.
struct UnusableLibrary {
    const char* what;
    std::function<void(const QString& path)> make;
};

class UnusableLibraries : public PhotoLibraryFixture, public ::testing::WithParamInterface<UnusableLibrary> { };

TEST_P(UnusableLibraries, GiveNoAlbumAndOneWarning)
{
    GetParam().make(libraryPath);
    // Capture begins after make, so only the provider's own messages are counted.
    OQLogCapture log;
    OQiPhotoAlbumProvider provider(libraryPath);
    EXPECT_TRUE(provider.albums().isEmpty());
    EXPECT_EQ(provider.albumsGroupFilter(), nullptr);
    EXPECT_FALSE(provider.iPhotoAlbumForAlbumId(QStringLiteral("event-1")));
    // Exactly one warning, even though albums(), albumsGroupFilter() and the lookup each ask for
    // the library.
    EXPECT_EQ(log.text().count(QStringLiteral("cannot be read")), 1) << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shapes, UnusableLibraries,
    ::testing::Values(UnusableLibrary { "Missing", [](const QString&) {} },
        UnusableLibrary { "NotADatabase",
            [](const QString& path) {
                // The writer is not used here, so the parent folders must be made by hand.
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(8192, 'x'));
            } },
        UnusableLibrary { "TruncatedDatabase",
            [](const QString& path) {
                {
                    OQPhotoLibraryWriter library(path);
                    // Each photo gets its own event, so the file grows past a few pages and
                    // halving it cuts into stored rows.
                    for (int i = 0; i < 200; ++i)
                        library.addPhoto(
                            QStringLiteral("/photos/%1.jpg").arg(i), library.addEvent(QStringLiteral("E")));
                }
                QFile file(path);
                ASSERT_TRUE(file.resize(file.size() / 2));
            } },
        UnusableLibrary { "OtherTables",
            [](const QString& path) {
                OQPhotoLibraryWriter library(path);
                // The photo and event tables remain, but without the tag table the schema is
                // incomplete.
                library.execute(QStringLiteral("DROP TABLE TagTable"));
            } },
        UnusableLibrary { "Folder", [](const QString& path) { QDir().mkpath(path); } },
        UnusableLibrary { "NamedPipe",
            [](const QString& path) {
                QDir().mkpath(QFileInfo(path).path());
                // Opening a FIFO for reading blocks until a writer appears, so the provider has to
                // give up on it without hanging the test.
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } }),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PhotoLibraryFixture, HostileValuesAreBoundedOrLeftOut)
{
    {
        OQPhotoLibraryWriter library(libraryPath);
        // An event name of 100000 characters; the album keeps only a bounded name.
        const qint64 event = library.addEvent(QString(100000, QLatin1Char('n')));
        // The path is MaxTextBytes + 1 characters after the slash, one over the bound.
        library.addPhoto(
            QStringLiteral("/") + QString(OQiPhotoAlbumProvider::MaxTextBytes + 1, QLatin1Char('p')), event);
        const qint64 kept = library.addPhoto(photo(QStringLiteral("kept.jpg")), event);
        // A filename stored as a blob instead of text.
        library.execute(
            QStringLiteral("INSERT INTO PhotoTable (filename, event_id) VALUES (x'2f0102', %1)").arg(event));
        // A photo list stored as an integer.
        library.execute(QStringLiteral("INSERT INTO TagTable (name, photo_id_list) VALUES ('Wrong types', 42)"));
        // A tag whose name is a blob; its list is valid, but the tag must still be dropped.
        library.execute(QStringLiteral("INSERT INTO TagTable (name, photo_id_list) VALUES (x'00', 'thumb%1')")
                            .arg(kept, 16, 16, QLatin1Char('0')));
    }
    OQiPhotoAlbumProvider provider(libraryPath);
    const QList<OQiPhotoAlbum> albums = provider.albums();
    // Only the event is left; both tags are rejected.
    ASSERT_EQ(albums.size(), 1);
    EXPECT_LE(albums[0].name.size(), OQiPhotoAlbumProvider::MaxTextBytes) << "a name too long is not taken";
    EXPECT_EQ(albums[0].photoKeys.size(), 1) << "a path too long or stored as bytes is left out";
}
