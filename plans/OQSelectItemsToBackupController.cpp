/*
 * Builds the screen where a plan's inclusions and exclusions are reviewed, and keeps their counts,
 * the required size and the scanning line current. The constructor lays out the inclusions tree
 * over the inclusions model, the exclusions table, the buttons and the free-space gauge, wires
 * clicks and model signals, and seeds the exclusions from the bundle list. Setting inclusions
 * first swaps in the file tally's cached filters, then hands the same list to the model and the
 * tally; exclusions go to the table and the tally. Every change ends in the same refresh the timer
 * runs, and the add sheets report back through the two target callbacks.
 */
#include "plans/OQSelectItemsToBackupController.h"

#include "plans/OQBundleFilterList.h"
#include "plans/OQDiskFreeSpaceController.h"
#include "plans/OQFileTally.h"
#include "plans/OQFilterActiveStates.h"
#include "plans/OQInclusionScanningController.h"
#include "plans/OQInclusionsModel.h"
#include "platform/OQException.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Column indices of the exclusions table, in the order of its header labels: ExcludedItems is 0,
// Exclude is 1.
enum ExclusionColumn { ExcludedItems, Exclude };

// Raises an internal inconsistency exception and never returns. setActiveAttributeToFilter uses it
// when the two filter trees do not match.
[[noreturn]] void inconsistency(const QString& reason)
{
    throw OQException(OQException::NSInternalInconsistencyException, reason);
}

QPushButton* smallButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

// Orders by display name with a locale-aware comparison. The sort is stable, so filters with equal
// names keep their relative order.
void sortByName(OQFilterList& filters)
{
    std::stable_sort(filters.begin(), filters.end(), [](const OQFilterPtr& first, const OQFilterPtr& second) {
        return first->name().localeAwareCompare(second->name()) < 0;
    });
}
}

// Uses new because the constructor is private, which std::make_unique cannot reach.
std::unique_ptr<OQSelectItemsToBackupController> OQSelectItemsToBackupController::selectItemsToBackupController()
{
    return std::unique_ptr<OQSelectItemsToBackupController>(new OQSelectItemsToBackupController);
}

// Members are initialised in declaration order. The model and the timer have the controller as
// their Qt parent, so they are deleted with it.
OQSelectItemsToBackupController::OQSelectItemsToBackupController()
    : _fileTally(std::make_unique<OQFileTally>())
    , _diskFreeSpaceController(std::make_unique<OQDiskFreeSpaceController>())
    , _inclusionsScanningController(std::make_unique<OQInclusionScanningController>())
    , _inclusionsModel(new OQInclusionsModel(this))
    , _statisticsTimer(new QTimer(this))
{
    // The view starts with no parent and is handed to setView once it is laid out.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("selectItemsToBackupView"));

    auto* title = new QLabel(tr("These items will be backed up:"), view);
    _inclusionsOutline = new QTreeView(view);
    _inclusionsOutline->setObjectName(QStringLiteral("inclusionsOutline"));
    _inclusionsOutline->setModel(_inclusionsModel);
    _inclusionsOutline->setSortingEnabled(true);
    // The outline opens sorted by the item column, ascending.
    _inclusionsOutline->sortByColumn(OQInclusionsModel::BackupItem, Qt::AscendingOrder);
    _inclusionsOutline->setTextElideMode(Qt::ElideMiddle);
    _inclusionsOutline->setIconSize(QSize(16, 16));
    _inclusionsOutline->setAlternatingRowColors(true);
    _inclusionsOutline->setUniformRowHeights(true);
    _inclusionsOutline->setSelectionMode(QAbstractItemView::SingleSelection);
    _inclusionsOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView* header = _inclusionsOutline->header();
    // The Include column is fixed at 56 pixels, the item column takes the leftover width, and the
    // size and file-count columns fit their contents, never narrower than 72.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(OQInclusionsModel::Include, QHeaderView::Fixed);
    header->resizeSection(OQInclusionsModel::Include, 56);
    header->setSectionResizeMode(OQInclusionsModel::BackupItem, QHeaderView::Stretch);
    header->setSectionResizeMode(OQInclusionsModel::TotalSize, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(OQInclusionsModel::Files, QHeaderView::ResizeToContents);
    header->setMinimumSectionSize(72);

    _addBackupItemsButton = smallButton(tr("Add Items…"), QStringLiteral("addBackupItemsButton"), view);
    _removeSelectedItem = smallButton(tr("Remove"), QStringLiteral("removeSelectedItem"), view);
    // Starts with no text; its label is set after setView, naming the action the next click
    // performs while the advanced options are shown.
    _hideAdvancedOptionsButton = smallButton(QString(), QStringLiteral("hideAdvancedOptionsButton"), view);
    _hideAdvancedOptionsButton->setFlat(true);
    auto* itemButtons = new QHBoxLayout;
    itemButtons->addWidget(_addBackupItemsButton);
    itemButtons->addWidget(_removeSelectedItem);
    itemButtons->addSpacing(12);
    // The scanning line gets stretch 1, so it fills the space between the item buttons and the
    // toggle.
    itemButtons->addWidget(_inclusionsScanningController->view(), 1);
    itemButtons->addWidget(_hideAdvancedOptionsButton);

    _advancedOptions = new QWidget(view);
    _advancedOptions->setObjectName(QStringLiteral("advancedOptions"));
    auto* exclusionsTitle = new QLabel(tr("Never back up:"), _advancedOptions);
    // Starts with 0 rows and 2 columns; reloadExclusions fills the rows.
    _exclusionsTable = new QTableWidget(0, 2, _advancedOptions);
    _exclusionsTable->setObjectName(QStringLiteral("exclusionsTable"));
    _exclusionsTable->setHorizontalHeaderLabels({ tr("Excluded Items"), tr("Exclude") });
    _exclusionsTable->horizontalHeader()->setSectionResizeMode(ExcludedItems, QHeaderView::Stretch);
    _exclusionsTable->horizontalHeader()->setSectionResizeMode(Exclude, QHeaderView::ResizeToContents);
    _exclusionsTable->verticalHeader()->hide();
    _exclusionsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    _exclusionsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    _exclusionsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _exclusionsTable->setShowGrid(false);
    _exclusionsTable->setAlternatingRowColors(true);
    // The table is capped at 140 pixels; the outline, which has stretch 1 in the main layout,
    // takes the rest of the height.
    _exclusionsTable->setMaximumHeight(140);
    _addExclusionButton = smallButton(tr("Add Exclusions…"), QStringLiteral("addExclusionButton"), _advancedOptions);
    _removeExclusionButton = smallButton(tr("Remove"), QStringLiteral("removeExclusionButton"), _advancedOptions);
    auto* exclusionButtons = new QHBoxLayout;
    exclusionButtons->addWidget(_addExclusionButton);
    exclusionButtons->addWidget(_removeExclusionButton);
    exclusionButtons->addStretch();
    auto* advancedLayout = new QVBoxLayout(_advancedOptions);
    advancedLayout->setContentsMargins(0, 6, 0, 0);
    advancedLayout->addWidget(exclusionsTitle);
    advancedLayout->addWidget(_exclusionsTable);
    advancedLayout->addLayout(exclusionButtons);

    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(_inclusionsOutline, 1);
    layout->addLayout(itemButtons);
    layout->addWidget(_advancedOptions);
    layout->addSpacing(6);
    layout->addWidget(_diskFreeSpaceController->view());
    setView(view);
    _hideAdvancedOptionsButton->setText(tr("Hide Advanced Options"));

    connect(_addBackupItemsButton, &QPushButton::clicked, this, &OQSelectItemsToBackupController::onAddBackupItems);
    connect(_removeSelectedItem, &QPushButton::clicked, this, &OQSelectItemsToBackupController::onRemoveSelectedItem);
    connect(_addExclusionButton, &QPushButton::clicked, this, &OQSelectItemsToBackupController::onAddExclusion);
    connect(_removeExclusionButton, &QPushButton::clicked, this, &OQSelectItemsToBackupController::onRemoveExclusion);
    connect(_hideAdvancedOptionsButton, &QPushButton::clicked, this,
        &OQSelectItemsToBackupController::onHideAdvancedOptions);
    // Three sources drive the remove buttons' state: selection in the outline, a model reset
    // (which replaces the rows), and selection in the exclusions table.
    connect(_inclusionsOutline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &OQSelectItemsToBackupController::updateRemoveButtons);
    connect(
        _inclusionsModel, &QAbstractItemModel::modelReset, this, &OQSelectItemsToBackupController::updateRemoveButtons);
    connect(_exclusionsTable, &QTableWidget::itemSelectionChanged, this,
        &OQSelectItemsToBackupController::updateRemoveButtons);
    // The model signals that it refused to switch off the last active child, and a sheet explains
    // why.
    connect(_inclusionsModel, &OQInclusionsModel::lastActiveChildRefused, this,
        &OQSelectItemsToBackupController::showLastActiveChildSheet);
    // A change of active states recomputes the required size at once instead of waiting for the
    // next timer tick.
    connect(_inclusionsModel, &OQInclusionsModel::activeStatesChanged, this,
        [this] { _diskFreeSpaceController->updateRequiredSize(_inclusionsModel->inclusions()); });
    connect(_statisticsTimer, &QTimer::timeout, this, &OQSelectItemsToBackupController::statisticsTimerFired);
    // The interval is 2000 ms. The timer is only set up here; startStatistics starts it.
    _statisticsTimer->setInterval(StatisticsInterval);

    // Only the list's active exclusion filters become defaults. Inclusion filters and inactive
    // filters in the list are skipped.
    for (const OQFilterPtr& filter : OQBundleFilterList::filtersNamed(QStringLiteral("Exclusions"))) {
        if (!filter->isInclusion() && filter->isActive())
            _exclusions.append(filter);
    }
    sortByName(_exclusions);
    reloadExclusions();
    // The tally starts with no inclusions and these exclusions, so counting that comes later
    // honours them.
    _fileTally->setInclusions({}, _exclusions);
    updateRemoveButtons();
}

// The QPointers are null once a panel has been destroyed, and deleting null does nothing.
OQSelectItemsToBackupController::~OQSelectItemsToBackupController()
{
    // An open sheet would otherwise answer a controller that is gone.
    delete _itemsToBackupPanel.data();
    delete _exclusionsPanel.data();
}

// The model and the tally get the same counted list and therefore share its filter objects. The
// refresh then runs at once rather than up to 2 seconds later.
void OQSelectItemsToBackupController::setInclusions(const OQFilterList& inclusions)
{
    const OQFilterList list = countedInclusions(*_fileTally, inclusions);
    _inclusionsModel->setInclusions(list);
    _fileTally->setInclusions(list);
    statisticsTimerFired();
}

// The result keeps the input's order and length. Example: given [A, B] with the tally holding a
// cached copy A' of A, the result is [A', B], where A' has taken A's active states, so the user's
// choices win while A' keeps its counts.
OQFilterList OQSelectItemsToBackupController::countedInclusions(
    const OQFileTally& fileTally, const OQFilterList& inclusions)
{
    OQAssertWithText(
        std::all_of(inclusions.cbegin(), inclusions.cend(), [](const OQFilterPtr& f) { return f != nullptr; }),
        "inclusions");
    OQFilterList list;
    for (const OQFilterPtr& inclusion : inclusions) {
        if (OQFilterPtr cached = fileTally.cachedInclusionForInclusion(inclusion)) {
            setActiveAttributeToFilter(cached, inclusion);
            list.append(cached);
        } else {
            list.append(inclusion);
        }
    }
    return list;
}

// The controller keeps a sorted copy for the table. The tally receives the list in the order it
// was given.
void OQSelectItemsToBackupController::setExclusions(const OQFilterList& exclusions)
{
    _exclusions = exclusions;
    sortByName(_exclusions);
    reloadExclusions();
    _fileTally->setExclusions(exclusions);
    statisticsTimerFired();
}

void OQSelectItemsToBackupController::setDiskFreeSize(qint64 diskFreeSize)
{
    _diskFreeSpaceController->setDiskFreeSize(diskFreeSize);
}

OQFilterList OQSelectItemsToBackupController::inclusions() const
{
    return _inclusionsModel->inclusions();
}

// Only the periodic refresh starts here. stopFileTally stops the counting jobs separately, and
// close stops only the timer.
void OQSelectItemsToBackupController::startStatistics()
{
    _statisticsTimer->start();
}

void OQSelectItemsToBackupController::stopFileTally()
{
    _fileTally->stopAllTallyJobs();
}

void OQSelectItemsToBackupController::close()
{
    _statisticsTimer->stop();
}

// The model is refreshed first, so the scanning line and the required size read up-to-date
// inclusions.
void OQSelectItemsToBackupController::statisticsTimerFired()
{
    _inclusionsModel->refresh();
    const OQFilterList& inclusions = _inclusionsModel->inclusions();
    _inclusionsScanningController->setScanningStateOf(inclusions, *_fileTally);
    _diskFreeSpaceController->updateRequiredSize(inclusions);
}

// Works recursively. It checks that the filters are equal, that both or neither have children, and
// that the child sets are equal, then copies isActive. Each dest child is paired with the source
// child it isEqual to, not the one at the same position. Example: dest A{x, y} against source A{y,
// x} pairs x with x and y with y. Any mismatch throws.
void OQSelectItemsToBackupController::setActiveAttributeToFilter(
    const OQFilterPtr& destFilter, const OQFilterPtr& sourceFilter)
{
    OQAssert(destFilter && sourceFilter);
    if (!destFilter->isEqual(*sourceFilter))
        inconsistency(QStringLiteral("Parameters not equal"));
    const OQFilterList& destChildren = destFilter->children();
    const OQFilterList& sourceChildren = sourceFilter->children();
    // Tested on its own before the full comparison so that this case reports its own reason.
    if (destChildren.isEmpty() != sourceChildren.isEmpty())
        inconsistency(QStringLiteral("One child is nil and the other not nil"));
    if (!OQFiltersAreEqual(destChildren, sourceChildren))
        inconsistency(QStringLiteral("Children not equal"));
    destFilter->setIsActive(sourceFilter->isActive());
    for (const OQFilterPtr& child : destChildren) {
        const auto source = std::find_if(sourceChildren.cbegin(), sourceChildren.cend(),
            [&](const OQFilterPtr& candidate) { return candidate->isEqual(*child); });
        if (source == sourceChildren.cend())
            inconsistency(QStringLiteral("Child not found"));
        setActiveAttributeToFilter(child, *source);
    }
}

// setRowCount(0) drops every old item before the rows are rebuilt. Row i shows _exclusions[i], and
// updateRemoveButtons and onRemoveExclusion rely on that match.
void OQSelectItemsToBackupController::reloadExclusions()
{
    _exclusionsTable->setRowCount(0);
    _exclusionsTable->setRowCount(int(_exclusions.size()));
    for (int row = 0; row < _exclusionsTable->rowCount(); ++row) {
        const OQFilterPtr& exclusion = _exclusions.at(row);
        auto* name = new QTableWidgetItem(exclusion->name());
        name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setToolTip(exclusion->name());
        _exclusionsTable->setItem(row, ExcludedItems, name);
        // Exclusions are switched off by removing them: the box only shows.
        auto* exclude = new QTableWidgetItem;
        // With only the selectable flag, the item is not user-checkable and not enabled.
        exclude->setFlags(Qt::ItemIsSelectable);
        exclude->setCheckState(exclusion->isActive() ? Qt::Checked : Qt::Unchecked);
        _exclusionsTable->setItem(row, Exclude, exclude);
    }
    // The rows, and with them the selection, were replaced, so the button states are recomputed.
    updateRemoveButtons();
}

// Remove Item is enabled only for a selected top-level row, because a child row has a valid parent
// index. Remove Exclusion needs a selected row whose filter is editable; with single-row
// selection, the first selected item gives that row.
void OQSelectItemsToBackupController::updateRemoveButtons()
{
    const QModelIndex item = _inclusionsOutline->selectionModel()->currentIndex();
    const bool itemSelected = _inclusionsOutline->selectionModel()->hasSelection() && item.isValid();
    _removeSelectedItem->setEnabled(itemSelected && !item.parent().isValid());
    const QList<QTableWidgetItem*> selected = _exclusionsTable->selectedItems();
    const int row = selected.isEmpty() ? -1 : selected.constFirst()->row();
    _removeExclusionButton->setEnabled(row >= 0 && _exclusions.at(row)->isEditable());
}

// The sheet opens with the current inclusions. The QPointer lets the destructor close it, and its
// answer arrives in itemsToBackupWillCloseWithChanges.
void OQSelectItemsToBackupController::onAddBackupItems()
{
    _itemsToBackupPanel = OQItemsToBackupPanelController::itemsToBackupUsingInclusions(
        inclusions(), sheetWindow(), this, QStringLiteral("ZerevUrevo"));
}

// A sheet closed without changes leaves everything as it was.
void OQSelectItemsToBackupController::itemsToBackupWillCloseWithChanges(bool changed, const OQFilterList& newInclusions)
{
    if (changed)
        setInclusions(newInclusions);
}

// Only top-level rows can be removed, the same rule that enables the button.
void OQSelectItemsToBackupController::onRemoveSelectedItem()
{
    const QModelIndex item = _inclusionsOutline->selectionModel()->currentIndex();
    if (!item.isValid() || item.parent().isValid())
        return;
    const OQFilterPtr removed = _inclusionsModel->filterForIndex(item);
    OQFilterList rest = inclusions();
    // Matches by isEqual, so every inclusion equal to the selected one is removed, not only that
    // object.
    rest.removeIf([&](const OQFilterPtr& inclusion) { return inclusion->isEqual(*removed); });
    // The tally keeps the removed one's counts: adding it again shows them at once.
    _inclusionsModel->setInclusions(rest);
    statisticsTimerFired();
}

// The panel gets the current exclusions, and its answer arrives in
// exclusionsFromBackupWillCloseWithChanges.
void OQSelectItemsToBackupController::onAddExclusion()
{
    _exclusionsPanel = OQExclusionsPanelController::itemsToBackupUsingExclusions(_exclusions, sheetWindow(), this);
}

void OQSelectItemsToBackupController::exclusionsFromBackupWillCloseWithChanges(
    bool changed, const OQFilterList& newExclusions)
{
    if (changed)
        setExclusions(newExclusions);
}

// A non-editable exclusion is left untouched. An editable one is marked inactive, every entry
// holding that same pointer is dropped, and then the table, the tally and the counts are updated
// in that order.
void OQSelectItemsToBackupController::onRemoveExclusion()
{
    const QList<QTableWidgetItem*> selected = _exclusionsTable->selectedItems();
    if (selected.isEmpty())
        return;
    const OQFilterPtr removed = _exclusions.at(selected.constFirst()->row());
    if (!removed->isEditable())
        return;
    removed->setIsActive(false);
    _exclusions.removeAll(removed);
    reloadExclusions();
    _fileTally->setExclusions(_exclusions);
    statisticsTimerFired();
}

// Hiding and showing do nothing when already in the requested state. The button text always names
// what the next click will do.
void OQSelectItemsToBackupController::hideAdvancedOptions()
{
    if (isAdvancedOptionsHidden())
        return;
    _advancedOptions->hide();
    _hideAdvancedOptionsButton->setText(tr("Show Advanced Options"));
}

void OQSelectItemsToBackupController::showAdvancedOptions()
{
    if (!isAdvancedOptionsHidden())
        return;
    _advancedOptions->show();
    _hideAdvancedOptionsButton->setText(tr("Hide Advanced Options"));
}

bool OQSelectItemsToBackupController::isAdvancedOptionsHidden() const
{
    return _advancedOptions->isHidden();
}

void OQSelectItemsToBackupController::onHideAdvancedOptions()
{
    if (isAdvancedOptionsHidden())
        showAdvancedOptions();
    else
        hideAdvancedOptions();
}

void OQSelectItemsToBackupController::showLastActiveChildSheet()
{
    OQFilterActiveStates::showLastActiveRefusal(sheetWindow());
}

// A sheet is attached to the view's window only while the view is visible; otherwise null is
// passed on.
QWidget* OQSelectItemsToBackupController::sheetWindow() const
{
    return view() && view()->isVisible() ? view()->window() : nullptr;
}
