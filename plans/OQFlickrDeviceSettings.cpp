/*
 * Rebuilds the uploader's album and folder entries from scratch on each call. Each inclusion's
 * first child is classified by its class id or instance id: an album group gives the ids of its
 * active albums, the library filter marks the whole library, and directory and photo-folder
 * filters give absolute folders.
 */
#include "plans/OQFlickrDeviceSettings.h"

#include "kit/core/OQDirectoryFilter.h"
#include "kit/core/OQKitKeys.h"
#include "kit/core/OQKitStrings.h"
#include "kit/core/OQZerevUrevoFilter.h"
#include "kit/core/OQiPhotoAlbumFilter.h"

#include <QDir>
#include <QStringList>

namespace {
// The uploader runs as a service that may not share the user's home: a folder leaves here absolute.
QString folderOf(const OQFilter& filter)
{
    const QString directory = OQKitStrings::expandTilde(filter.directory());
    if (filter.relativePath().isEmpty())
        return directory;
    return QDir::cleanPath(directory + QLatin1Char('/') + filter.relativePath());
}
}

QVariantMap OQFlickrDeviceSettings::deviceInfoForInclusions(
    const QVariantMap& deviceInfo, const OQFilterList& inclusions)
{
    // Works on a copy; the caller's map is left untouched.
    QVariantMap result = deviceInfo;
    // Albums chosen once and removed since must not stay behind for the uploader.
    result.remove(OQDeviceFlickriPhotoAlbumIds);
    bool albumsSelected = false;
    bool wholeLibrary = false;
    QStringList folders;
    for (const OQFilterPtr& inclusion : inclusions) {
        // Null or empty inclusions carry no choice and are skipped.
        if (!inclusion || inclusion->children().isEmpty())
            continue;
        const OQFilter& chosen = *inclusion->children().constFirst();
        const QString classId = chosen.classId();
        if (classId == OQiPhotoAlbumGroupFilter::FilterClassId) {
            albumsSelected = true;
            QVariantList albumIds;
            for (const OQFilterPtr& album : chosen.children()) {
                // Only albums still switched on are sent; children that are not album filters fail
                // the cast and are skipped.
                if (!album->isActive())
                    continue;
                if (const auto* albumFilter = dynamic_cast<const OQiPhotoAlbumFilter*>(album.get()))
                    albumIds.append(albumFilter->iPhotoAlbumId());
            }
            // A second album group replaces the first group's ids rather than adding to them.
            result.insert(OQDeviceFlickriPhotoAlbumIds, albumIds);
        } else if (classId == OQiPhotoLibraryFilter::FilterClassId) {
            albumsSelected = true;
            wholeLibrary = true;
        } else if (classId == OQDirectoryFilter::FilterClassId) {
            folders.append(folderOf(chosen));
        } else if (chosen.instanceId() == PhotoFolderInstanceId) {
            folders.append(folderOf(chosen));
        }
    }
    // The whole library takes every album, whichever inclusion came first.
    if (wholeLibrary)
        result.remove(OQDeviceFlickriPhotoAlbumIds);
    result.insert(OQDeviceFlickriPhotoZerevurevOelected, albumsSelected);
    // The flag and the folder list are always written, as false and an empty list when nothing
    // matched.
    result.insert(OQDeviceFlickrFolders, folders);
    return result;
}
