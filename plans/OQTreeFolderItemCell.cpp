#include "plans/OQTreeFolderItemCell.h"

#include "plans/OQTreeFolderItem.h"

#include <QApplication>
#include <QPainter>

namespace {

// The check box and the icon sit on a 16-pixel line centred in the row.
constexpr int lineHeight = 16;
constexpr int checkBoxWidth = 16;
constexpr int iconGap = 3;
constexpr int iconTitleOffset = 20;

OQTreeFolderItem* representedItem(const QModelIndex& index)
{
    return index.data(OQTreeFolderItemCell::TreeFolderItemRole).value<OQTreeFolderItem*>();
}

QImage iconOf(const QModelIndex& index)
{
    const OQTreeFolderItem* item = representedItem(index);
    return item ? item->imageForItem() : QImage();
}

QSize logicalSize(const QImage& image)
{
    return (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
}

} // namespace

OQTreeFolderItemCell::OQTreeFolderItemCell(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void OQTreeFolderItemCell::changeToRadioButtonWithImage(const QImage& radioImage, const QImage& alternateImage)
{
    _radioImage = radioImage;
    _radioAlternateImage = alternateImage;
}

OQTreeFolderItemCell::Layout OQTreeFolderItemCell::layoutForRow(const QRect& frame, const QModelIndex& index) const
{
    const bool onlyText = _isOnlyTextCell;
    const QImage icon = iconOf(index);
    const int lineTop = frame.top() + (frame.height() - lineHeight) / 2;

    Layout layout { QRect(), QRect(), 0 };
    if (!onlyText)
        layout.checkBox = QRect(frame.left(), lineTop, checkBoxWidth, lineHeight);
    const QSize iconSize = icon.isNull() ? QSize(0, 0) : logicalSize(icon);
    if (!icon.isNull()) {
        const int left = (onlyText ? frame.left() : layout.checkBox.right() + 1) + iconGap;
        layout.icon = QRect(QPoint(left, lineTop - (iconSize.height() - lineHeight) / 2), iconSize);
    }
    // The title starts after a check-box-wide image, moved by the icon's width plus its gap, and by a
    // further 20 pixels when both a check box and an icon precede it.
    layout.titleLeft = frame.left() + checkBoxWidth + iconSize.width() + iconGap - checkBoxWidth;
    if (!icon.isNull() && !onlyText)
        layout.titleLeft += iconTitleOffset;
    else if (!onlyText)
        layout.titleLeft = std::max(layout.titleLeft, layout.checkBox.right() + 1 + iconGap);
    return layout;
}

void OQTreeFolderItemCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const Layout layout = layoutForRow(opt.rect, index);
    const int checkState = index.data(Qt::CheckStateRole).toInt();
    const bool checked = checkState != Qt::Unchecked;
    if (!layout.checkBox.isEmpty()) {
        if (!_radioImage.isNull()) {
            const QImage& image = checked ? _radioAlternateImage : _radioImage;
            painter->drawImage(QRect(layout.checkBox.topLeft(), logicalSize(image)), image);
        } else {
            QStyleOptionButton button;
            button.rect = layout.checkBox;
            const QStyle::State mark = checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                : checked                                                 ? QStyle::State_On
                                                                          : QStyle::State_Off;
            button.state = (opt.state & QStyle::State_Enabled) | mark;
            button.palette = opt.palette;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &button, painter, widget);
        }
    }
    if (!layout.icon.isEmpty())
        painter->drawImage(layout.icon, iconOf(index));

    const QRect titleRect(layout.titleLeft, opt.rect.top(), opt.rect.right() - layout.titleLeft + 1, opt.rect.height());
    if (titleRect.width() <= 0 || opt.text.isEmpty())
        return;
    painter->save();
    painter->setFont(opt.font);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    painter->setPen(
        opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    const QString title = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, title);
    painter->restore();
}

QSize OQTreeFolderItemCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const Layout layout = layoutForRow(QRect(0, 0, 0, lineHeight), index);
    const int width = layout.titleLeft + opt.fontMetrics.horizontalAdvance(opt.text) + iconGap;
    const int height = std::max({ lineHeight, opt.fontMetrics.height(), layout.icon.height() }) + 2;
    return QSize(width, height);
}

bool OQTreeFolderItemCell::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&)
{
    return false;
}
