/*
 * Sends mouse presses and double clicks on a checkable row's check-box zone to the model instead
 * of to QTreeView. _clickHandled remembers that a press was taken here, so its moves and release
 * are not passed on. Every other click goes to QTreeView unchanged, and a double click on any
 * valid row also emits doubleAction.
 */
#include "plans/OQCheckOutlineView.h"

#include <QMouseEvent>

namespace {

// Counts ancestors up to the invisible root: a top-level index is 0 and its child is 1.
int levelOf(QModelIndex index)
{
    int level = 0;
    while ((index = index.parent()).isValid())
        ++level;
    return level;
}

} // namespace

OQCheckOutlineView::OQCheckOutlineView(QWidget* parent)
    : QTreeView(parent)
{
}

bool OQCheckOutlineView::handleCheckableCellClick(QMouseEvent* event, int clickCount)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable))
        return false;

    const int indentationWidth = indentation();
    // Example with indentation 20: a child (level 1) under a decorated root gives level 2, so x up
    // to 40 goes to QTreeView, 41 to 59 toggles, and 60 or more only selects the row.
    const int level = levelOf(index) + (rootIsDecorated() ? 1 : 0);
    const int x = position.x() - columnViewportPosition(index.column());
    if (x <= level * indentationWidth)
        return false;

    if (x < (level + 1) * indentationWidth) {
        // A partially checked box counts as checked, so the click clears it.
        const bool checked = index.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
        if (model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole))
            update(index);
    }
    if (QItemSelectionModel* selection = selectionModel())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (event->button() == Qt::LeftButton && clickCount == 2)
        emit doubleAction(this);
    return true;
}

void OQCheckOutlineView::mousePressEvent(QMouseEvent* event)
{
    _clickHandled = handleCheckableCellClick(event, 1);
    if (!_clickHandled)
        QTreeView::mousePressEvent(event);
}

void OQCheckOutlineView::mouseDoubleClickEvent(QMouseEvent* event)
{
    _clickHandled = handleCheckableCellClick(event, 2);
    if (_clickHandled)
        return;
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        emit doubleAction(this);
}

void OQCheckOutlineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!_clickHandled)
        QTreeView::mouseMoveEvent(event);
}

void OQCheckOutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_clickHandled)
        _clickHandled = false;
    else
        QTreeView::mouseReleaseEvent(event);
}
