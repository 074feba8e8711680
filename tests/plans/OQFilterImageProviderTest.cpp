/*
 * Checks how OQFilterImageProvider picks an image source for a filter, turns sources into icons
 * and finds installed applications. The fixture points XDG_DATA_DIRS at an empty temporary folder,
 * so application lookups see only the desktop entries a test writes with install into the user's
 * applications location. TearDown deletes those entries and restores the variable. The first test
 * runs a table of filters through imageSourceForFilter in rule order, then deletes one entry to
 * show a failed lookup falling through. The second turns sources into QIcons, and the third checks
 * the order of application lookups.
 */
#include "plans/OQFilterImageProvider.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQQuickPickFilter.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Kind = OQFilterImageSource::Kind;

// Applications are desktop entries; the system data folders are replaced by an empty one so that
// only the entries a test writes are installed.
class OQFilterImageProviderTest : public testing::Test {
protected:
    // Runs before each test so that no application installed on the machine can answer a lookup.
    void SetUp() override
    {
        // Saved before it is overridden so that TearDown can put it back.
        _previousDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", _systemData.path().toUtf8());
        // The folder is created because install writes into it, and it may not exist in a fresh
        // home.
        _applications = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        ASSERT_TRUE(QDir().mkpath(_applications));
    }

    void TearDown() override
    {
        // Removes every desktop entry in the folder, including those left by a test that stopped
        // at a failed assertion, and keeps the folder itself.
        for (const QString& entry : QDir(_applications).entryList({ QStringLiteral("*.desktop") }))
            QFile::remove(_applications + QLatin1Char('/') + entry);
        qputenv("XDG_DATA_DIRS", _previousDataDirs);
    }

    // Writes a minimal application entry named after desktopId, with an Icon line only when an
    // icon is given. The returned path is the value the provider reports for Kind::Application.
    // EXPECT is used because ASSERT cannot return from a function that has a value.
    QString install(const QString& desktopId, const QString& name, const QString& icon = {}) const
    {
        const QString path = _applications + QLatin1Char('/') + desktopId + QStringLiteral(".desktop");
        QFile entry(path);
        EXPECT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\n").arg(name).toUtf8());
        if (!icon.isEmpty())
            entry.write(QStringLiteral("Icon=%1\n").arg(icon).toUtf8());
        return path;
    }

    // Every test goes through this one shared provider rather than making its own.
    static OQFilterImageProvider* provider() { return OQFilterImageProvider::sharedInstance(); }

    // The only system data folder while a test runs, and it stays empty.
    QTemporaryDir _systemData;
    // Holds the image files the tests write.
    QTemporaryDir _files;
    QByteArray _previousDataDirs;
    QString _applications;
};

// Makes a filter of the given class with nothing set but its instance id, which the rules look at
// before the class.
template <typename FilterClass> std::shared_ptr<FilterClass> filterWithId(const char* instanceId)
{
    auto filter = std::make_shared<FilterClass>();
    filter->setInstanceId(QString::fromLatin1(instanceId));
    return filter;
}

} // namespace

// The rules in their order: the ZerevUrevo ids end the search; the iPhoto ids, albums and known quick
// picks fall through when their lookup finds nothing; then quick picks and folders by class.
TEST_F(OQFilterImageProviderTest, theRulesApplyInTheirOrderAndFailedLookupsFallThrough)
{
    // Two entries are found by their desktop id. The calc entry can only be found by its Name
    // field, which is what the "by name" quick pick case relies on.
    const QString iPhoto = install(QStringLiteral("com.apple.iPhoto"), QStringLiteral("iPhoto"));
    const QString applework = install(QStringLiteral("com.apple.applework"), QStringLiteral("AppleWorks"));
    const QString excel = install(QStringLiteral("libreoffice-calc"), QStringLiteral("Microsoft Excel"));
    // Only key.png is written. The album's second path never exists, so the thumbnail has to come
    // from its first photo.
    const QString photo = _files.path() + QStringLiteral("/key.png");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(photo));

    auto album = filterWithId<OQiPhotoAlbumFilter>("album");
    album->setImagePaths({ photo, _files.path() + QStringLiteral("/second.png") });
    auto albumWithoutThumbnail = filterWithId<OQiPhotoAlbumFilter>("empty album");
    // Its only photo is missing, and the table expects an empty source for it.
    auto unreadableAlbum = filterWithId<OQiPhotoAlbumFilter>("album of missing photos");
    unreadableAlbum->setImagePaths({ _files.path() + QStringLiteral("/gone.png") });
    // A folder filter that carries a ZerevUrevo id. The expected source is ~/Desktop, not its own
    // /tmp, so the id is looked up before the directory or the class.
    auto folderWithZerevUrevoId = filterWithId<OQDirectoryFilter>("39DBD38A-3916-49B0-ACD8-D2B1D2A830EE");
    folderWithZerevUrevoId->setDirectory(QStringLiteral("/tmp"));
    // Its id matches no rule, so only the folder class rule applies, whatever its directory.
    auto folder = filterWithId<OQDirectoryFilter>("7A1C0D6E-0000-4000-8000-000000000001");
    folder->setDirectory(QDir::homePath() + QStringLiteral("/Desktop"));

    struct Case {
        const char* label;
        OQFilterPtr filter;
        OQFilterImageSource expected;
    };
    // An expected source of {} means no rule yields anything. The "short id" case adds one
    // character to a known id, so it gets the generic quick pick file type.
    const Case cases[] = {
        { "no filter", nullptr, {} },
        { "home ZerevUrevo", filterWithId<OQZerevUrevoFilter>("CF3B6489-3F1B-4FDA-81EF-2A697DE1548B"),
            { Kind::Folder, QStringLiteral("~") } },
        { "the instance id wins over the class", folderWithZerevUrevoId,
            { Kind::Folder, QStringLiteral("~/Desktop") } },
        { "tif ZerevUrevo", filterWithId<OQZerevUrevoFilter>("7B007F2C-0D8A-46BB-81AE-94FF7DA6C177"),
            { Kind::FileType, QStringLiteral("tif") } },
        { "all pictures, iPhoto installed", filterWithId<OQZerevUrevoFilter>("A5459A81-6183-4779-B978-4320B275ACD7"),
            { Kind::Application, iPhoto } },
        { "all music, iTunes missing", filterWithId<OQZerevUrevoFilter>("8C525FD3-D0A1-404D-A856-6CC44653C92A"),
            { Kind::FileType, QStringLiteral("mp3") } },
        { "iPhoto library", filterWithId<OQZerevUrevoFilter>("62F2FBD6-5570-4479-95C5-6651E20F923D"),
            { Kind::Application, iPhoto } },
        { "album with a readable first photo", album, { Kind::Thumbnail, photo } },
        { "album without photos", albumWithoutThumbnail, {} },
        { "album whose photo is gone", unreadableAlbum, {} },
        { "known quick pick, application by bundle id",
            filterWithId<OQQuickPickFilter>("AE268997-DE83-E9CA-8383-B39C8489E99"), { Kind::Application, applework } },
        { "known quick pick, application by name",
            filterWithId<OQQuickPickFilter>("CDAAA738-878D-E3C5-8389-B3C88489B3C5"), { Kind::Application, excel } },
        { "known quick pick, application missing",
            filterWithId<OQQuickPickFilter>("979B8635-DE8C-E3C8-8389-B3C58489B3C8"),
            { Kind::FileType, QStringLiteral("quickpick") } },
        { "the short id only matches exactly", filterWithId<OQQuickPickFilter>("AE268997-DE83-E9CA-8383-B39C8489E990"),
            { Kind::FileType, QStringLiteral("quickpick") } },
        { "a known quick pick id on a folder", filterWithId<OQDirectoryFilter>("CDAAA738-878D-E3C5-8389-B3C88489B3C5"),
            { Kind::Application, excel } },
        { "any folder gets the generic folder icon", folder, { Kind::GenericFolder, {} } },
        { "an unknown ZerevUrevo", filterWithId<OQZerevUrevoFilter>("7A1C0D6E-0000-4000-8000-000000000002"), {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // A null filter pointer is one of the cases and must give an empty source.
        const OQFilterImageSource source = provider()->imageSourceForFilter(testCase.filter.get());
        // Kinds are compared as ints so that a failure prints a plain number.
        EXPECT_EQ(int(source.kind), int(testCase.expected.kind));
        EXPECT_EQ(source.value, testCase.expected.value);
    }

    // Without iPhoto its library passes on to the class rules; as a ZerevUrevo it then has no icon.
    ASSERT_TRUE(QFile::remove(iPhoto));
    // With the entry gone, the library id finds no application and passes on to the class rules,
    // which give a ZerevUrevo nothing.
    EXPECT_EQ(provider()->imageSourceForFilter(
                  filterWithId<OQZerevUrevoFilter>("62F2FBD6-5570-4479-95C5-6651E20F923D").get()),
        OQFilterImageSource {});
    // The pictures id now falls back to the jpg file type.
    EXPECT_EQ(provider()->imageSourceForFilter(
                  filterWithId<OQZerevUrevoFilter>("A5459A81-6183-4779-B978-4320B275ACD7").get()),
        (OQFilterImageSource { Kind::FileType, QStringLiteral("jpg") }));
}

// A null filter and an unknown ZerevUrevo id give null icons. Every other kind of source gives a
// real one.
TEST_F(OQFilterImageProviderTest, everySourceGivesAnImageAndNoneGivesNone)
{
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString photo = _files.path() + QStringLiteral("/photo.png");
    const QString iconFile = _files.path() + QStringLiteral("/icon.png");
    ASSERT_TRUE(red.save(photo));
    ASSERT_TRUE(red.save(iconFile));
    install(QStringLiteral("com.apple.iPhoto"), QStringLiteral("iPhoto"), iconFile);

    auto album = filterWithId<OQiPhotoAlbumFilter>("album");
    album->setImagePaths({ photo });
    const QIcon thumbnail = provider()->imageForFilter(album.get());
    ASSERT_FALSE(thumbnail.isNull());
    // The 300×200 photo is scaled to 128 wide with its aspect kept: 200 × 128 / 300 = 85.3, which
    // becomes 85.
    EXPECT_EQ(thumbnail.availableSizes().value(0), QSize(128, 85));

    const QIcon iPhotoIcon
        = provider()->imageForFilter(filterWithId<OQZerevUrevoFilter>("5A804E98-DB4B-4FBD-AD56-4F0B4C9790CF").get());
    ASSERT_FALSE(iPhotoIcon.isNull());
    // The installed entry's Icon is the absolute path of a red image, so the centre of a 16-pixel
    // rendering must be red.
    EXPECT_EQ(iPhotoIcon.pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::red));

    for (const char* instanceId : { "CF3B6489-3F1B-4FDA-81EF-2A697DE1548B", "C764BF34-D81A-4058-9969-E55BDA864873",
             "81504CF7-DC00-43CE-BBF6-2DC9A5B0AEC8" }) {
        SCOPED_TRACE(instanceId);
        EXPECT_FALSE(provider()->imageForFilter(filterWithId<OQZerevUrevoFilter>(instanceId).get()).isNull());
    }
    // Quick pick and folder filters with unknown ids still fall to their class rules and get an
    // icon.
    EXPECT_FALSE(provider()->imageForFilter(filterWithId<OQQuickPickFilter>("any").get()).isNull());
    EXPECT_FALSE(provider()->imageForFilter(filterWithId<OQDirectoryFilter>("any").get()).isNull());
    EXPECT_TRUE(provider()->imageForFilter(nullptr).isNull());
    // An unknown ZerevUrevo id has no class rule to fall to, so it gets no icon.
    EXPECT_TRUE(provider()->imageForFilter(filterWithId<OQZerevUrevoFilter>("any").get()).isNull());
}

// The three arguments are a creator code, a bundle id and a name. The bundle id is matched against
// desktop ids first, then the name against Name fields, and a creator code alone finds nothing.
TEST_F(OQFilterImageProviderTest, findsApplicationsByBundleIdThenNameAndNeverByCreator)
{
    const QString mail = install(QStringLiteral("com.apple.mail"), QStringLiteral("Mail"));
    const QString word = install(QStringLiteral("writer"), QStringLiteral("Microsoft Word"));
    EXPECT_EQ(provider()->pathForApplicationWithInfo({}, QStringLiteral("com.apple.mail"), {}), mail);
    // The bundle id wins even though the name would point to the other entry.
    EXPECT_EQ(
        provider()->pathForApplicationWithInfo({}, QStringLiteral("com.apple.mail"), QStringLiteral("Microsoft Word")),
        mail);
    // No entry has this bundle id, so the lookup falls back to the name.
    EXPECT_EQ(provider()->pathForApplicationWithInfo(
                  {}, QStringLiteral("com.microsoft.Word"), QStringLiteral("Microsoft Word")),
        word);
    EXPECT_EQ(provider()->pathForApplicationWithInfo(QStringLiteral("MSWD"), {}, {}), QString());
    EXPECT_EQ(provider()->pathForApplicationWithInfo({}, {}, {}), QString());
}
