/*
 * Supplies a photo plan's outline rows and their sizes and counts on top of OQFilterTreeModel.
 * rowsBelow and shownFilter shape the tree for each layout. sumAlbums rebuilds the map from albums
 * groups and albums to the album ids to sum, and hands every id list to OQPhotoAlbumSums. It runs
 * on each refresh and whenever the inclusions are set. totalsForIndex reads those sums for mapped
 * rows and the filters' tally figures for every other row. When sums arrive, only the base refresh
 * runs, so they are not requested again.
 */
#include "photos/OQPhotoItemsModel.h"

#include "kit/core/OQiPhotoAlbumFilter.h"
#include "kit/core/OQiPhotoAlbumProvider.h"
#include "photos/OQPhotoAlbumSums.h"
#include "platform/OQException.h"

namespace {
bool isAlbumsGroup(const OQFilter& filter)
{
    return filter.classId() == OQiPhotoAlbumGroupFilter::FilterClassId;
}

QString albumIdOf(const OQFilter& filter)
{
    const auto* album = dynamic_cast<const OQiPhotoAlbumFilter*>(&filter);
    return album ? album->iPhotoAlbumId() : QString();
}
}

OQPhotoItemsModel::OQPhotoItemsModel(Layout layout, OQiPhotoAlbumProvider* albums, QObject* parent)
    : OQFilterTreeModel(parent)
    , _layout(layout)
{
    OQAssert(albums != nullptr);
    // The provider is used only for its library path. The sums object is a child of this model and
    // lives as long as it does.
    _sums = new OQPhotoAlbumSums(albums->libraryPath(), this);
    // The sums come in later: only the views are told.
    connect(_sums, &OQPhotoAlbumSums::summed, this, [this] { OQFilterTreeModel::refresh(); });
    // A change of active states must re-sum, because a group's set lists only its albums that are
    // on.
    connect(this, &OQFilterTreeModel::activeStatesChanged, this, &OQPhotoItemsModel::refresh);
}

void OQPhotoItemsModel::refresh()
{
    sumAlbums();
    OQFilterTreeModel::refresh();
}

void OQPhotoItemsModel::sumAlbums()
{
    // Cleared first so that rows gone since the last pass are never looked up. With the Groups
    // layout the map stays empty and every row uses the tally.
    _albumSets.clear();
    if (_layout != Layout::ItemsWithChildren)
        return;
    // Only top-level rows are checked, so an albums group is summed only when it is the chosen
    // item of an inclusion.
    for (const OQFilterPtr& item : rowsBelow(nullptr)) {
        if (!isAlbumsGroup(*item))
            continue;
        QStringList active;
        for (const OQFilterPtr& album : item->children()) {
            const QString albumId = albumIdOf(*album);
            // Children that are not album filters, or that have an empty id, get no entry and fall
            // back to the tally.
            if (albumId.isEmpty())
                continue;
            // Every album maps to a one-id list, whether it is on or off.
            _albumSets.insert(album.get(), { albumId });
            if (album->isActive())
                active.append(albumId);
        }
        // A group whose albums are all off maps to an empty list.
        _albumSets.insert(item.get(), active);
    }
    if (!_albumSets.isEmpty())
        _sums->sum(_albumSets.values());
}

OQFilterList OQPhotoItemsModel::rowsBelow(const OQFilter* parent) const
{
    // Groups gives the inclusions, flat, with no children. ItemsWithChildren gives each
    // inclusion's first child (the chosen item) at the top, skipping inclusions with no children,
    // and each row's own children below it.
    if (_layout == Layout::Groups)
        return parent ? OQFilterList() : inclusions();
    if (parent)
        return parent->children();
    OQFilterList items;
    for (const OQFilterPtr& inclusion : inclusions()) {
        if (!inclusion->children().isEmpty())
            items.append(inclusion->children().constFirst());
    }
    return items;
}

const OQFilter& OQPhotoItemsModel::shownFilter(const OQFilter& row) const
{
    // A Shutterfly row is a group; it is shown as the item it holds.
    return _layout == Layout::Groups && !row.children().isEmpty() ? *row.children().constFirst() : row;
}

OQFilterPtr OQPhotoItemsModel::inclusionForIndex(const QModelIndex& index) const
{
    // Walks up the parents until it reaches a filter that is itself an inclusion. A row outside
    // every inclusion gives null.
    for (OQFilterPtr filter = filterForIndex(index); filter; filter = filter->parent()) {
        if (inclusions().contains(filter))
            return filter;
    }
    return nullptr;
}

OQFilterTreeModel::Totals OQPhotoItemsModel::totalsForIndex(const QModelIndex& index) const
{
    const OQFilterPtr filter = filterForIndex(index);
    if (!filter)
        return {};
    // A mapped row that totals() has not summed yet shows zero totals, not the tally's figures.
    const auto albums = _albumSets.constFind(filter.get());
    if (albums != _albumSets.cend()) {
        const std::optional<OQPhotoAlbumSums::Totals> summed = _sums->totals(*albums);
        return summed ? Totals { summed->totalSize, summed->noOfFiles } : Totals();
    }
    // The tally counts the inclusions: a chosen item shows its group's counts.
    const OQFilterPtr counted = isTopLevel(filter.get()) ? inclusionForIndex(index) : filter;
    return { counted->fileTallyTotalSize(), counted->fileTallyNoOfFiles() };
}
