/*
 * Counts the photos and bytes in photo library albums. It takes each album filter's photo keys
 * from the provider and counts a key that appears in several albums only once. Both public entry
 * points pass their filters on to ofAlbums, which does the counting. A filter that is not an album
 * filter, or whose album the provider does not list, adds nothing.
 */
#include "photos/OQPhotoAlbumTally.h"

#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"

#include <QFileInfo>
#include <QSet>

OQPhotoAlbumTally::Totals OQPhotoAlbumTally::ofActiveAlbums(
    const OQFilter& albumsGroup, OQiPhotoAlbumProvider& provider)
{
    OQFilterList active;
    // Only direct children are looked at, and inactive ones are dropped. A group with no children,
    // or with every album off, gives zero totals.
    for (const OQFilterPtr& album : albumsGroup.children()) {
        if (album->isActive())
            active.append(album);
    }
    return ofAlbums(active, provider);
}

OQPhotoAlbumTally::Totals OQPhotoAlbumTally::ofAlbum(const OQFilter& album, OQiPhotoAlbumProvider& provider)
{
    // shared_from_this needs the album to be owned by a shared pointer already. The const cast
    // only matches the list's element type.
    return ofAlbums({ std::const_pointer_cast<OQFilter>(album.shared_from_this()) }, provider);
}

OQPhotoAlbumTally::Totals OQPhotoAlbumTally::ofAlbums(const OQFilterList& albums, OQiPhotoAlbumProvider& provider)
{
    Totals totals;
    // Shared across all albums of one call. Example: keys a,b in one album and b,c in another give
    // noOfFiles 3.
    QSet<QString> seen;
    for (const OQFilterPtr& filter : albums) {
        const auto* album = dynamic_cast<const OQiPhotoAlbumFilter*>(filter.get());
        if (!album)
            continue;
        const std::optional<OQiPhotoAlbum> listed = provider.iPhotoAlbumForAlbumId(album->iPhotoAlbumId());
        if (!listed)
            continue;
        for (const QString& key : listed->photoKeys) {
            if (seen.contains(key))
                continue;
            seen.insert(key);
            // The key is counted before its file is checked. A missing path or file leaves out
            // only the size, not the count.
            ++totals.noOfFiles;
            const QFileInfo file(
                provider.fileInfoForPhotoWithKey(key).value(OQiPhotoAlbumProvider::ImagePath).toString());
            if (file.exists())
                totals.totalSize += quint64(file.size());
        }
    }
    return totals;
}
