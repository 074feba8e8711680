#pragma once

#include "kit/core/OQFilter.h"

class QWidget;

// What a view that picks the items of a plan offers to the panels that embed it: the plan's folder
// and disk item selection and the photo services' album selections all answer it.
class OQItemsSelectionController {
public:
    virtual ~OQItemsSelectionController() = default;

    virtual QWidget* selectItemsToBackupView() = 0;
    virtual void setInclusions(const OQFilterList& inclusions) = 0;
    virtual void setExclusions(const OQFilterList& exclusions) = 0;
    virtual void setDiskFreeSize(qint64 diskFreeSize) = 0;
    virtual OQFilterList inclusions() const = 0;
    virtual OQFilterList exclusions() const = 0;
    virtual void startStatistics() = 0;
    virtual void stopFileTally() = 0;
    virtual void close() = 0;
};
