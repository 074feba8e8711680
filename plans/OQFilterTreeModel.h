#pragma once

#include "kit/core/OQFilter.h"

#include <QAbstractItemModel>

// The chosen items of a selection as an outline of filters: a check box, the item with its picture, and
// the size and number of its files. The rows below a row are its filter's children (the file types of a
// SmartPick, the albums of an albums group); such a child can be switched off as long as another of its
// siblings stays on, while the top rows are removed, not switched off. Sizes and counts are the file
// tally's unless a subclass tells otherwise. Main thread only; the tally's threads update the counts of
// the filters, so refresh() is called while they count.
class OQFilterTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { Include, BackupItem, TotalSize, Files, ColumnCount };
    // The value a column sorts by: names as text, sizes and counts as numbers.
    static constexpr int SortRole = Qt::UserRole + 1;

    struct Totals {
        quint64 totalSize = 0;
        quint64 noOfFiles = 0;
    };

    const OQFilterList& inclusions() const { return _inclusions; }
    void setInclusions(const OQFilterList& inclusions);
    // Tells the views that the counts may have changed.
    virtual void refresh();

    OQFilterPtr filterForIndex(const QModelIndex& index) const;
    QModelIndex indexForFilter(const OQFilter* filter, int column = BackupItem) const;
    // What the row's size and files columns show.
    virtual Totals totalsForIndex(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // Switching off the filter was refused: it is the last one on among its siblings.
    void lastActiveChildRefused(const OQFilterPtr& filter);
    // A row's box was switched on or off.
    void activeStatesChanged();

protected:
    explicit OQFilterTreeModel(QObject* parent = nullptr);

    // The rows below a row's filter, or the top rows for none: the inclusions and their children here.
    virtual OQFilterList rowsBelow(const OQFilter* parent) const;
    // The filter whose name and picture a row shows.
    virtual const OQFilter& shownFilter(const OQFilter& row) const { return row; }
    // Told within the model's reset, once new inclusions are in.
    virtual void inclusionsWereSet() { }
    virtual QString itemHeader() const = 0;
    virtual QString filesHeader() const = 0;

    bool isTopLevel(const OQFilter* filter) const;
    // For a subclass that orders them; the views are told by the caller.
    OQFilterList& orderedInclusions() { return _inclusions; }

private:
    void refreshBelow(const QModelIndex& parent);

    OQFilterList _inclusions;
};
