/*
 * Exposes a tree of OQSmartPickViewController rows to Qt views. Each index carries its row
 * controller as the internal pointer, and child rows hang under column 0 only. rowForIndex and
 * indexForRow convert between the two, finding a row's position through row->row(_rows). A check
 * change from setData is handed to _check rather than applied here; the owner then calls
 * checkStatesChanged, which emits dataChanged recursively for the check column. setRows and
 * takeRows wrap each replacement in a model reset, so views drop any indexes that point into the
 * old rows.
 */
#include "plans/OQZerevUrevoModel.h"

namespace {
// A filter whose instance id is in this list shows a disabled check box, and setData refuses it.
constexpr const char* disabledCheckBoxIds[] = {
    "1199683E-1B32-4FA3-81B7-F430E8CAAC2C",
    "20F0B286-FAA4-42EE-B435-4E3E1D4FA1CA",
    "E5470517-3DDD-48F5-A08F-7554564BE056",
    "59A80F3F-82AB-4E1B-A5AD-512D662C9BAF",
};
}

OQZerevUrevoModel::OQZerevUrevoModel(CheckFunction check, QObject* parent)
    : QAbstractItemModel(parent)
    , _check(std::move(check))
{
}

OQZerevUrevoModel::~OQZerevUrevoModel() = default;

void OQZerevUrevoModel::setRows(OQSmartPickRows rows)
{
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

OQSmartPickRows OQZerevUrevoModel::takeRows()
{
    beginResetModel();
    OQSmartPickRows rows = std::move(_rows);
    // A moved-from vector is only valid but unspecified, so clearing it guarantees a row count of
    // 0 while the rows are out.
    _rows.clear();
    endResetModel();
    return rows;
}

bool OQZerevUrevoModel::hasDisabledCheckBox(const OQFilter& filter)
{
    return std::any_of(std::cbegin(disabledCheckBoxIds), std::cend(disabledCheckBoxIds),
        [&](const char* id) { return filter.instanceId() == QLatin1String(id); });
}

OQSmartPickViewController* OQZerevUrevoModel::rowForIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<OQSmartPickViewController*>(index.internalPointer()) : nullptr;
}

QModelIndex OQZerevUrevoModel::indexForRow(const OQSmartPickViewController* row, int column) const
{
    if (!row)
        return {};
    // A position below 0 means the row is not found among these rows, and the result is an invalid
    // index.
    const int position = row->row(_rows);
    return position < 0 ? QModelIndex() : createIndex(position, column, const_cast<OQSmartPickViewController*>(row));
}

const OQSmartPickRows& OQZerevUrevoModel::childrenOf(const QModelIndex& parent) const
{
    const OQSmartPickViewController* row = rowForIndex(parent);
    return row ? row->children() : _rows;
}

QModelIndex OQZerevUrevoModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 may have children; any column past BackupItemsColumn is invalid.
    if (column < 0 || column > BackupItemsColumn || (parent.isValid() && parent.column() != CheckedColumn))
        return {};
    const OQSmartPickRows& rows = childrenOf(parent);
    if (row < 0 || row >= int(rows.size()))
        return {};
    // The pointer is owned by the rows, which is why each replacement of the rows goes through a
    // reset.
    return createIndex(row, column, rows[std::size_t(row)].get());
}

QModelIndex OQZerevUrevoModel::parent(const QModelIndex& child) const
{
    const OQSmartPickViewController* row = rowForIndex(child);
    // Top-level rows have no parent row, so indexForRow(null) gives the invalid root index.
    return row ? indexForRow(row->parent()) : QModelIndex();
}

int OQZerevUrevoModel::rowCount(const QModelIndex& parent) const
{
    // This matches index(): under a column-1 parent there are no rows, so views do not draw the
    // tree twice.
    if (parent.isValid() && parent.column() != CheckedColumn)
        return 0;
    return int(childrenOf(parent).size());
}

int OQZerevUrevoModel::columnCount(const QModelIndex&) const
{
    return 2;
}

bool OQZerevUrevoModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant OQZerevUrevoModel::data(const QModelIndex& index, int role) const
{
    const OQSmartPickViewController* row = rowForIndex(index);
    if (!row)
        return {};
    if (index.column() == CheckedColumn) {
        // A row without a filter has no check box at all.
        if (role == Qt::CheckStateRole && row->filter())
            return row->filter()->isActive() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row->name();
    case Qt::DecorationRole:
        return row->image();
    case Qt::ToolTipRole:
    // The tooltip and DescriptionRole give the same text.
    case DescriptionRole:
        return row->description();
    case HighlightedRole:
        return row->isHighlighted();
    default:
        return {};
    }
}

bool OQZerevUrevoModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    OQSmartPickViewController* row = rowForIndex(index);
    if (!row || index.column() != CheckedColumn || role != Qt::CheckStateRole || !row->filter())
        return false;
    if (!row->filter()->isEditable() || hasDisabledCheckBox(*row->filter()))
        return false;
    // Any value other than Unchecked, PartiallyChecked included, checks the row. The model itself
    // changes nothing here; the owner's function does.
    _check(row, value.toInt() != Qt::Unchecked);
    return true;
}

Qt::ItemFlags OQZerevUrevoModel::flags(const QModelIndex& index) const
{
    const OQSmartPickViewController* row = rowForIndex(index);
    if (!row)
        return Qt::NoItemFlags;
    if (index.column() == BackupItemsColumn)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without ItemIsEnabled, the check box is drawn greyed, but the row can still be selected.
    if (row->filter() && hasDisabledCheckBox(*row->filter()))
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant OQZerevUrevoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Any section other than 0 reports the backupItems identifier.
    return section == CheckedColumn ? CheckedColumnIdentifier : BackupItemsColumnIdentifier;
}

void OQZerevUrevoModel::checkStatesChanged()
{
    emitChanged(QModelIndex());
}

void OQZerevUrevoModel::emitChanged(const QModelIndex& parent)
{
    // Example: with three top rows where the second has two children, one signal covers rows 0 to
    // 2, one more covers the two children, and each childless row returns here.
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, CheckedColumn, parent), index(rows - 1, CheckedColumn, parent), { Qt::CheckStateRole });
    for (int row = 0; row < rows; ++row)
        emitChanged(index(row, CheckedColumn, parent));
}

void OQZerevUrevoModel::highlightChanged(const OQSmartPickViewController* row)
{
    // The highlight is drawn in column 1, so only that cell is refreshed.
    const QModelIndex changed = indexForRow(row, BackupItemsColumn);
    if (changed.isValid())
        emit dataChanged(changed, changed, { HighlightedRole });
}
