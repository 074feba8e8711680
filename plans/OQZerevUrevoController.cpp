/*
 * Builds the ZerevUrevo tab: a check-box outline over an OQZerevUrevoModel whose top-level rows
 * loadList fills once, from the bundle list named at construction. A check-box click reaches the
 * model's setData, which calls setChecked through the function given to the model. checkFilter and
 * uncheckFilter then change isActive across the filter tree and have the model refresh its check
 * boxes. Selection changes move the highlight, and _selectedSmartPick holds the highlighted row.
 * selectedFilters and setSelectedFilters read and replace the states of the top-level rows.
 */
#include "plans/OQZerevUrevoController.h"

#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "plans/OQBundleFilterList.h"
#include "plans/OQCheckOutlineView.h"
#include "plans/OQQuickPicksProvider.h"
#include "plans/OQSmartPickItemDelegate.h"
#include "plans/OQSmartPickViewController.h"
#include "plans/OQZerevUrevoModel.h"
#include "platform/OQAlert.h"

#include <QHeaderView>
#include <QVBoxLayout>

// The model is a child of the controller, and its check function routes every accepted check-box
// change back to setChecked.
OQZerevUrevoController::OQZerevUrevoController(const QString& plistName, OQQuickPicksProvider* quickPicks)
    : _plistName(plistName)
    , _model(new OQZerevUrevoModel(
          [this](OQSmartPickViewController* row, bool checked) { setChecked(row, checked); }, this))
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("zerevUrevoView"));
    _zerevUrevoOutline = new OQCheckOutlineView(view);
    _zerevUrevoOutline->setObjectName(QStringLiteral("zerevUrevoOutline"));
    _zerevUrevoOutline->setModel(_model);
    // Only the icon, name and description column gets the smart-pick delegate; the check column
    // keeps the outline's default drawing.
    _zerevUrevoOutline->setItemDelegateForColumn(
        OQZerevUrevoModel::BackupItemsColumn, new OQSmartPickItemDelegate(_zerevUrevoOutline));
    _zerevUrevoOutline->setHeaderHidden(true);
    _zerevUrevoOutline->setSelectionMode(QAbstractItemView::SingleSelection);
    _zerevUrevoOutline->setSelectionBehavior(QAbstractItemView::SelectRows);
    _zerevUrevoOutline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _zerevUrevoOutline->setAlternatingRowColors(true);
    _zerevUrevoOutline->header()->setStretchLastSection(true);
    _zerevUrevoOutline->header()->setSectionResizeMode(OQZerevUrevoModel::CheckedColumn, QHeaderView::ResizeToContents);
    // The outline has a selection model only once a model is set, so this connection must come
    // after setModel.
    connect(_zerevUrevoOutline->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        &OQZerevUrevoController::selectionDidChange);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_zerevUrevoOutline);
    setView(view);
    // The list is loaded after the outline shows the model, so setRows resets a model that is
    // already attached.
    loadList(quickPicks ? quickPicks : OQQuickPicksProvider::sharedInstance());
}

OQZerevUrevoController::~OQZerevUrevoController()
{
    // The view (and its outline) goes before the model it shows.
    setView(nullptr);
}

bool OQZerevUrevoController::isAllMusicOrAllPictures(const OQFilter& filter)
{
    // The match is by instance id alone, so a clone of either SmartPick counts too.
    return filter.instanceId() == AllMusicSmartPickId || filter.instanceId() == AllPicturesSmartPickId;
}

void OQZerevUrevoController::loadList(OQQuickPicksProvider* quickPicks)
{
    // For these three lists only inclusion filters are shown; any other list name keeps its
    // exclusions as well.
    const bool inclusionsOnly
        = _plistName == ZerevUrevoList || _plistName == FlickrZerevUrevoList || _plistName == ShutterflyZerevUrevoList;
    OQSmartPickRows rows;
    OQFilterList smartPicks;
    for (const OQFilterPtr& filter : OQBundleFilterList::filtersNamed(_plistName)) {
        // Example: a bundle list holding All Music, one inclusion and one exclusion gives one row
        // for "ZerevUrevo", and two rows for any list name outside the three.
        if (isAllMusicOrAllPictures(*filter) || (inclusionsOnly && !filter->isInclusion()))
            continue;
        // smartPicks collects the shown bundle filters so that installedQuickPicks can be given
        // them below.
        smartPicks.append(filter);
        rows.push_back(OQSmartPickViewController::smartPickViewControllerWithFilter(filter));
    }
    // Flickr plans also upload albums of the user's photo library, as they are now.
    if (_plistName == FlickrZerevUrevoList) {
        if (OQFilterPtr albums = OQiPhotoAlbumProvider::sharedInstance()->albumsGroupFilter())
            rows.push_back(OQSmartPickViewController::smartPickViewControllerWithFilter(albums));
    }
    if (_plistName == ZerevUrevoList) {
        for (const OQFilterPtr& quickPick : quickPicks->installedQuickPicks(smartPicks))
            rows.push_back(OQSmartPickViewController::smartPickViewControllerWithFilter(quickPick));
    }
    // Sorting comes after every source is appended, so album and quick-pick rows take their places
    // among the bundle rows.
    OQSmartPickViewController::sortRows(rows);
    _model->setRows(std::move(rows));
}

OQFilterList OQZerevUrevoController::selectedFilters() const
{
    OQFilterList selected;
    // Only top-level rows are read; a checked child counts through its parent, which checkFilter
    // has made active.
    for (const auto& row : _model->rows()) {
        if (row->filter() && row->filter()->isActive())
            selected.append(row->filter());
    }
    return selected;
}

void OQZerevUrevoController::setSelectedFilters(const OQFilterList& selectedFilters)
{
    // The model reset below drops the outline's selection, so the highlight and the pointer are
    // cleared first to match it.
    if (_selectedSmartPick)
        _selectedSmartPick->highlightView(false);
    _selectedSmartPick = nullptr;
    // The rows stay out of the model while they are edited, and setRows shows the result, giving
    // two resets in all.
    OQSmartPickRows rows = _model->takeRows();
    for (const OQFilterPtr& given : selectedFilters) {
        // Null filters and the two whole-home SmartPicks are skipped, so they are never added
        // here.
        if (!given || isAllMusicOrAllPictures(*given))
            continue;
        // The tab works on a copy, so checking entries later does not change the caller's filters.
        const OQFilterPtr copy = given->clone();
        const auto equal = std::find_if(
            rows.begin(), rows.end(), [&](const auto& row) { return row->filter() && row->filter()->isEqual(*copy); });
        // A match keeps its place in the list; an unmatched filter is appended in the given order,
        // without sorting.
        if (equal != rows.end())
            (*equal)->setFilter(copy);
        else
            rows.push_back(OQSmartPickViewController::smartPickViewControllerWithFilter(copy));
    }
    _model->setRows(std::move(rows));
}

void OQZerevUrevoController::setChecked(OQSmartPickViewController* row, bool checked)
{
    // The model only calls back for rows that have a filter, so row->filter() is non-null here.
    if (checked)
        checkFilter(row->filter());
    else
        uncheckFilter(row->filter());
}

void OQZerevUrevoController::checkFilter(const OQFilterPtr& filter)
{
    // Example: checking C, whose parent P also has an unchecked child D, makes C, all of C's
    // subtree and P active, while D stays unchecked.
    filter->setIsActive(true);
    _model->checkStatesChanged();
    for (const OQFilterPtr& child : filter->children())
        setSubtreeActive(child, true);
    activateAncestors(filter->parent());
    // The warning runs after every state is set, so the check box already shows as checked while
    // the modal alert is up.
    warnAboutSlowDown(*filter);
}

void OQZerevUrevoController::activateAncestors(const OQFilterPtr& ancestor)
{
    if (!ancestor)
        return;
    ancestor->setIsActive(true);
    _model->checkStatesChanged();
    // Recursing before warning makes the warnings run from the root downwards, with the checked
    // filter's own warning last.
    activateAncestors(ancestor->parent());
    warnAboutSlowDown(*ancestor);
}

void OQZerevUrevoController::uncheckFilter(const OQFilterPtr& filter)
{
    filter->setIsActive(false);
    _model->checkStatesChanged();
    for (const OQFilterPtr& child : filter->children())
        setSubtreeActive(child, false);
    // The walk stops at the first ancestor that still has an active child. Example: if P has C and
    // D checked, unchecking C leaves P checked; unchecking D afterwards clears P and goes on
    // upward.
    for (OQFilterPtr ancestor = filter->parent(); ancestor; ancestor = ancestor->parent()) {
        const OQFilterList& children = ancestor->children();
        if (std::any_of(children.cbegin(), children.cend(), [](const OQFilterPtr& child) { return child->isActive(); }))
            break;
        ancestor->setIsActive(false);
        _model->checkStatesChanged();
    }
}

// Filters reached through a subtree never warn; only the checked filter and its ancestors do.
void OQZerevUrevoController::setSubtreeActive(const OQFilterPtr& filter, bool active)
{
    filter->setIsActive(active);
    _model->checkStatesChanged();
    for (const OQFilterPtr& child : filter->children())
        setSubtreeActive(child, active);
}

void OQZerevUrevoController::warnAboutSlowDown(const OQFilter& filter)
{
    bool* shown = nullptr;
    if (filter.instanceId() == AllPicturesSmartPickId)
        shown = &_allMyPicturesWasSelected;
    else if (filter.instanceId() == AllMusicSmartPickId)
        shown = &_allMyMusicWasSelected;
    // The flags belong to the controller, so each tab warns at most once per id, and neither flag
    // is ever reset.
    if (!shown || *shown)
        return;
    *shown = true;
    // runModal blocks until the answer comes; with an OQAlertResponder installed, the alert is
    // answered without being shown.
    OQAlert(tr("Warning"),
        tr("This ZerevUrevo will scan all the folders of your home folder. Choosing this ZerevUrevo may cause "
           "backup process to take a very long time and slow down your computer."),
        { tr("OK") })
        .runModal();
}

void OQZerevUrevoController::selectionDidChange()
{
    // The old row is repainted first, so two rows never show the highlight at once.
    if (_selectedSmartPick) {
        _selectedSmartPick->highlightView(false);
        _model->highlightChanged(_selectedSmartPick);
    }
    // An invalid current index, as after a model reset, yields null, and then no row is
    // highlighted.
    _selectedSmartPick = _model->rowForIndex(_zerevUrevoOutline->selectionModel()->currentIndex());
    if (_selectedSmartPick) {
        _selectedSmartPick->highlightView(true);
        _model->highlightChanged(_selectedSmartPick);
    }
}
