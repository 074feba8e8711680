#pragma once

#include "kit/core/OQFilter.h"
#include "plans/OQItemsSelectionController.h"
#include "platform/OQWindowController.h"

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

// The panel that changes what an existing plan backs up, over the item selection its opener chose for
// the plan (folders and disks, or a photo service's albums). The selection works on copies of the
// filters given, so that what the user does in it reaches the plan only through Done. A Flickr plan's
// album and folder entries are derived again from the new inclusions. Every way of closing the panel
// other than Done (Cancel, Escape, the window's close button, the service going away) tells the target
// that nothing changed. Main thread only.
class OQChangeFilesController final : public OQWindowController {
    Q_OBJECT

public:
    // Opens the panel as a sheet on the window (or as a window of its own) over the item selection view.
    // The target must outlive the panel, or delete it first. Null, after an error in the log, when there
    // is no item selection to show.
    static OQChangeFilesController* changeFilesUsingInclusions(const OQFilterList& inclusions,
        const OQFilterList& exclusions, const QVariantMap& deviceInfo, qint64 diskFreeSize, QWidget* window,
        OQChangeFilesTarget* target, std::unique_ptr<OQItemsSelectionController> controller);
    ~OQChangeFilesController() override;

    void onDone();
    void onCancel();

    bool windowShouldClose() override;

    OQItemsSelectionController* itemsSelection() const { return _selectItemsToBackupController.get(); }

private:
    OQChangeFilesController(const QVariantMap& deviceInfo, OQChangeFilesTarget* target,
        std::unique_ptr<OQItemsSelectionController> controller);

    std::unique_ptr<OQItemsSelectionController> _selectItemsToBackupController;
    OQChangeFilesTarget* _target;
    QVariantMap _deviceInfo;
    // The target was told how the panel closes.
    bool _targetTold = false;
};
