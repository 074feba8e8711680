#pragma once

#include "kit/core/OQFilter.h"

#include <QFileSystemModel>
#include <QPixmap>

// The file system as the Folders tab browses it: folders only (hidden ones left out, as a file chooser
// does by default), each row's image a check mark when the folder list selects the folder, followed by
// the folder's own 16-point icon.
class OQFoldersBrowserModel final : public QFileSystemModel {
    Q_OBJECT

public:
    // Width and height of a row's image; the folder icon sits 18 points from its right edge and 2 points
    // from its bottom, the check mark at its left.
    static constexpr int FolderImageWidth = 38;
    static constexpr int FolderImageHeight = 20;
    static constexpr int IconSize = 16;

    // selectedFolders is read at every paint and must outlive the model.
    OQFoldersBrowserModel(const OQFilterList& selectedFolders, QObject* parent = nullptr);

    // The bundle's "ChangeSelectedFiles16".
    const QPixmap& checkedImage() const { return _checkedImage; }
    // Where the check mark and the folder icon go within a row's image.
    static QRect checkMarkRect();
    static QRect folderIconRect();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QPixmap folderImage(const QIcon& folderIcon, bool isSelected) const;

    const OQFilterList& _selectedFolders;
    QPixmap _checkedImage;
};
