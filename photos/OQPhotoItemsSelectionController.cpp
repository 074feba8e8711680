/*
 * Runs the photo items step of a photo plan: a sorted outline over OQPhotoItemsModel, add and
 * remove buttons, and the scanning state view. Inclusions from outside or from the items-to-backup
 * sheet pass through setInclusions, which gives them to both the model and the file tally. A
 * timer, started by startStatistics and stopped by close, refreshes the model and the scanning
 * state. The sheet's answer comes back through itemsToBackupWillCloseWithChanges, which wraps each
 * new item with the image qualifier first.
 */
#include "photos/OQPhotoItemsSelectionController.h"

#include "kit/core/OQGroupFilter.h"
#include "kit/core/OQQualifierFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "plans/OQFileTally.h"
#include "plans/OQFilterActiveStates.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQSelectItemsToBackupController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

OQPhotoItemsSelectionController::OQPhotoItemsSelectionController(
    QString qualifier, QString zerevUrevoList, OQPhotoItemsModel::Layout layout, OQiPhotoAlbumProvider* albums)
    : _qualifier(std::move(qualifier))
    , _zerevUrevoList(std::move(zerevUrevoList))
    , _fileTally(std::make_unique<OQFileTally>())
    , _scanningController(std::make_unique<OQInclusionScanningController>())
    , _itemsModel(new OQPhotoItemsModel(layout, albums ? albums : OQiPhotoAlbumProvider::sharedInstance(), this))
    , _sortedItems(new QSortFilterProxyModel(this))
    , _statisticsTimer(new QTimer(this))
{
    _sortedItems->setSourceModel(_itemsModel);
    _sortedItems->setSortRole(OQPhotoItemsModel::SortRole);
    _sortedItems->setSortLocaleAware(true);
    // Dynamic sorting is off, so changes in the model do not reorder rows. setInclusions sorts
    // explicitly instead.
    _sortedItems->setDynamicSortFilter(false);

    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("selectItemsToBackupView"));
    auto* title = new QLabel(tr("These photos will be uploaded:"), view);
    _inclusionsOutline = new QTreeView(view);
    _inclusionsOutline->setObjectName(QStringLiteral("inclusionsOutline"));
    _inclusionsOutline->setModel(_sortedItems);
    _inclusionsOutline->setSortingEnabled(true);
    _inclusionsOutline->sortByColumn(OQPhotoItemsModel::BackupItem, Qt::AscendingOrder);
    _inclusionsOutline->setTextElideMode(Qt::ElideMiddle);
    _inclusionsOutline->setIconSize(QSize(16, 16));
    _inclusionsOutline->setAlternatingRowColors(true);
    _inclusionsOutline->setUniformRowHeights(true);
    _inclusionsOutline->setSelectionMode(QAbstractItemView::SingleSelection);
    _inclusionsOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The expand arrows appear only in the layout whose rows have children.
    _inclusionsOutline->setRootIsDecorated(layout == OQPhotoItemsModel::Layout::ItemsWithChildren);
    QHeaderView* header = _inclusionsOutline->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(OQPhotoItemsModel::Include, QHeaderView::Fixed);
    // The include column keeps a fixed width of 56 pixels, and the item column takes what is left.
    header->resizeSection(OQPhotoItemsModel::Include, 56);
    header->setSectionResizeMode(OQPhotoItemsModel::BackupItem, QHeaderView::Stretch);
    header->setSectionResizeMode(OQPhotoItemsModel::TotalSize, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(OQPhotoItemsModel::Files, QHeaderView::ResizeToContents);
    header->setMinimumSectionSize(72);

    _addImagesButton = new QPushButton(tr("Add Photos…"), view);
    _addImagesButton->setObjectName(QStringLiteral("addImagesButton"));
    _removeButton = new QPushButton(tr("Remove"), view);
    _removeButton->setObjectName(QStringLiteral("removeSelectedItem"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(_addImagesButton);
    buttons->addWidget(_removeButton);
    buttons->addSpacing(12);
    // Stretch factor 1 gives the scanning view the width the buttons leave.
    buttons->addWidget(_scanningController->view(), 1);
    auto* layoutBox = new QVBoxLayout(view);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(title);
    layoutBox->addWidget(_inclusionsOutline, 1);
    layoutBox->addLayout(buttons);
    setView(view);

    connect(_addImagesButton, &QPushButton::clicked, this, &OQPhotoItemsSelectionController::onAddImages);
    connect(_removeButton, &QPushButton::clicked, this, &OQPhotoItemsSelectionController::onRemoveSelectedItem);
    connect(_inclusionsOutline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OQPhotoItemsSelectionController::updateRemoveButton);
    // A model reset can drop the selection, so the button state is recomputed.
    connect(_sortedItems, &QAbstractItemModel::modelReset, this, &OQPhotoItemsSelectionController::updateRemoveButton);
    connect(_itemsModel, &OQPhotoItemsModel::lastActiveChildRefused, this,
        &OQPhotoItemsSelectionController::showLastActiveChildSheet);
    connect(_statisticsTimer, &QTimer::timeout, this, &OQPhotoItemsSelectionController::statisticsTimerFired);
    // The interval is only set here. The timer first runs when startStatistics is called.
    _statisticsTimer->setInterval(StatisticsInterval);
    // Nothing is selected yet, so Remove starts disabled.
    updateRemoveButton();
}

OQPhotoItemsSelectionController::~OQPhotoItemsSelectionController()
{
    // An open sheet would otherwise answer a controller that is gone.
    delete _itemsToBackupPanel.data();
    // The view (and its outline) goes before the models it shows.
    setView(nullptr);
}

void OQPhotoItemsSelectionController::setInclusions(const OQFilterList& inclusions)
{
    // The list returned by countedInclusions, not the input, is what both the model and the tally
    // receive, so the two stay alike.
    const OQFilterList list = OQSelectItemsToBackupController::countedInclusions(*_fileTally, inclusions);
    _itemsModel->setInclusions(list);
    // The proxy does not sort on its own, so the new rows are sorted here by the header's current
    // sort column and order.
    _sortedItems->sort(
        _inclusionsOutline->header()->sortIndicatorSection(), _inclusionsOutline->header()->sortIndicatorOrder());
    // Expands the top level so that the albums or file types under each item are visible.
    _inclusionsOutline->expandToDepth(0);
    _fileTally->setInclusions(list);
    // Refreshes at once rather than waiting up to a full interval for the next tick.
    statisticsTimerFired();
}

OQFilterList OQPhotoItemsSelectionController::inclusions() const
{
    return _itemsModel->inclusions();
}

void OQPhotoItemsSelectionController::startStatistics()
{
    _statisticsTimer->start();
}

void OQPhotoItemsSelectionController::stopFileTally()
{
    _fileTally->stopAllTallyJobs();
}

void OQPhotoItemsSelectionController::close()
{
    // Only stops the timer. Tally jobs are stopped by stopFileTally.
    _statisticsTimer->stop();
}

void OQPhotoItemsSelectionController::statisticsTimerFired()
{
    _itemsModel->refresh();
    _scanningController->setScanningStateOf(_itemsModel->inclusions(), *_fileTally);
}

OQFilterPtr OQPhotoItemsSelectionController::photoInclusion(const OQFilterPtr& item) const
{
    // A new qualifier is made on each call, so no two groups share one.
    auto qualifier = std::make_shared<OQQualifierFilter>();
    qualifier->setPredicate(_qualifier);
    auto group = std::make_shared<OQGroupFilter>();
    group->setIsInclusion(true);
    // An "and" group: a file must match both the item and the qualifier.
    group->setIsAndGroup(true);
    group->setName(item->name());
    // The item must be the first child. The model's rows and onAddImages both take the first child
    // as the chosen item.
    group->setChildren({ item, qualifier });
    return group;
}

void OQPhotoItemsSelectionController::itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions)
{
    // A sheet closed without changes leaves the inclusions and the tally untouched.
    if (!changed)
        return;
    OQFilterList groups;
    for (const OQFilterPtr& inclusion : newInclusions)
        groups.append(photoInclusion(inclusion));
    setInclusions(groups);
}

void OQPhotoItemsSelectionController::onAddImages()
{
    OQFilterList chosen;
    // The sheet starts from the chosen items unwrapped. Inclusions with no children are skipped.
    for (const OQFilterPtr& inclusion : _itemsModel->inclusions()) {
        if (!inclusion->children().isEmpty())
            chosen.append(inclusion->children().constFirst());
    }
    // Held in a QPointer, so it reads null once the sheet is deleted.
    _itemsToBackupPanel
        = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(chosen, sheetWindow(), this, _zerevUrevoList);
}

QModelIndex OQPhotoItemsSelectionController::selectedItem() const
{
    // With nothing selected, value(0) gives an invalid index, and mapping it gives an invalid
    // source index.
    return _sortedItems->mapToSource(_inclusionsOutline->selectionModel()->selectedIndexes().value(0));
}

void OQPhotoItemsSelectionController::onRemoveSelectedItem()
{
    const QModelIndex item = selectedItem();
    // Only top-level rows, the chosen items, can be removed. A selected child row does nothing.
    if (!item.isValid() || item.parent().isValid())
        return;
    const OQFilterPtr removed = _itemsModel->inclusionForIndex(item);
    OQFilterList rest = _itemsModel->inclusions();
    // removeAll drops every entry equal to the removed pointer.
    rest.removeAll(removed);
    // The tally keeps the removed one's counts: adding it again shows them at once.
    _itemsModel->setInclusions(rest);
    // Setting inclusions rebuilds the rows, so the top level is expanded again.
    _inclusionsOutline->expandToDepth(0);
    statisticsTimerFired();
}

void OQPhotoItemsSelectionController::updateRemoveButton()
{
    const QModelIndex item = selectedItem();
    // Same rule as onRemoveSelectedItem: enabled only for a valid top-level row.
    _removeButton->setEnabled(item.isValid() && !item.parent().isValid());
}

void OQPhotoItemsSelectionController::showLastActiveChildSheet()
{
    OQFilterActiveStates::showLastActiveRefusal(sheetWindow());
}

QWidget* OQPhotoItemsSelectionController::sheetWindow() const
{
    // A view that is missing or hidden gives null, so no window is passed to the sheet or alert.
    return view() && view()->isVisible() ? view()->window() : nullptr;
}
