#include "plans/OQTreeFolderItemModel.h"

#include "plans/OQTreeFolderItemCell.h"

namespace {

int rowsBelow(const OQTreeFolderItem* node)
{
    return int(node->numberOfChildren() + node->numberOfFilesInFolder());
}

} // namespace

OQTreeFolderItemModel::OQTreeFolderItemModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

void OQTreeFolderItemModel::setRootItems(const OQTreeFolderItemList& rootItems)
{
    beginResetModel();
    _rootItems = rootItems;
    _rootRows.clear();
    for (int row = 0; row < _rootItems.size(); ++row)
        _rootRows.insert(_rootItems.at(row).get(), row);
    endResetModel();
}

void OQTreeFolderItemModel::reloadData()
{
    beginResetModel();
    endResetModel();
}

OQTreeFolderItem* OQTreeFolderItemModel::itemForIndex(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this ? static_cast<OQTreeFolderItem*>(index.internalPointer()) : nullptr;
}

QModelIndex OQTreeFolderItemModel::indexForItem(const OQTreeFolderItem* item, int column) const
{
    const int row = item ? rowOfItem(item) : -1;
    return row < 0 ? QModelIndex() : createIndex(row, column, item);
}

OQTreeFolderItemPtr OQTreeFolderItemModel::rowItem(const OQTreeFolderItem* node, int row) const
{
    if (!node)
        return row >= 0 && row < _rootItems.size() ? _rootItems.at(row) : nullptr;
    const qsizetype children = node->numberOfChildren();
    return row < children ? node->childAtIndex(row) : node->fileAtIndex(row - children);
}

int OQTreeFolderItemModel::rowOfItem(const OQTreeFolderItem* item) const
{
    if (const auto root = _rootRows.constFind(item); root != _rootRows.cend())
        return *root;
    const OQTreeFolderItem* parent = item->parent();
    if (!parent)
        return -1;
    const OQTreeFolderItemList children = parent->children();
    for (int row = 0; row < children.size(); ++row)
        if (children.at(row).get() == item)
            return row;
    const OQTreeFolderItemList files = parent->filesInFolder();
    for (int row = 0; row < files.size(); ++row)
        if (files.at(row).get() == item)
            return int(children.size()) + row;
    return -1;
}

QModelIndex OQTreeFolderItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const OQTreeFolderItemPtr item = rowItem(itemForIndex(parent), row);
    return item ? createIndex(row, column, item.get()) : QModelIndex();
}

QModelIndex OQTreeFolderItemModel::parent(const QModelIndex& child) const
{
    const OQTreeFolderItem* item = itemForIndex(child);
    if (!item || _rootRows.contains(item) || !item->parent())
        return QModelIndex();
    return indexForItem(item->parent());
}

int OQTreeFolderItemModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(_rootItems.size());
    if (parent.column() != 0)
        return 0;
    return rowsBelow(itemForIndex(parent));
}

int OQTreeFolderItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OQTreeFolderItemModel::data(const QModelIndex& index, int role) const
{
    OQTreeFolderItem* item = itemForIndex(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->relativePath();
    case Qt::DecorationRole:
        return item->imageForItem().isNull() ? QVariant() : QVariant(item->imageForItem());
    case Qt::CheckStateRole:
        return item->isSelected() ? Qt::Checked : Qt::Unchecked;
    case OQTreeFolderItemCell::TreeFolderItemRole:
        return QVariant::fromValue(item);
    default:
        return QVariant();
    }
}

bool OQTreeFolderItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    OQTreeFolderItem* item = itemForIndex(index);
    if (!item || role != Qt::CheckStateRole)
        return false;
    if (value.toInt() == Qt::Unchecked)
        item->uncheckTreeFolderItem();
    else
        item->checkTreeFolderItem();
    emitCheckStatesChanged(item);
    return true;
}

Qt::ItemFlags OQTreeFolderItemModel::flags(const QModelIndex& index) const
{
    if (!itemForIndex(index))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void OQTreeFolderItemModel::emitCheckStatesChanged(OQTreeFolderItem* item)
{
    const QList<int> roles { Qt::CheckStateRole };
    for (const OQTreeFolderItem* node = item; node; node = _rootRows.contains(node) ? nullptr : node->parent()) {
        const QModelIndex index = indexForItem(node);
        if (!index.isValid())
            break;
        emit dataChanged(index, index, roles);
    }
    emitSubtreeChanged(item);
}

void OQTreeFolderItemModel::emitSubtreeChanged(const OQTreeFolderItem* node)
{
    // Straight from the item's lists: asking index() row by row would rebuild filtered lists every time.
    const OQTreeFolderItemList children = node->children();
    const OQTreeFolderItemList files = node->filesInFolder();
    if (children.isEmpty() && files.isEmpty())
        return;
    const OQTreeFolderItem* first = (children.isEmpty() ? files.first() : children.first()).get();
    const OQTreeFolderItem* last = (files.isEmpty() ? children.last() : files.last()).get();
    emit dataChanged(createIndex(0, 0, first), createIndex(int(children.size() + files.size()) - 1, 0, last),
        { Qt::CheckStateRole });
    for (const OQTreeFolderItemList* items : { &children, &files })
        for (const OQTreeFolderItemPtr& item : *items)
            emitSubtreeChanged(item.get());
}
