/*
 * Sorts the inclusions tree in place by the column the view asks for and keeps the view's
 * persistent indexes on the same filters across the sort. The filters are reached through the
 * indexes' internal pointers before the sort and found again afterwards. Sorting is stable in both
 * directions, so rows whose keys are equal keep their previous order.
 */
#include "plans/OQInclusionsModel.h"

#include <algorithm>

OQInclusionsModel::OQInclusionsModel(QObject* parent)
    : OQFilterTreeModel(parent)
{
}

void OQInclusionsModel::sort(int column, Qt::SortOrder order)
{
    // Asking to sort by the Include column leaves the rows, the stored column and the order as
    // they were.
    if (column == Include)
        return;
    _sortColumn = column;
    _sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Before sorting, each persistent index's filter is noted, so that afterwards every index can
    // be pointed at the same filter in its new row, in the same column.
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
            // Any column other than TotalSize or Files sorts by name, compared by the user's
            // locale.
            return first->name().localeAwareCompare(second->name()) < 0;
        }
    };
    OQFilterList& inclusions = orderedInclusions();
    // Descending swaps the arguments rather than reversing the result, so stable_sort still keeps
    // equal rows in their earlier order, for example two inclusions with 10 files each.
    if (_sortOrder == Qt::AscendingOrder)
        std::stable_sort(inclusions.begin(), inclusions.end(), key);
    else
        std::stable_sort(inclusions.begin(), inclusions.end(), [&](const auto& a, const auto& b) { return key(b, a); });
}
