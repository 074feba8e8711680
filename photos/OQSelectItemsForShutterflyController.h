#pragma once

#include "photos/OQPhotoItemsSelectionController.h"

#include <memory>

// The selection of the photos a Shutterfly plan uploads: the JPEG images of the chosen items, one row
// per item. It starts with the items of the "ShutterflyZerevUrevo" list.
class OQSelectItemsForShutterflyController final : public OQPhotoItemsSelectionController {
    Q_OBJECT

public:
    static const QString ImageQualifier;

    static std::unique_ptr<OQSelectItemsForShutterflyController> selectItemsForShutterflyController();

private:
    OQSelectItemsForShutterflyController();
};
