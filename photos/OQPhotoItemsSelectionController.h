#pragma once

#include "photos/OQPhotoItemsModel.h"
#include "plans/OQItemsSelectionController.h"
#include "plans/OQItemsToBackupPanelController.h"
#include "platform/OQViewController.h"

#include <QPointer>
#include <memory>

class OQFileTally;
class OQInclusionScanningController;
class OQiPhotoAlbumProvider;
class QPushButton;
class QSortFilterProxyModel;
class QTimer;
class QTreeView;

// What a photo plan uploads: the chosen items with their photo counts and sizes, kept current by the
// file tally every 2 seconds, an add button that opens the items-to-backup sheet on the service's list
// of photo items, and a remove button. Every chosen item becomes an "and" group of the item and an
// image qualifier, so that only the image files the service takes are uploaded from it. Photo plans
// carry no exclusions. The Flickr and Shutterfly selections differ in their qualifier, their list and
// how they show the items. Main thread only.
class OQPhotoItemsSelectionController : public OQViewController,
                                        public OQItemsSelectionController,
                                        public OQItemsToBackupTarget {
    Q_OBJECT

public:
    static constexpr int StatisticsInterval = 2000;

    ~OQPhotoItemsSelectionController() override;

    QWidget* selectItemsToBackupView() override { return view(); }
    void setInclusions(const OQFilterList& inclusions) override;
    // Photo plans have no exclusions and no free-space gauge: these change nothing.
    void setExclusions(const OQFilterList&) override { }
    void setDiskFreeSize(qint64) override { }
    OQFilterList inclusions() const override;
    OQFilterList exclusions() const override { return {}; }
    void startStatistics() override;
    void stopFileTally() override;
    void close() override;

    // With changes, each new inclusion is wrapped with the image qualifier and they replace the inclusions.
    void itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions) override;
    // The item wrapped: a group of it and the image qualifier, named after it.
    OQFilterPtr photoInclusion(const OQFilterPtr& item) const;

    void onAddImages();
    void onRemoveSelectedItem();

    const QString& qualifier() const { return _qualifier; }
    OQPhotoItemsModel* itemsModel() const { return _itemsModel; }
    QTreeView* inclusionsOutline() const { return _inclusionsOutline; }
    OQInclusionScanningController* inclusionsScanningController() const { return _scanningController.get(); }
    // The items-to-backup sheet while it is open.
    OQItemsToBackupPanelController* itemsToBackupPanel() const { return _itemsToBackupPanel; }

protected:
    // albums: the photo library (the user's when null).
    OQPhotoItemsSelectionController(
        QString qualifier, QString zerevUrevoList, OQPhotoItemsModel::Layout layout, OQiPhotoAlbumProvider* albums);

private:
    void statisticsTimerFired();
    // The selected row of the model, or none.
    QModelIndex selectedItem() const;
    void updateRemoveButton();
    void showLastActiveChildSheet();
    QWidget* sheetWindow() const;

    const QString _qualifier;
    const QString _zerevUrevoList;
    std::unique_ptr<OQFileTally> _fileTally;
    std::unique_ptr<OQInclusionScanningController> _scanningController;
    OQPhotoItemsModel* _itemsModel;
    QSortFilterProxyModel* _sortedItems;
    QTimer* _statisticsTimer;
    QPointer<OQItemsToBackupPanelController> _itemsToBackupPanel;

    QTreeView* _inclusionsOutline;
    QPushButton* _addImagesButton;
    QPushButton* _removeButton;
};
