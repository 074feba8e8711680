#include "photos/OQPhotoItemsModel.h"

#include "kit/core/OQConversionUtilities.h"
#include "kit/core/OQiPhotoAlbumFilter.h"
#include "plans/OQFilterActiveStates.h"
#include "plans/OQFilterImageProvider.h"
#include "platform/OQException.h"

#include <algorithm>

namespace {
bool isAlbumsGroup(const OQFilter& filter)
{
    return filter.classId() == OQiPhotoAlbumGroupFilter::FilterClassId;
}
}

OQPhotoItemsModel::OQPhotoItemsModel(Layout layout, OQiPhotoAlbumProvider* albums, QObject* parent)
    : QAbstractItemModel(parent)
    , _layout(layout)
    , _albums(albums)
{
    OQAssert(albums != nullptr);
}

void OQPhotoItemsModel::setInclusions(const OQFilterList& inclusions)
{
    beginResetModel();
    _inclusions = inclusions;
    sumAlbums();
    endResetModel();
}

void OQPhotoItemsModel::refresh()
{
    sumAlbums();
    refreshBelow({});
}

void OQPhotoItemsModel::refreshBelow(const QModelIndex& parent)
{
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    emit dataChanged(index(0, 0, parent), index(rows - 1, ColumnCount - 1, parent));
    for (int row = 0; row < rows; ++row)
        refreshBelow(index(row, 0, parent));
}

void OQPhotoItemsModel::sumAlbums()
{
    _albumTotals.clear();
    if (_layout != Layout::ItemsWithChildren)
        return;
    for (const OQFilterPtr& item : rowsBelow(nullptr)) {
        if (!isAlbumsGroup(*item))
            continue;
        _albumTotals.insert(item.get(), OQPhotoAlbumTally::ofActiveAlbums(*item, *_albums));
        for (const OQFilterPtr& album : item->children())
            _albumTotals.insert(album.get(), OQPhotoAlbumTally::ofAlbum(*album, *_albums));
    }
}

OQFilterList OQPhotoItemsModel::rowsBelow(const OQFilter* parent) const
{
    if (_layout == Layout::Groups)
        return parent ? OQFilterList() : _inclusions;
    if (parent)
        return parent->children();
    OQFilterList items;
    for (const OQFilterPtr& inclusion : _inclusions) {
        if (!inclusion->children().isEmpty())
            items.append(inclusion->children().constFirst());
    }
    return items;
}

bool OQPhotoItemsModel::isTopLevel(const OQFilter* filter) const
{
    const OQFilterList top = rowsBelow(nullptr);
    return std::any_of(top.cbegin(), top.cend(), [&](const OQFilterPtr& row) { return row.get() == filter; });
}

OQFilterPtr OQPhotoItemsModel::filterForIndex(const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    return const_cast<OQFilter*>(static_cast<const OQFilter*>(index.internalPointer()))->shared_from_this();
}

OQFilterPtr OQPhotoItemsModel::inclusionForIndex(const QModelIndex& index) const
{
    for (OQFilterPtr filter = filterForIndex(index); filter; filter = filter->parent()) {
        if (_inclusions.contains(filter))
            return filter;
    }
    return nullptr;
}

QModelIndex OQPhotoItemsModel::indexForFilter(const OQFilter* filter, int column) const
{
    if (!filter)
        return {};
    const OQFilterList siblings = isTopLevel(filter) ? rowsBelow(nullptr) : rowsBelow(filter->parent().get());
    const auto found = std::find_if(
        siblings.cbegin(), siblings.cend(), [&](const OQFilterPtr& sibling) { return sibling.get() == filter; });
    if (found == siblings.cend())
        return {};
    return createIndex(int(found - siblings.cbegin()), column, filter);
}

QModelIndex OQPhotoItemsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= ColumnCount || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const OQFilterList rows = rowsBelow(filterForIndex(parent).get());
    if (row >= rows.size())
        return {};
    return createIndex(row, column, rows.at(row).get());
}

QModelIndex OQPhotoItemsModel::parent(const QModelIndex& child) const
{
    const OQFilterPtr filter = filterForIndex(child);
    if (!filter || isTopLevel(filter.get()))
        return {};
    return indexForFilter(filter->parent().get(), 0);
}

int OQPhotoItemsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsBelow(filterForIndex(parent).get()).size());
}

int OQPhotoItemsModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

OQPhotoAlbumTally::Totals OQPhotoItemsModel::totalsForIndex(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return {};
    const auto album = _albumTotals.constFind(filter.get());
    if (album != _albumTotals.cend())
        return *album;
    // The tally counts the inclusions: a chosen item shows its group's counts.
    const OQFilterPtr counted = isTopLevel(filter.get()) ? inclusionForIndex(index) : filter;
    return { counted->fileTallyTotalSize(), counted->fileTallyNoOfFiles() };
}

QVariant OQPhotoItemsModel::data(const QModelIndex& index, int role) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return {};
    // A Shutterfly row is a group; it is shown as the item it holds.
    const OQFilterPtr shown
        = _layout == Layout::Groups && !filter->children().isEmpty() ? filter->children().constFirst() : filter;
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole)
            return filter->isActive() ? Qt::Checked : Qt::Unchecked;
        break;
    case BackupItem:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == SortRole)
            return shown->name();
        if (role == Qt::DecorationRole)
            return OQFilterImageProvider::sharedInstance()->imageForFilter(shown.get());
        break;
    case TotalSize:
    case Files: {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != SortRole)
            break;
        const OQPhotoAlbumTally::Totals totals = totalsForIndex(index);
        const quint64 value = index.column() == TotalSize ? totals.totalSize : totals.noOfFiles;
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

Qt::ItemFlags OQPhotoItemsModel::flags(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return Qt::NoItemFlags;
    if (index.column() != Include)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only what stands below a chosen item is switched on and off here; the other boxes show, disabled.
    const OQFilterPtr parent = filter->parent();
    if (_layout == Layout::ItemsWithChildren && filter->isEditable() && parent && parent->parent())
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return Qt::ItemIsSelectable;
}

bool OQPhotoItemsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const OQFilterPtr filter = filterForIndex(index);
    switch (OQFilterActiveStates::setActive(filter, value.toInt() == Qt::Checked, [](const OQFilter*) {})) {
    case OQFilterActiveStates::Result::Unchanged:
        return true;
    case OQFilterActiveStates::Result::RefusedLastActive:
        emit lastActiveChildRefused(filter);
        return false;
    case OQFilterActiveStates::Result::Changed:
        break;
    }
    // The check boxes and the album sums above and below the row changed.
    refresh();
    return true;
}

QVariant OQPhotoItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case BackupItem:
        return tr("Item");
    case TotalSize:
        return tr("Size");
    case Files:
        return tr("Photos");
    default:
        return {};
    }
}
