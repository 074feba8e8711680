#pragma once

#include "plans/OQTreeFolderItem.h"

#include <QAbstractItemModel>
#include <QHash>

// Shows trees of OQTreeFolderItem in an item view: the rows below a node are its children followed by its
// files; one column with the relative path as title, the item's icon and its check state. Setting the
// check state checks or unchecks the item with its subtree and ancestors, and every row those rules
// touched is reported changed.
//
// Every item shown must have as parent the node it is shown under (roots excepted).
class OQTreeFolderItemModel : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit OQTreeFolderItemModel(QObject* parent = nullptr);

    void setRootItems(const OQTreeFolderItemList& rootItems);
    OQTreeFolderItemList rootItems() const { return _rootItems; }
    // Call after the items changed in ways the model was not told about.
    void reloadData();

    OQTreeFolderItem* itemForIndex(const QModelIndex& index) const;
    QModelIndex indexForItem(const OQTreeFolderItem* item, int column = 0) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    OQTreeFolderItemPtr rowItem(const OQTreeFolderItem* node, int row) const;
    int rowOfItem(const OQTreeFolderItem* item) const;
    void emitCheckStatesChanged(OQTreeFolderItem* item);
    void emitSubtreeChanged(const OQTreeFolderItem* node);

    OQTreeFolderItemList _rootItems;
    QHash<const OQTreeFolderItem*, int> _rootRows;
};
