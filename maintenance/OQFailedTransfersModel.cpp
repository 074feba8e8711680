/*
 * Holds the failed transfers as a flat table of three columns (time, file name and path), with one
 * row per entry and no child rows. The constructor sorts the rows by time. Later sort requests
 * from the view reorder the list in place, between the layout signals that tell the view to
 * redraw.
 */
#include "maintenance/OQFailedTransfersModel.h"

#include "kit/core/OQConversionUtilities.h"

#include <algorithm>

OQFailedTransfersModel::OQFailedTransfersModel(QList<OQErrorInfo> failedTransfers, QObject* parent)
    : QAbstractTableModel(parent)
    , _failedTransfers(std::move(failedTransfers))
{
    sort(timestampColumn);
}

int OQFailedTransfersModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_failedTransfers.size());
}

int OQFailedTransfersModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant OQFailedTransfersModel::data(const QModelIndex& index, int role) const
{
    // Tooltips carry the same text as the cell, so a long path cut off by its column can still be
    // read whole.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const OQErrorInfo& failed = _failedTransfers.at(index.row());
    switch (index.column()) {
    case timestampColumn:
        return OQConversionUtilities::convertDateToCompactedString(failed.timestamp());
    case fileNameColumn:
        return failed.fileName();
    case filePathColumn:
        return failed.filePath();
    }
    return QString();
}

QVariant OQFailedTransfersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case timestampColumn:
        return tr("Date");
    case fileNameColumn:
        return tr("File Name");
    case filePathColumn:
        return tr("Path");
    }
    return {};
}

void OQFailedTransfersModel::sort(int column, Qt::SortOrder order)
{
    // Names and paths sort as strings; any other column, the time column included, sorts on the
    // timestamp itself, so times order by value and not by their compact text.
    const auto key = [column](const OQErrorInfo& failed) -> QVariant {
        switch (column) {
        case fileNameColumn:
            return failed.fileName();
        case filePathColumn:
            return failed.filePath();
        }
        return failed.timestamp();
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Stable, so entries with equal keys keep their previous order; keys QVariant cannot order
    // also count as equal. Sorting names ascending, a named "b" and b named "a" compare Greater,
    // so a is not put before b.
    std::stable_sort(_failedTransfers.begin(), _failedTransfers.end(), [&](const OQErrorInfo& a, const OQErrorInfo& b) {
        const QPartialOrdering ordering = QVariant::compare(key(a), key(b));
        return order == Qt::AscendingOrder ? ordering == QPartialOrdering::Less : ordering == QPartialOrdering::Greater;
    });
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
