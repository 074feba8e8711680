#pragma once

#include "kit/core/OQFilter.h"
#include "plans/OQFilterTreeModel.h"

#include <QHash>
#include <QStringList>

class OQPhotoAlbumSums;
class OQiPhotoAlbumProvider;

// The items a photo plan uploads, as the outline shows them. Each inclusion is a group of the chosen
// item and an image qualifier. With ItemsWithChildren (Flickr) the rows are the chosen items with their
// children below them (the albums of an albums group, the file types of a SmartPick); with Groups
// (Shutterfly) the rows are the groups, flat, each shown as the item it holds. Sizes and counts are the
// tally's, except for an albums group and its albums, whose photos are summed from the photo library (a
// photo in two albums once) off the main thread: they show once summed. Main thread only.
class OQPhotoItemsModel final : public OQFilterTreeModel {
    Q_OBJECT

public:
    enum class Layout { ItemsWithChildren, Groups };

    OQPhotoItemsModel(Layout layout, OQiPhotoAlbumProvider* albums, QObject* parent = nullptr);

    // Sums the albums again, and tells the views that the counts may have changed.
    void refresh() override;
    Totals totalsForIndex(const QModelIndex& index) const override;
    // The inclusion (group) a row belongs to.
    OQFilterPtr inclusionForIndex(const QModelIndex& index) const;
    OQPhotoAlbumSums* albumSums() const { return _sums; }

protected:
    OQFilterList rowsBelow(const OQFilter* parent) const override;
    const OQFilter& shownFilter(const OQFilter& row) const override;
    void inclusionsWereSet() override { sumAlbums(); }
    QString itemHeader() const override { return tr("Item"); }
    QString filesHeader() const override { return tr("Photos"); }

private:
    void sumAlbums();

    const Layout _layout;
    OQPhotoAlbumSums* _sums;
    // The album ids summed for each albums group (its albums that are on) and for each album.
    QHash<const OQFilter*, QStringList> _albumSets;
};
