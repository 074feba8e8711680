#pragma once

#include "kit/core/OQFilter.h"

#include <QAbstractItemModel>

// The inclusions of an item selection as a tree: each inclusion with its file types below it, with its
// file count and size as far as the tally has counted. A file type inside a selection can be switched
// off, as long as another one of the same selection stays on; top-level inclusions are removed, not
// switched off. Main thread only; the counts are read from the filters the tally's threads update, so
// refresh() is called while they count.
class OQInclusionsModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { Include, BackupItem, TotalSize, Files, ColumnCount };

    explicit OQInclusionsModel(QObject* parent = nullptr);

    const OQFilterList& inclusions() const { return _inclusions; }
    // Sorted as the list is sorted now (by name at first).
    void setInclusions(const OQFilterList& inclusions);
    // Tells the views that the counts may have changed.
    void refresh();

    OQFilterPtr filterForIndex(const QModelIndex& index) const;
    QModelIndex indexForFilter(const OQFilter* filter, int column = BackupItem) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // Switching off the filter was refused: it is the last file type on in its selection.
    void lastActiveChildRefused(const OQFilterPtr& filter);
    // A file type was switched on or off.
    void activeStatesChanged();

private:
    const OQFilterList& siblingsOf(const OQFilter* filter) const;
    void sortInclusions();
    void refreshBelow(const QModelIndex& parent);

    OQFilterList _inclusions;
    int _sortColumn = BackupItem;
    Qt::SortOrder _sortOrder = Qt::AscendingOrder;
};
