/*
 * Builds each folder row's image for the Folders tab's browser: a check mark when the folder list
 * selects the folder, then the folder's own icon. The model lists only folders and is read-only.
 * It keeps a reference to the caller's folder list and looks the folder up in it each time a row's
 * image is asked for, so a change to that list shows once the browser redraws its rows.
 */
#include "plans/OQFoldersBrowserModel.h"

#include "kit/core/OQLogger.h"
#include "plans/OQFolderPathRules.h"
#include "platform/OQBundle.h"
#include "platform/OQWorkspace.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

OQFoldersBrowserModel::OQFoldersBrowserModel(const OQFilterList& selectedFolders, QObject* parent)
    : QFileSystemModel(parent)
    , _selectedFolders(selectedFolders)
{
    // Without QDir::Files no plain files are listed, and without QDir::Hidden hidden folders are
    // left out; NoDotAndDotDot drops the "." and ".." entries.
    setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    setReadOnly(true);
    const QString checkedImagePath
        = OQBundle::mainBundle()->pathForResource(QStringLiteral("ChangeSelectedFiles16"), QStringLiteral("png"));
    // If the image fails to load, rows are still drawn, with the folder icon only.
    if (!_checkedImage.load(checkedImagePath))
        OQLogError(QStringLiteral("Cannot load the check mark image ChangeSelectedFiles16"));
}

QRect OQFoldersBrowserModel::checkMarkRect()
{
    // With a height of 20 and an icon size of 16 this is (2, 2, 16, 16): 2 points in from the
    // left, 2 up from the bottom.
    return { 2, FolderImageHeight - 2 - IconSize, IconSize, IconSize };
}

QRect OQFoldersBrowserModel::folderIconRect()
{
    // With a width of 38 this is (20, 2, 16, 16), so the icon ends at 36, 2 points short of the
    // right edge.
    return { FolderImageWidth - 18, FolderImageHeight - 2 - IconSize, IconSize, IconSize };
}

QVariant OQFoldersBrowserModel::data(const QModelIndex& index, int role) const
{
    // Only the first column's image is replaced; every other role and column comes from the file
    // system model unchanged.
    if (role != Qt::DecorationRole || index.column() != 0)
        return QFileSystemModel::data(index, role);
    const QString path = filePath(index);
    return folderImage(
        OQWorkspace::sharedWorkspace()->iconForFile(path), OQFolderPathRules::isSelected(path, _selectedFolders));
}

QPixmap OQFoldersBrowserModel::folderImage(const QIcon& folderIcon, bool isSelected) const
{
    const qreal pixelRatio = qApp->devicePixelRatio();
    // The pixmap is sized in device pixels and then told its ratio, so painting uses points: at a
    // ratio of 2 it holds 76 by 40 pixels for a 38 by 20 point image.
    QPixmap image(QSize(FolderImageWidth, FolderImageHeight) * pixelRatio);
    image.setDevicePixelRatio(pixelRatio);
    // The transparent fill leaves the check mark's place blank, showing the row's background, for
    // folders that are not selected.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (isSelected && !_checkedImage.isNull())
        painter.drawPixmap(checkMarkRect(), _checkedImage);
    folderIcon.paint(&painter, folderIconRect());
    return image;
}
