#pragma once

#include "plans/OQItemsSelectionController.h"

#include <memory>

// The selection of the photos a Flickr plan uploads.
class OQSelectItemsForFlickrController final {
public:
    OQSelectItemsForFlickrController() = delete;

    // A new selection view; none while it cannot be made.
    static std::unique_ptr<OQItemsSelectionController> selectItemsForFlickrController();
};
