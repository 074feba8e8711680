#pragma once

#include "plans/OQItemsSelectionController.h"

#include <memory>

// The selection of the photos a Shutterfly plan uploads.
class OQSelectItemsForShutterflyController final {
public:
    OQSelectItemsForShutterflyController() = delete;

    // A new selection view; none while it cannot be made.
    static std::unique_ptr<OQItemsSelectionController> selectItemsForShutterflyController();
};
