#pragma once

#include "photos/OQPhotoItemsSelectionController.h"

#include <memory>

// The selection of the photos a Flickr plan uploads: JPEG, PNG, GIF and TIFF images of the chosen items,
// shown with what they hold (the albums of the photo library's albums group can be switched on and off
// there). It starts empty.
class OQSelectItemsForFlickrController final : public OQPhotoItemsSelectionController {
    Q_OBJECT

public:
    static const QString ImageQualifier;

    // albums: the photo library (the user's when null).
    static std::unique_ptr<OQSelectItemsForFlickrController> selectItemsForFlickrController(
        OQiPhotoAlbumProvider* albums = nullptr);

private:
    explicit OQSelectItemsForFlickrController(OQiPhotoAlbumProvider* albums);
};
