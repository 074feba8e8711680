#include "plans/OQInclusionsModel.h"

#include "kit/core/OQConversionUtilities.h"
#include "plans/OQFilterActiveStates.h"
#include "plans/OQFilterImageProvider.h"

#include <algorithm>

OQInclusionsModel::OQInclusionsModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void OQInclusionsModel::setInclusions(const OQFilterList& inclusions)
{
    beginResetModel();
    _inclusions = inclusions;
    sortInclusions();
    endResetModel();
}

void OQInclusionsModel::refresh()
{
    refreshBelow({});
}

void OQInclusionsModel::refreshBelow(const QModelIndex& parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0, parent), index(rows - 1, ColumnCount - 1, parent));
    for (int row = 0; row < rows; ++row)
        refreshBelow(index(row, 0, parent));
}

OQFilterPtr OQInclusionsModel::filterForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const auto* filter = static_cast<const OQFilter*>(index.internalPointer());
    return const_cast<OQFilter*>(filter)->shared_from_this();
}

const OQFilterList& OQInclusionsModel::siblingsOf(const OQFilter* filter) const
{
    const OQFilterPtr parent = filter->parent();
    return parent ? parent->children() : _inclusions;
}

QModelIndex OQInclusionsModel::indexForFilter(const OQFilter* filter, int column) const
{
    if (!filter)
        return {};
    const OQFilterList& siblings = siblingsOf(filter);
    const auto found = std::find_if(
        siblings.cbegin(), siblings.cend(), [&](const OQFilterPtr& sibling) { return sibling.get() == filter; });
    if (found == siblings.cend())
        return {};
    return createIndex(int(found - siblings.cbegin()), column, filter);
}

QModelIndex OQInclusionsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0)
        return {};
    const OQFilterList& rows = parent.isValid() ? filterForIndex(parent)->children() : _inclusions;
    if (row >= rows.size())
        return {};
    return createIndex(row, column, rows.at(row).get());
}

QModelIndex OQInclusionsModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const OQFilterPtr parent = static_cast<const OQFilter*>(child.internalPointer())->parent();
    return indexForFilter(parent.get(), 0);
}

int OQInclusionsModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(_inclusions.size());
    if (parent.column() != 0)
        return 0;
    return int(filterForIndex(parent)->children().size());
}

int OQInclusionsModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant OQInclusionsModel::data(const QModelIndex& index, int role) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return {};
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole)
            return filter->isActive() ? Qt::Checked : Qt::Unchecked;
        break;
    case BackupItem:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return filter->name();
        if (role == Qt::DecorationRole)
            return OQFilterImageProvider::sharedInstance()->imageForFilter(filter.get());
        break;
    case TotalSize:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return OQConversionUtilities::dataSizeToString(double(filter->fileTallyTotalSize()));
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case Files:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return QString::number(filter->fileTallyNoOfFiles());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

Qt::ItemFlags OQInclusionsModel::flags(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return Qt::NoItemFlags;
    if (index.column() != Include)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only a file type inside a selection is switched on and off here; the other boxes show, disabled.
    if (filter->isEditable() && filter->parent())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsSelectable;
}

bool OQInclusionsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const OQFilterPtr filter = filterForIndex(index);
    switch (OQFilterActiveStates::setActive(filter, value.toInt() == Qt::Checked, [this](const OQFilter* changed) {
        const QModelIndex shown = indexForFilter(changed, Include);
        emit dataChanged(shown, shown);
    })) {
    case OQFilterActiveStates::Result::Unchanged:
        return true;
    case OQFilterActiveStates::Result::RefusedLastActive:
        emit lastActiveChildRefused(filter);
        return false;
    case OQFilterActiveStates::Result::Changed:
        break;
    }
    emit activeStatesChanged();
    return true;
}

QVariant OQInclusionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case BackupItem:
        return tr("Backup Item");
    case TotalSize:
        return tr("Size");
    case Files:
        return tr("Files");
    default:
        return {};
    }
}

void OQInclusionsModel::sort(int column, Qt::SortOrder order)
{
    if (column == Include)
        return;
    _sortColumn = column;
    _sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<const OQFilter*> filters;
    for (const QModelIndex& index : before)
        filters.append(static_cast<const OQFilter*>(index.internalPointer()));
    sortInclusions();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(indexForFilter(filters.at(i), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void OQInclusionsModel::sortInclusions()
{
    const auto key = [this](const OQFilterPtr& first, const OQFilterPtr& second) {
        switch (_sortColumn) {
        case TotalSize:
            return first->fileTallyTotalSize() < second->fileTallyTotalSize();
        case Files:
            return first->fileTallyNoOfFiles() < second->fileTallyNoOfFiles();
        default:
            return first->name().localeAwareCompare(second->name()) < 0;
        }
    };
    if (_sortOrder == Qt::AscendingOrder)
        std::stable_sort(_inclusions.begin(), _inclusions.end(), key);
    else
        std::stable_sort(
            _inclusions.begin(), _inclusions.end(), [&](const auto& a, const auto& b) { return key(b, a); });
}
