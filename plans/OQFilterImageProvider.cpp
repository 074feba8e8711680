/*
 * Finds an icon for a filter in two steps. imageSourceForFilter picks a kind and a value, and
 * imageForFilter turns that source into a QIcon through the shared workspace. Sources are checked
 * in order, and the first that answers wins: the fixed table, the two SmartPicks, the ids in
 * iPhotoIds, album thumbnails, the quick-pick table, then a fallback by filter class. Application
 * lookups try the bundle id and then the name, and when neither finds an installed application the
 * search goes on to the later checks.
 */
#include "plans/OQFilterImageProvider.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQQuickPickFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "platform/OQWorkspace.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>

namespace {

using Kind = OQFilterImageSource::Kind;

const QString allMusicSmartPickId = QStringLiteral("8C525FD3-D0A1-404D-A856-6CC44653C92A");
const QString allPicturesSmartPickId = QStringLiteral("A5459A81-6183-4779-B978-4320B275ACD7");
const QString iTunesBundleId = QStringLiteral("com.apple.iTunes");
const QString iPhotoBundleId = QStringLiteral("com.apple.iPhoto");

// The value is a folder path, possibly starting with a tilde, or a file type. It becomes the
// source's value as is.
struct FixedImage {
    const char* instanceId;
    Kind kind;
    const char* value;
};

// The bundle's ZerevUrevo: a match ends the search. The two SmartPicks that gather every song or picture
// of the computer show their application, whose lookup is made apart.
constexpr FixedImage zerevUrevoImages[] = {
    { "CF3B6489-3F1B-4FDA-81EF-2A697DE1548B", Kind::Folder, "~" },
    { "39DBD38A-3916-49B0-ACD8-D2B1D2A830EE", Kind::Folder, "~/Desktop" },
    { "39F878F3-818C-48B7-82DA-8FC7A56D7B73", Kind::Folder, "~/Documents" },
    { "CB2891FC-6276-4808-BF02-BA52D129E3EF", Kind::Folder, "~/Music" },
    { "E0F8166C-75DB-49AD-85E5-9793BE1D8CC1", Kind::Folder, "~/Pictures" },
    { "C764BF34-D81A-4058-9969-E55BDA864873", Kind::Folder, "~/Movies" },
    { "81504CF7-DC00-43CE-BBF6-2DC9A5B0AEC8", Kind::FileType, "mp3" },
    { "4453A362-2B47-4F09-A5B6-089740318AC1", Kind::FileType, "aac" },
    { "36BC747E-B5B4-4B0F-A99F-6721E1AFA941", Kind::FileType, "wav" },
    { "F5742FC6-C9BD-46C8-95F0-B330A51AC459", Kind::FileType, "jpg" },
    { "F36F5128-F853-4521-9D0F-E6117CA41E62", Kind::FileType, "bmp" },
    { "7B007F2C-0D8A-46BB-81AE-94FF7DA6C177", Kind::FileType, "tif" },
    // The rows of the bundle's lists written for a Linux home: the user's folders, the kinds of files a
    // row gathers, and the data of mail programs, calendars and browsers by the type of file they hold.
    { "D18D8235-F684-4739-A661-A0F7999AB32D", Kind::Folder, "~/Music" },
    { "2219C448-B1E2-4DB6-BD0D-9521AC06FA45", Kind::FileType, "flac" },
    { "FC5E5B76-9683-4620-A6CC-64D9D4625F88", Kind::Folder, "~/Pictures" },
    { "287AD8A0-315F-4A73-A19B-6B575C30FAB3", Kind::Folder, "~/Pictures" },
    { "603D2863-F246-4056-8D2E-F890FC4653B1", Kind::FileType, "jpg" },
    { "774CE5DA-C8BC-4A8E-B845-9FDC7DADC567", Kind::FileType, "png" },
    { "02C01026-34B6-401C-B70E-DD10A9616962", Kind::FileType, "dng" },
    { "598DDAAB-2731-40FD-8250-5ED760D95D13", Kind::FileType, "eml" },
    { "737AFB9C-8663-49BC-8CC0-01ADA4BBB022", Kind::FileType, "eml" },
    { "CFAD0633-09AC-4277-8F3E-DC585DF5385B", Kind::FileType, "eml" },
    { "88070256-A0F0-463F-A804-1214BA96549E", Kind::FileType, "eml" },
    { "5434B1D7-F159-4B6A-AF8C-FE686C831500", Kind::FileType, "vcf" },
    { "4682C88F-7FA2-491D-99C8-B6A0837D9A55", Kind::FileType, "eml" },
    { "C8A717BD-503F-43C7-A1FB-BA718D33AC76", Kind::FileType, "eml" },
    { "F49A1A9A-3499-4D57-845F-70ED6D7C3693", Kind::FileType, "ics" },
    { "70762338-A2A7-4BE7-A1E9-225239AD0864", Kind::FileType, "ics" },
    { "44966BA4-9CC1-4A6E-AFAA-0049A233AC20", Kind::FileType, "ics" },
    { "B4EF531E-A46C-47BB-B3AA-B9FE9F66B152", Kind::FileType, "ics" },
    { "8ED58A2B-65DC-40DB-B922-EDE0371EF90E", Kind::FileType, "ics" },
    { "59247349-9C30-430C-A383-AB3A4A7BF900", Kind::FileType, "html" },
    { "4EAE455B-9545-4953-83A1-5361C85FAA72", Kind::FileType, "html" },
    { "936E8461-5B90-45E9-9AA1-A5E18262F3F2", Kind::FileType, "html" },
    { "A486C3B3-A877-4C02-B9A8-C13E008F6200", Kind::FileType, "html" },
    { "B6176DA2-26AE-4D62-9C85-277D4ABF965C", Kind::Folder, "~/.config" },
    // The photo plans' Pictures folder, and the albums group of the photo library (OQiPhotoAlbumProvider).
    { "BD8AA02B-9DD4-4D13-A995-73DB59E27378", Kind::Folder, "~/Pictures" },
    { "5E0C3F4A-8E1B-4F7D-9B2C-6A1D0E7F3B58", Kind::FileType, "jpg" },
};

// The iPhoto library ZerevUrevo, which show iPhoto's icon when it is installed.
constexpr const char* iPhotoIds[] = {
    "5A804E98-DB4B-4FBD-AD56-4F0B4C9790CF",
    "62F2FBD6-5570-4479-95C5-6651E20F923D",
    "0B8F015B-D0EC-42E8-83CC-B9270045ACC1",
};

// Each row sets exactly one of bundleId and name. The other is null and reaches the lookup as an
// empty string.
struct QuickPickApplication {
    const char* instanceId;
    const char* bundleId;
    const char* name;
};

// Quick picks known by the id their name gives them: the icon of their application when it is
// installed. Ids are matched as the exact strings, the short last group of one row included.
constexpr QuickPickApplication quickPickApplications[] = {
    { "979B8635-DE8C-E3C8-8389-B3C58489B3C8", "com.apple.AddressBook", nullptr },
    { "AE268997-DE83-E9CA-8383-B39C8489E99", "com.apple.applework", nullptr },
    { "EB388828-DE82-E2C5-8388-B3C88489B3C5", "com.apple.systempreferences", nullptr },
    { "8DDD6F08-D0DC-E0C5-838A-B3C88489B3C5", "com.filemaker.pro", nullptr },
    { "BBE31BAD-D7D8-B199-848B-E9C48383B3C9", "com.apple.garageband", nullptr },
    { "194C6AC5-D0DB-B3C8-8489-B3C58489B3C8", "com.apple.iCal", nullptr },
    { "FB84D70C-828D-E09E-838A-E9988383E9C5", "com.apple.iDVD", nullptr },
    { "3DC44F8F-D2DC-E89B-8382-E99F8383E99B", "com.apple.iMovie", nullptr },
    { "58132E9B-D4DF-E99F-8383-E99B8383E99F", "com.microsoft.explorer", nullptr },
    { "654F8B6D-DED8-E699-838C-E9C48383B3C9", "com.apple.iPhoto", nullptr },
    { "3AA0724D-D188-E499-838E-E9C48383B3C9", "com.apple.iTunes", nullptr },
    { "E28C73B0-D189-B2CD-8488-B3998489E9C4", "com.apple.iTunes", nullptr },
    { "4B3AE423-838E-E2CE-8388-B3988489E9C5", "com.apple.iTunes", nullptr },
    { "38B828CE-D482-B398-8489-E9C58383B3C8", "com.apple.iWeb", nullptr },
    { "8EDBB993-8483-E9CE-8383-B3988489E9C5", "com.apple.keychainaccess", nullptr },
    { "FEB1AB94-87D8-E9C9-8383-B3C48489B3C9", "com.apple.iWork.Keynote", nullptr },
    { "045BF6AE-808C-B198-848B-E9C58383B3C8", "com.apple.mail", nullptr },
    { "CDAAA738-878D-E3C5-8389-B3C88489B3C5", nullptr, "Microsoft Excel" },
    { "0991AE8C-87DF-E89E-8382-E9988383E9C5", nullptr, "Microsoft PowerPoint" },
    { "16D35EED-D3DF-B599-848F-E9C48383B3C9", nullptr, "Microsoft Word" },
    { "D2B3F387-8089-E8CA-8382-B39C8489E99E", "com.apple.iWork.Pages", nullptr },
    { "BCD0A647-878C-E4CA-838E-B39C8489E99E", "com.apple.Safari", nullptr },
    { "8DD3B58E-848F-E898-8382-E9C58383B3C8", "com.apple.Stickies", nullptr },
};

// Handed to the workspace as a file type, the same way an extension is.
const QString quickPickFileType = QStringLiteral("quickpick");

// An album's thumbnail is its key photo, the first of its images, when that is an image we can read.
QString thumbnailPathForAlbum(const OQiPhotoAlbumFilter& album)
{
    // With no images the album has no thumbnail, and the search continues with the later checks.
    if (album.imagePaths().isEmpty())
        return {};
    // Album image paths may start with a tilde.
    const QString path = OQKitStrings::expandTilde(album.imagePaths().constFirst());
    // A file whose format the reader does not recognize gives no thumbnail.
    return QImageReader(path).canRead() ? path : QString();
}

QIcon thumbnailIcon(const QString& path)
{
    QImageReader reader(path);
    // Applies orientation metadata, so that rotated photos show upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An invalid size means the format does not give its size before decoding; the image is then
    // read at full size. For example, 4000x3000 is scaled to 128x96.
    if (size.isValid())
        reader.setScaledSize(size.scaled(128, 128, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    // A failed read gives an empty icon, not an error.
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QIcon genericFolderIcon()
{
    // Uses the MIME type of a directory.
    return OQWorkspace::sharedWorkspace()->iconForFileType(QStringLiteral("inode/directory"));
}

} // namespace

OQFilterImageProvider* OQFilterImageProvider::sharedInstance()
{
    // Made once on the first call and never deleted.
    static OQFilterImageProvider* const provider = new OQFilterImageProvider;
    return provider;
}

QIcon OQFilterImageProvider::imageForFilter(const OQFilter* filter) const
{
    const OQFilterImageSource source = imageSourceForFilter(filter);
    const OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    switch (source.kind) {
    case Kind::None:
        return {};
    case Kind::Folder: {
        // An existing folder shows its own icon and a missing one shows the generic folder. If
        // ~/Music does not exist, the generic icon is shown.
        const QString path = OQKitStrings::expandTilde(source.value);
        return QFileInfo(path).isDir() ? workspace->iconForFile(path) : genericFolderIcon();
    }
    case Kind::FileType:
        // The value is an extension such as "mp3", or the quick-pick file type.
        return workspace->iconForFileType(source.value);
    case Kind::Application:
        // The value is the application's full path, as found by applicationSource.
        return workspace->iconForFile(source.value);
    case Kind::Thumbnail:
        return thumbnailIcon(source.value);
    case Kind::GenericFolder:
        return genericFolderIcon();
    }
    return {};
}

OQFilterImageSource OQFilterImageProvider::imageSourceForFilter(const OQFilter* filter) const
{
    // A null filter gives a None source, so imageForFilter returns an empty icon.
    if (!filter)
        return {};
    const QString& instanceId = filter->instanceId();
    // Several ids may share a value; a row match ends the search whatever the folder or
    // application state.
    for (const FixedImage& image : zerevUrevoImages) {
        if (instanceId == QLatin1String(image.instanceId))
            return { image.kind, QString::fromLatin1(image.value) };
    }
    // Without their application (always so on Linux) these show the kind of file they gather.
    if (instanceId == allMusicSmartPickId) {
        // None means neither the bundle id nor the name found a path.
        const OQFilterImageSource application = applicationSource(iTunesBundleId);
        return application.kind == Kind::None ? OQFilterImageSource { Kind::FileType, QStringLiteral("mp3") }
                                              : application;
    }
    if (instanceId == allPicturesSmartPickId) {
        const OQFilterImageSource application = applicationSource(iPhotoBundleId);
        return application.kind == Kind::None ? OQFilterImageSource { Kind::FileType, QStringLiteral("jpg") }
                                              : application;
    }

    // Unlike the SmartPicks, these ids have no fallback of their own; without the application they
    // go on to the later checks.
    for (const char* iPhotoId : iPhotoIds) {
        if (instanceId == QLatin1String(iPhotoId)) {
            const OQFilterImageSource application = applicationSource(iPhotoBundleId);
            if (application.kind != Kind::None)
                return application;
        }
    }
    if (filter->classId() == OQiPhotoAlbumFilter::FilterClassId) {
        // The cast holds because the class id was just checked.
        const QString thumbnail = thumbnailPathForAlbum(static_cast<const OQiPhotoAlbumFilter&>(*filter));
        if (!thumbnail.isEmpty())
            return { Kind::Thumbnail, thumbnail };
    }
    // A listed quick pick whose application is missing goes on to the class check. If it is a
    // quick-pick class, it still gets the quick-pick file type.
    for (const QuickPickApplication& quickPick : quickPickApplications) {
        if (instanceId == QLatin1String(quickPick.instanceId)) {
            const OQFilterImageSource application
                = applicationSource(QString::fromLatin1(quickPick.bundleId), QString::fromLatin1(quickPick.name));
            if (application.kind != Kind::None)
                return application;
        }
    }
    if (filter->classId() == OQQuickPickFilter::FilterClassId)
        return { Kind::FileType, quickPickFileType };
    // A directory filter not in the tables gets the generic folder, not the icon of the folder it
    // names.
    if (filter->classId() == OQDirectoryFilter::FilterClassId)
        return { Kind::GenericFolder, {} };
    // Any other filter has no icon.
    return {};
}

QString OQFilterImageProvider::pathForApplicationWithInfo(
    const QString&, const QString& bundleId, const QString& name) const
{
    const OQWorkspace* workspace = OQWorkspace::sharedWorkspace();
    // The bundle id comes first; the name is tried only when it gives no path, and the result is
    // empty when both fail.
    const QString path = workspace->fullPathForApplication(bundleId);
    return path.isEmpty() ? workspace->fullPathForApplication(name) : path;
}

OQFilterImageSource OQFilterImageProvider::applicationSource(const QString& bundleId, const QString& name) const
{
    const QString path = pathForApplicationWithInfo({}, bundleId, name);
    // An empty path becomes None so that callers fall through to their next check.
    return path.isEmpty() ? OQFilterImageSource {} : OQFilterImageSource { Kind::Application, path };
}
