/*
 * Presents the inclusions as a Qt item tree whose indexes carry a raw pointer to their filter. The
 * model keeps no table of rows: every lookup walks rowsBelow again, so a subclass reshapes the
 * tree by overriding it. filterForIndex turns an index back into a shared pointer, indexForFilter
 * finds a filter's place among its siblings, and parent climbs through the filter's own parent.
 * Ticking a box goes through OQFilterActiveStates, which may refuse.
 */
#include "plans/OQFilterTreeModel.h"

#include "kit/core/OQConversionUtilities.h"
#include "plans/OQFilterActiveStates.h"
#include "plans/OQFilterImageProvider.h"

#include <algorithm>

OQFilterTreeModel::OQFilterTreeModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void OQFilterTreeModel::setInclusions(const OQFilterList& inclusions)
{
    // The reset brackets both the new list and the subclass's hook, so views never see rows from a
    // half-updated model.
    beginResetModel();
    _inclusions = inclusions;
    inclusionsWereSet();
    endResetModel();
}

void OQFilterTreeModel::refresh()
{
    refreshBelow({});
}

void OQFilterTreeModel::refreshBelow(const QModelIndex& parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    // One signal covers every column of these rows. With two top rows of three children each, this
    // emits three signals: one for the top rows and one per child list, and the childless rows
    // return early.
    emit dataChanged(index(0, 0, parent), index(rows - 1, ColumnCount - 1, parent));
    for (int row = 0; row < rows; ++row)
        refreshBelow(index(row, 0, parent));
}

OQFilterList OQFilterTreeModel::rowsBelow(const OQFilter* parent) const
{
    return parent ? parent->children() : _inclusions;
}

bool OQFilterTreeModel::isTopLevel(const OQFilter* filter) const
{
    const OQFilterList top = rowsBelow(nullptr);
    return std::any_of(top.cbegin(), top.cend(), [&](const OQFilterPtr& row) { return row.get() == filter; });
}

OQFilterPtr OQFilterTreeModel::filterForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    // The pointer was put there by createIndex in index or indexForFilter; shared_from_this needs
    // the filter to still be owned by a shared pointer.
    return const_cast<OQFilter*>(static_cast<const OQFilter*>(index.internalPointer()))->shared_from_this();
}

QModelIndex OQFilterTreeModel::indexForFilter(const OQFilter* filter, int column) const
{
    if (!filter)
        return {};
    // Top rows are looked up in the top list whatever their own parent, since rowsBelow decides
    // what the top rows are; any other filter is looked up among its parent's rows.
    const OQFilterList siblings = isTopLevel(filter) ? rowsBelow(nullptr) : rowsBelow(filter->parent().get());
    const auto found = std::find_if(
        siblings.cbegin(), siblings.cend(), [&](const OQFilterPtr& sibling) { return sibling.get() == filter; });
    if (found == siblings.cend())
        return {};
    return createIndex(int(found - siblings.cbegin()), column, filter);
}

QModelIndex OQFilterTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt expects of a tree model.
    if (column < 0 || column >= ColumnCount || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const OQFilterList rows = rowsBelow(filterForIndex(parent).get());
    if (row >= rows.size())
        return {};
    return createIndex(row, column, rows.at(row).get());
}

QModelIndex OQFilterTreeModel::parent(const QModelIndex& child) const
{
    const OQFilterPtr filter = filterForIndex(child);
    // Top rows hang from the invisible root, so their parent is the invalid index even when the
    // filter itself has a parent filter.
    if (!filter || isTopLevel(filter.get()))
        return {};
    return indexForFilter(filter->parent().get(), 0);
}

int OQFilterTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsBelow(filterForIndex(parent).get()).size());
}

int OQFilterTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

OQFilterTreeModel::Totals OQFilterTreeModel::totalsForIndex(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    return filter ? Totals { filter->fileTallyTotalSize(), filter->fileTallyNoOfFiles() } : Totals();
}

QVariant OQFilterTreeModel::data(const QModelIndex& index, int role) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return {};
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole)
            return filter->isActive() ? Qt::Checked : Qt::Unchecked;
        break;
    case BackupItem: {
        const OQFilter& shown = shownFilter(*filter);
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == SortRole)
            return shown.name();
        if (role == Qt::DecorationRole)
            return OQFilterImageProvider::sharedInstance()->imageForFilter(&shown);
        break;
    }
    case TotalSize:
    case Files: {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole)
            break;
        const Totals totals = totalsForIndex(index);
        const quint64 value = index.column() == TotalSize ? totals.totalSize : totals.noOfFiles;
        // Sorting uses the raw number, so 9 sorts below 10, which comparing text would reverse.
        if (role == SortRole)
            return qulonglong(value);
        return index.column() == TotalSize ? OQConversionUtilities::dataSizeToString(double(value))
                                           : QString::number(value);
    }
    default:
        break;
    }
    return {};
}

Qt::ItemFlags OQFilterTreeModel::flags(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return Qt::NoItemFlags;
    if (index.column() != Include)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only what stands below a chosen item is switched on and off here; the other boxes show, disabled.
    if (filter->isEditable() && !isTopLevel(filter.get()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    // Top rows and uneditable filters are selectable but disabled, so their box shows without
    // responding.
    return Qt::ItemIsSelectable;
}

bool OQFilterTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Going through flags makes setData refuse exactly what the view would not let the user tick.
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const OQFilterPtr filter = filterForIndex(index);
    switch (OQFilterActiveStates::setActive(filter, value.toInt() == Qt::Checked, [this](const OQFilter* changed) {
        // A filter no row shows (the group around a chosen item) changes no row.
        if (const QModelIndex shown = indexForFilter(changed, Include); shown.isValid())
            emit dataChanged(shown, shown);
    })) {
    case OQFilterActiveStates::Result::Unchanged:
        // Setting a box to the state it already has counts as accepted.
        return true;
    case OQFilterActiveStates::Result::RefusedLastActive:
        // Returning false keeps the view's old state, and the signal lets others react to the
        // refusal.
        emit lastActiveChildRefused(filter);
        return false;
    case OQFilterActiveStates::Result::Changed:
        break;
    }
    // Each changed row was already repainted by the callback; listeners hear once per accepted
    // change.
    emit activeStatesChanged();
    return true;
}

QVariant OQFilterTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case BackupItem:
        // The item and files headers come from the subclass; the Include column has no header
        // text.
        return itemHeader();
    case TotalSize:
        return tr("Size");
    case Files:
        return filesHeader();
    default:
        return {};
    }
}
