/*
 * Paints each ZerevUrevo row by hand. The style draws only the row's background and selection; the
 * delegate then draws the icon, vertically centred at the left, a bold name line and a smaller
 * description wrapped beneath it. sizeHint reserves room for the name plus two description lines.
 */
#include "plans/OQSmartPickItemDelegate.h"

#include "plans/OQZerevUrevoModel.h"

#include <QApplication>
#include <QPainter>

namespace {
// margin insets the row's contents on every side, and spacing is the gap between the icon and the
// text.
constexpr int margin = 4;
constexpr int spacing = 8;

QFont nameFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

QFont descriptionFont(const QFont& base)
{
    QFont font = base;
    // The description is drawn at 90% of the base point size.
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}
}

void OQSmartPickItemDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Works on a copy with text and icon cleared, so the style draws the background, focus and
    // selection but not the contents.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool highlighted = index.data(OQZerevUrevoModel::HighlightedRole).toBool();
    const QRect area = option.rect.adjusted(margin, margin, -margin, -margin);
    // Example: a 48-pixel row leaves a 40-pixel area, so the 32-pixel icon starts 4 pixels below
    // the area's top.
    const QRect iconRect(area.left(), area.top() + (area.height() - IconSide) / 2, IconSide, IconSide);
    index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);

    const QRect textArea = area.adjusted(IconSide + spacing, 0, 0, 0);
    const QFont name = nameFont(option.font);
    const QFont description = descriptionFont(option.font);
    const int nameHeight = QFontMetrics(name).height();
    painter->save();
    painter->setFont(name);
    painter->setPen(
        highlighted ? option.palette.color(QPalette::HighlightedText) : option.palette.color(QPalette::Text));
    // The name occupies the top nameHeight pixels of the text area and is elided on the right to
    // fit its width.
    painter->drawText(textArea.adjusted(0, 0, 0, -(textArea.height() - nameHeight)), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(name).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width()));
    painter->setFont(description);
    painter->setPen(highlighted ? option.palette.color(QPalette::HighlightedText) : QColor(0x55, 0x55, 0x55));
    // The description starts 1 pixel below the name line and wraps at the text area's width.
    painter->drawText(textArea.adjusted(0, nameHeight + 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        index.data(OQZerevUrevoModel::DescriptionRole).toString());
    painter->restore();
}

QSize OQSmartPickItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Example: a 16-pixel name line and 14-pixel description lines give 16 + 1 + 28 = 45, which
    // exceeds 32, plus 8 of margin gives a height of 53. The width is always 360.
    const int text = QFontMetrics(nameFont(option.font)).height() + 1
        + 2 * QFontMetrics(descriptionFont(option.font)).lineSpacing();
    return { 360, std::max(IconSide, text) + 2 * margin };
}
