#pragma once

#include "kit/core/OQFilter.h"

class OQiPhotoAlbumProvider;

// The size and number of the photos of albums, as the photo library lists them: a photo in two of the
// albums counts once. Sizes are those of the files the photos are (links followed); a photo whose file
// cannot be read counts without its size. Main thread only (the provider is).
class OQPhotoAlbumTally final {
public:
    struct Totals {
        quint64 totalSize = 0;
        quint64 noOfFiles = 0;
    };

    OQPhotoAlbumTally() = delete;

    // The active albums among the group's children.
    static Totals ofActiveAlbums(const OQFilter& albumsGroup, OQiPhotoAlbumProvider& provider);
    // One album filter, active or not.
    static Totals ofAlbum(const OQFilter& album, OQiPhotoAlbumProvider& provider);

private:
    static Totals ofAlbums(const OQFilterList& albums, OQiPhotoAlbumProvider& provider);
};
