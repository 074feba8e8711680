#include "plans/OQFoldersBrowser.h"

#include "plans/OQFoldersBrowserModel.h"

#include <QListView>

OQFoldersBrowser::OQFoldersBrowser(OQFoldersBrowserModel* model, QWidget* parent)
    : QColumnView(parent)
    , _model(model)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(OQFoldersBrowserModel::FolderImageWidth, OQFoldersBrowserModel::FolderImageHeight));
    // Columns keep their width; a grip would let the user change it.
    setResizeGripsVisible(false);
    setModel(model);
    setRootIndex(model->index(model->rootPath()));
}

QStringList OQFoldersBrowser::highlightedPaths() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return {};
    // The selection may still hold the folders of the path to the current column, which the columns
    // show only as the way there; what the user highlighted lies in the current column.
    QStringList paths;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (index.column() != 0 || index.parent() != current.parent())
            continue;
        const QString path = _model->filePath(index);
        if (!paths.contains(path))
            paths.append(path);
    }
    return paths;
}

void OQFoldersBrowser::showFolder(const QString& path)
{
    const QModelIndex index = _model->index(path);
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void OQFoldersBrowser::redrawColumns()
{
    for (QAbstractItemView* column : viewport()->findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly))
        column->viewport()->update();
}

QAbstractItemView* OQFoldersBrowser::createColumn(const QModelIndex& rootIndex)
{
    auto* column = new QListView(viewport());
    initializeColumn(column);
    column->setFixedWidth(ColumnWidth);
    // A scroll bar on every column, short ones too, is clutter; a thin line tells the columns apart.
    column->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column->setStyleSheet(QStringLiteral("QListView { border: none; border-right: 1px solid palette(midlight); }"));
    column->setRootIndex(rootIndex);
    if (_model->canFetchMore(rootIndex))
        _model->fetchMore(rootIndex);
    return column;
}
