/*
 * Sets up the Flickr photo selection: a photo items selection that admits only files whose
 * lowercased extension is jpg, jpeg, png, gif, tif or tiff, and lists items with their children.
 * Its constructor adds no starting inclusions of its own, and the only way to make one is the
 * static factory, which gives the caller sole ownership.
 */
#include "photos/OQSelectItemsForFlickrController.h"

#include "plans/OQZerevUrevoController.h"

// The comparison is made on the lowercased extension, so "Beach.JPG" and "scan.TIFF" match just as
// "beach.jpg" does.
const QString OQSelectItemsForFlickrController::ImageQualifier
    = QStringLiteral("(node.name.pathExtension.lowercaseString = 'jpg') or "
                     "(node.name.pathExtension.lowercaseString = 'jpeg') or")
    + QStringLiteral("(node.name.pathExtension.lowercaseString = 'png') or")
    + QStringLiteral("(node.name.pathExtension.lowercaseString = 'gif') or")
    + QStringLiteral("(node.name.pathExtension.lowercaseString = 'tif') or "
                     "(node.name.pathExtension.lowercaseString = 'tiff')");

// The constructor is private, so this factory is the only way to create the controller.
std::unique_ptr<OQSelectItemsForFlickrController> OQSelectItemsForFlickrController::selectItemsForFlickrController(
    OQiPhotoAlbumProvider* albums)
{
    return std::unique_ptr<OQSelectItemsForFlickrController>(new OQSelectItemsForFlickrController(albums));
}

OQSelectItemsForFlickrController::OQSelectItemsForFlickrController(OQiPhotoAlbumProvider* albums)
    : OQPhotoItemsSelectionController(ImageQualifier, OQZerevUrevoController::FlickrZerevUrevoList,
        OQPhotoItemsModel::Layout::ItemsWithChildren, albums)
{
}
