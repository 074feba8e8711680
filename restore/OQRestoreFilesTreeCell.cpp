/*
 * Paints and sizes the files tree's cells by handing each one to one of three delegates. Size and
 * date cells use the plain styled delegate. Name cells go to one of two OQTreeFolderItemCell
 * instances: a check box cell, or a radio button cell, chosen by the model's IsRadioRole. The
 * radio images are drawn once by the view's style when the delegate is built.
 */
#include "restore/OQRestoreFilesTreeCell.h"

#include "plans/OQTreeFolderItemCell.h"
#include "restore/OQRestoreFilesTreeViewController.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace {

// A 16-point radio button as the style draws it, on or off.
QImage radioImage(QWidget* view, bool on)
{
    // At a ratio of 2 the image is 32×32 pixels but counts as 16×16 points.
    const qreal ratio = view->devicePixelRatioF();
    QImage image(QSize(16, 16) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The fill is transparent so only the indicator the style draws shows over the row.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionButton button;
    button.rect = QRect(0, 0, 16, 16);
    button.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
    button.palette = view->palette();
    view->style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &button, &painter, view);
    return image;
}

} // namespace

OQRestoreFilesTreeCell::OQRestoreFilesTreeCell(QWidget* view)
    : QStyledItemDelegate(view)
    , _checkBoxCell(new OQTreeFolderItemCell(this))
    , _radioButtonCell(new OQTreeFolderItemCell(this))
{
    // The images use the view's style, palette and pixel ratio as they are at construction.
    _radioButtonCell->changeToRadioButtonWithImage(radioImage(view, false), radioImage(view, true));
}

const QStyledItemDelegate* OQRestoreFilesTreeCell::cellFor(const QModelIndex& index) const
{
    if (index.column() != OQRestoreFilesTreeViewController::NameColumn)
        return this;
    return index.data(OQRestoreFilesTreeViewController::IsRadioRole).toBool() ? _radioButtonCell : _checkBoxCell;
}

void OQRestoreFilesTreeCell::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyledItemDelegate* cell = cellFor(index);
    // The base paint is called by name here because calling paint on this through the pointer
    // would dispatch back to this override and recurse without end.
    if (cell == this)
        QStyledItemDelegate::paint(painter, option, index);
    else
        cell->paint(painter, option, index);
}

QSize OQRestoreFilesTreeCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QStyledItemDelegate* cell = cellFor(index);
    return cell == this ? QStyledItemDelegate::sizeHint(option, index) : cell->sizeHint(option, index);
}
