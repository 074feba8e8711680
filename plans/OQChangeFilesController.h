#pragma once

#include "kit/core/OQFilter.h"
#include "plans/OQItemsSelectionController.h"

#include <QVariantMap>
#include <memory>

class QWidget;

// Told when the change-files panel closes: whether the plan's items changed and, if so, the new ones.
class OQChangeFilesTarget {
public:
    virtual ~OQChangeFilesTarget() = default;
    virtual void changeFilesWillCloseWithChanges(bool changed, const OQFilterList& newInclusions,
        const OQFilterList& newExclusions, const QVariantMap& newDeviceInfo)
        = 0;
};

// The panel that changes what an existing plan backs up.
class OQChangeFilesController final {
public:
    OQChangeFilesController() = delete;

    // Opens the panel as a sheet on the window (or as a window of its own) over the item selection view.
    static void changeFilesUsingInclusions(const OQFilterList& inclusions, const OQFilterList& exclusions,
        const QVariantMap& deviceInfo, qint64 diskFreeSize, QWidget* window, OQChangeFilesTarget* target,
        std::unique_ptr<OQItemsSelectionController> controller);
};
