#pragma once

#include "plans/OQItemsSelectionController.h"

#include <memory>

// The selection of the folders and files a plan backs up.
class OQSelectItemsToBackupController final {
public:
    OQSelectItemsToBackupController() = delete;

    // A new selection view; none while it cannot be made.
    static std::unique_ptr<OQItemsSelectionController> selectItemsToBackupController();
};
