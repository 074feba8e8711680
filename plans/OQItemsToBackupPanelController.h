#pragma once

#include "kit/core/OQFilter.h"
#include "plans/OQFilterPanelAnswer.h"
#include "platform/OQWindowController.h"

#include <memory>

class OQFoldersToBackupController;
class OQZerevUrevoController;
class QTabWidget;

// Told how the items-to-backup sheet closed: with Done, the new inclusions (the checked ZerevUrevo first,
// then the folders); with Cancel, nothing.
class OQItemsToBackupTarget {
public:
    virtual ~OQItemsToBackupTarget() = default;
    virtual void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions) = 0;
};

// The items-to-backup sheet: a ZerevUrevo tab and a Folders tab from which a plan's inclusions are chosen.
// It works on copies of the inclusions it is given, so that Cancel leaves them as they were.
class OQItemsToBackupPanelController final : public OQWindowController {
    Q_OBJECT

public:
    // Runs the sheet on the window, or as a window of its own without one, showing the inclusions: folders
    // in the Folders tab, everything else in the ZerevUrevo tab, which shows the bundle list of that name.
    static OQItemsToBackupPanelController* itemsToBackupUsingInclusions(const OQFilterList& inclusions, QWidget* window,
        OQItemsToBackupTarget* target, const QString& zerevUrevoPlistName);
    ~OQItemsToBackupPanelController() override;

    // With nothing checked and no folder, an alert asks for an item and the sheet stays.
    void onDone();
    // Cancel, Escape and the window's close button: the target gets no change.
    void onCancel();
    bool windowShouldClose() override;

    OQZerevUrevoController* zerevUrevoController() const { return _zerevUrevoController.get(); }
    OQFoldersToBackupController* foldersToBackupController() const { return _foldersToBackupController.get(); }
    QTabWidget* inclusionsTabView() const { return _inclusionsTabView; }

private:
    OQItemsToBackupPanelController(
        const OQFilterList& inclusions, OQItemsToBackupTarget* target, const QString& zerevUrevoPlistName);

    std::unique_ptr<OQZerevUrevoController> _zerevUrevoController;
    std::unique_ptr<OQFoldersToBackupController> _foldersToBackupController;
    QTabWidget* _inclusionsTabView;
    OQFilterPanelAnswer _answer;
};
