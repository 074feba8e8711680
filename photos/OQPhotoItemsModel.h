#pragma once

#include "kit/core/OQFilter.h"
#include "photos/OQPhotoAlbumTally.h"

#include <QAbstractItemModel>
#include <QHash>

class OQiPhotoAlbumProvider;

// The items a photo plan uploads, as the outline shows them. Each inclusion is a group of the chosen
// item and an image qualifier. With ItemsWithChildren (Flickr) the rows are the chosen items with their
// children below them (the albums of an albums group, the file types of a SmartPick), and a child can be
// switched off as long as another one of its siblings stays on; with Groups (Shutterfly) the rows are the
// groups, flat. Sizes and counts are the tally's, except for an albums group, whose photos are summed
// from the photo library (a photo in two albums once). Main thread only; refresh() is called while the
// tally counts.
class OQPhotoItemsModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class Layout { ItemsWithChildren, Groups };
    enum Column { Include, BackupItem, TotalSize, Files, ColumnCount };
    // The value a column sorts by: names as text, sizes and counts as numbers.
    static constexpr int SortRole = Qt::UserRole + 1;

    OQPhotoItemsModel(Layout layout, OQiPhotoAlbumProvider* albums, QObject* parent = nullptr);

    const OQFilterList& inclusions() const { return _inclusions; }
    void setInclusions(const OQFilterList& inclusions);
    // Sums the albums again and tells the views that the counts may have changed.
    void refresh();

    // The filter a row shows, and the inclusion (group) it belongs to.
    OQFilterPtr filterForIndex(const QModelIndex& index) const;
    OQFilterPtr inclusionForIndex(const QModelIndex& index) const;
    QModelIndex indexForFilter(const OQFilter* filter, int column = BackupItem) const;
    // What the row's size and files columns show.
    OQPhotoAlbumTally::Totals totalsForIndex(const QModelIndex& index) const;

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

private:
    // The rows below a parent row (the top level for none).
    OQFilterList rowsBelow(const OQFilter* parent) const;
    bool isTopLevel(const OQFilter* filter) const;
    void sumAlbums();
    void refreshBelow(const QModelIndex& parent);

    const Layout _layout;
    OQiPhotoAlbumProvider* _albums;
    OQFilterList _inclusions;
    QHash<const OQFilter*, OQPhotoAlbumTally::Totals> _albumTotals;
};
