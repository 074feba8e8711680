#pragma once

#include "plans/OQExclusionsPanelController.h"
#include "plans/OQItemsSelectionController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "platform/OQViewController.h"

#include <QPointer>
#include <memory>

class OQDiskFreeSpaceController;
class OQFileTally;
class OQInclusionScanningController;
class OQInclusionsModel;
class QPushButton;
class QTableWidget;
class QTimer;
class QTreeView;

// The review of what a plan backs up: the inclusions with their file types, counts and sizes, the
// exclusions (the advanced options), a line that says whether the files are still being counted, and
// the gauge of the destination's free space. Adding opens the items-to-backup sheet or the exclusions
// panel; counting runs on the file tally's threads and the numbers are refreshed every 2 seconds.
// The lists are the controller's own; their filters may be the tally's cached ones, which carry the
// counts. Main thread only.
class OQSelectItemsToBackupController final : public OQViewController,
                                              public OQItemsSelectionController,
                                              private OQItemsToBackupTarget,
                                              private OQExclusionsTarget {
    Q_OBJECT

public:
    static constexpr int StatisticsInterval = 2000;

    // A new selection with the default exclusions of the bundle's "Exclusions" list.
    static std::unique_ptr<OQSelectItemsToBackupController> selectItemsToBackupController();
    ~OQSelectItemsToBackupController() override;

    QWidget* selectItemsToBackupView() override { return view(); }
    void setInclusions(const OQFilterList& inclusions) override;
    void setExclusions(const OQFilterList& exclusions) override;
    void setDiskFreeSize(qint64 diskFreeSize) override;
    OQFilterList inclusions() const override;
    OQFilterList exclusions() const override { return _exclusions; }
    void startStatistics() override;
    void stopFileTally() override;
    void close() override;

    void hideAdvancedOptions();
    void showAdvancedOptions();
    bool isAdvancedOptionsHidden() const;
    void onHideAdvancedOptions();

    void onAddBackupItems();
    void onRemoveSelectedItem();
    void onAddExclusion();
    void onRemoveExclusion();

    // Makes the destination's filter take the source's active states, all the way down; both must be
    // equal filters (an internal error otherwise).
    static void setActiveAttributeToFilter(const OQFilterPtr& destFilter, const OQFilterPtr& sourceFilter);
    // The inclusions with each one the tally has counted already replaced by its cached copy (which
    // carries the counts), after that copy took the given one's active states. Every one must be present.
    static OQFilterList countedInclusions(const OQFileTally& fileTally, const OQFilterList& inclusions);

    OQDiskFreeSpaceController* diskFreeSpaceController() const { return _diskFreeSpaceController.get(); }
    OQInclusionScanningController* inclusionsScanningController() const { return _inclusionsScanningController.get(); }
    OQInclusionsModel* inclusionsModel() const { return _inclusionsModel; }
    QTreeView* inclusionsOutline() const { return _inclusionsOutline; }
    QTableWidget* exclusionsTable() const { return _exclusionsTable; }

private:
    OQSelectItemsToBackupController();

    void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions) override;
    void exclusionsFromBackupWillCloseWithChanges(bool changed, const OQFilterList& newExclusions) override;

    void statisticsTimerFired();
    void reloadExclusions();
    void updateRemoveButtons();
    void showLastActiveChildSheet();
    QWidget* sheetWindow() const;

    OQFilterList _exclusions;
    std::unique_ptr<OQFileTally> _fileTally;
    std::unique_ptr<OQDiskFreeSpaceController> _diskFreeSpaceController;
    std::unique_ptr<OQInclusionScanningController> _inclusionsScanningController;
    OQInclusionsModel* _inclusionsModel;
    QTimer* _statisticsTimer;
    QPointer<OQItemsToBackupPanelController> _itemsToBackupPanel;
    QPointer<OQExclusionsPanelController> _exclusionsPanel;

    QTreeView* _inclusionsOutline;
    QTableWidget* _exclusionsTable;
    QWidget* _advancedOptions;
    QPushButton* _addBackupItemsButton;
    QPushButton* _removeSelectedItem;
    QPushButton* _addExclusionButton;
    QPushButton* _removeExclusionButton;
    QPushButton* _hideAdvancedOptionsButton;
};
